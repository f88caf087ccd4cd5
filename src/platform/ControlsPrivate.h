// Zelmora - network traffic monitor. The Qt widget behind a control (platform layer only).
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "platform/Graphics.h"
#include "platform/Text.h"

namespace zelmora {

// Owns the widget unless Qt deleted it first with its parent widget.
struct TWidgetImpl {
  explicit TWidgetImpl(QWidget* widget) : Widget(widget) {}
  TWidgetImpl(const TWidgetImpl&) = delete;
  TWidgetImpl& operator=(const TWidgetImpl&) = delete;
  ~TWidgetImpl() { delete Widget.data(); }

  QPointer<QWidget> Widget;
  QPointer<QObject> PopupTrigger;  // opens the control's menu; a child of Widget
};

// The Qt colour of a colour (system colours resolved through the palette).
QColor ToQColor(TColor color);

}  // namespace zelmora
