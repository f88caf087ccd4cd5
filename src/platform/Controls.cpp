// Zelmora - network traffic monitor. The base of every on-screen control.
#include "platform/Controls.h"

#include <algorithm>

#include "platform/Menus.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                static_cast<int>(rgb >> 16 & 0xFF));
}

TControl::TControl(TControl* owner, std::unique_ptr<TWidgetImpl> widget)
    : FWidget(std::move(widget)), FDesignMode(owner != nullptr && owner->DesignMode()) {}

TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (QWidget* widget = FWidget->Widget) widget->setGeometry(left, top, width, height);
  StoreBounds(left, top, width, height);
}

void TControl::StoreBounds(int left, int top, int width, int height) {
  const bool resized = width != FWidth || height != FHeight;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (resized) Resized();
}

void TControl::SetParent(TControl* parent) {
  FParent = parent;
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  widget->setParent(parent != nullptr ? parent->Widget().Widget.data() : nullptr);
  widget->setGeometry(FLeft, FTop, FWidth, FHeight);
  if (FVisible && parent != nullptr) widget->show();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  FPopupMenu = menu;
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  QObject::disconnect(widget, &QWidget::customContextMenuRequested, nullptr, nullptr);
  // Without a menu the right-click passes on to the parent (a label inside a chart).
  widget->setContextMenuPolicy(menu != nullptr ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
  if (menu == nullptr) return;
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                   [widget, menu](const QPoint& at) {
                     const QPoint global = widget->mapToGlobal(at);
                     menu->Popup(global.x(), global.y());
                   });
}

void TControl::SetAccessibleName(const std::string& value) {
  if (QWidget* widget = FWidget->Widget) widget->setAccessibleName(FromAnsi(value));
}

std::string TControl::AccessibleName() const {
  const QWidget* widget = FWidget->Widget;
  return widget != nullptr ? ToAnsi(widget->accessibleName()) : std::string();
}

void TControl::SetVisible(bool value) {
  FVisible = value;
  if (QWidget* widget = FWidget->Widget) widget->setVisible(value);
}

void TControl::SetHint(const std::string& value) {
  FHint = value;
  if (QWidget* widget = FWidget->Widget) widget->setToolTip(FromAnsi(value));
}

}  // namespace zelmora
