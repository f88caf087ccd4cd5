// Zelmora - network traffic monitor. The base of every on-screen control.
#include "platform/Controls.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QToolTip>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/Menus.h"

namespace zelmora {

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                static_cast<int>(rgb >> 16 & 0xFF));
}

namespace {

// Opens a control's menu: a right-click opens it at the mouse; the Menu key (which Qt turns
// into a keyboard context-menu event for the focused widget) and Shift+F10 open it in the
// middle of the control, as keyboard menus open on other desktops, with its first item
// highlighted. Right-clicks on controls without a menu of their own (the scale label on a
// chart) reach this filter on the way to their parent.
class TPopupTrigger final : public QObject {
 public:
  TPopupTrigger(QWidget& widget, TPopupMenu& menu)
      : QObject(&widget), FWidget(widget), FMenu(menu) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) {
      const auto* request = static_cast<QContextMenuEvent*>(event);
      if (request->reason() == QContextMenuEvent::Keyboard) {
        OpenFromKeyboard();
      } else {
        FMenu.Popup(request->globalPos().x(), request->globalPos().y());
      }
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
        OpenFromKeyboard();
        return true;
      }
    }
    return false;
  }

 private:
  void OpenFromKeyboard() {
    const QPoint at = FWidget.mapToGlobal(FWidget.rect().center());
    FMenu.PopupFromKeyboard(at.x(), at.y());
  }

  QWidget& FWidget;
  TPopupMenu& FMenu;
};

// Where a widget stands in its parent's tab order: a dynamic property, so that the siblings
// of any control can be sorted without a list of them.
constexpr const char* kTabOrderProperty = "zelmoraTabOrder";

// Chains the parent's widgets that have a place in the tab order, lowest first. Qt keeps one
// focus chain per window; setTabOrder moves the second widget to just after the first.
void ApplyTabOrder(QWidget& parent) {
  std::vector<std::pair<int, QWidget*>> ordered;
  for (QObject* child : parent.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr) continue;
    const QVariant order = widget->property(kTabOrderProperty);
    if (order.isValid()) ordered.emplace_back(order.toInt(), widget);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 1; k < ordered.size(); ++k) {
    QWidget::setTabOrder(ordered[k - 1].second, ordered[k].second);
  }
}

}  // namespace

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
  if (FTabOrder >= 0 && parent != nullptr) ApplyTabOrder(*parent->Widget().Widget);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  FPopupMenu = menu;
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  delete FWidget->PopupTrigger.data();
  // Without a menu the right-click passes on to the parent (a label inside a chart).
  widget->setContextMenuPolicy(Qt::DefaultContextMenu);
  if (menu == nullptr) return;
  FWidget->PopupTrigger = new TPopupTrigger(*widget, *menu);  // owned by the widget
  widget->installEventFilter(FWidget->PopupTrigger);
}

void TControl::SetTabStop(bool value) {
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  const Qt::FocusPolicy policy = widget->focusPolicy();
  widget->setFocusPolicy(value ? Qt::FocusPolicy(policy | Qt::TabFocus)
                               : Qt::FocusPolicy(policy & ~Qt::TabFocus));
}

bool TControl::TabStop() const {
  const QWidget* widget = FWidget->Widget;
  return widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0;
}

void TControl::SetTabOrder(int value) {
  FTabOrder = value;
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  widget->setProperty(kTabOrderProperty, value);
  if (QWidget* parent = widget->parentWidget()) ApplyTabOrder(*parent);
}

bool TControl::Focused() const {
  const QWidget* widget = FWidget->Widget;
  return widget != nullptr && widget->hasFocus();
}

void TControl::SetFocus() {
  // A window that is not shown yet gives the focus to this control when it is activated.
  if (QWidget* widget = FWidget->Widget) widget->setFocus(Qt::OtherFocusReason);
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
  QWidget* widget = FWidget->Widget;
  if (widget == nullptr) return;
  widget->setToolTip(FromAnsi(value));
  // A tooltip that shows keeps up with its text (the charts' rate changes every second).
  if (QToolTip::isVisible() && widget->underMouse() && !value.empty()) {
    QToolTip::showText(QCursor::pos(), FromAnsi(value), widget);
  }
}

}  // namespace zelmora
