// Zelmora - network traffic monitor. The Qt widget behind a control (platform layer only).
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/Controls.h"

namespace zelmora {

// Owns the widget unless Qt deleted it first with its parent widget.
struct TWidgetImpl {
  explicit TWidgetImpl(QWidget* widget) : Widget(widget) {}
  TWidgetImpl(const TWidgetImpl&) = delete;
  TWidgetImpl& operator=(const TWidgetImpl&) = delete;
  ~TWidgetImpl() { delete Widget.data(); }

  QPointer<QWidget> Widget;
};

// Converts 8-bit Windows-1252 text to Qt's Unicode and back.
QString FromAnsi(const std::string& text);
std::string ToAnsi(const QString& text);

}  // namespace zelmora
