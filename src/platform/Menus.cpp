// Zelmora - network traffic monitor. Context menus over QMenu.
#include "platform/Menus.h"

#include <QAction>
#include <QMenu>

#include "platform/Dispatch.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {

struct TMenuItem::TImpl {
  QAction* Action = nullptr;  // owned by the menu's QMenu
};

struct TPopupMenu::TImpl {
  QMenu Menu;
};

TMenuItem::TMenuItem(std::string caption)
    : FImpl(std::make_unique<TImpl>()), FCaption(std::move(caption)) {}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetChecked(bool value) {
  FChecked = value;
  if (FImpl->Action != nullptr) FImpl->Action->setChecked(value);
}

void TMenuItem::Click() {
  Dispatch([this] {
    if (OnClick) OnClick();
  });
}

TPopupMenu::TPopupMenu() : FImpl(std::make_unique<TImpl>()) {}

TPopupMenu::~TPopupMenu() = default;

TMenuItem& TPopupMenu::Add(const std::string& caption) {
  FItems.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(caption)));
  TMenuItem& item = *FItems.back();
  QAction* action = FImpl->Menu.addAction(FromAnsi(caption));
  // Checkable so that the mark shows; a click must not move it, so it is put back before
  // the handler decides.
  action->setCheckable(true);
  item.FImpl->Action = action;
  QObject::connect(action, &QAction::triggered, [&item, action] {
    action->setChecked(item.Checked());
    item.Click();
  });
  return item;
}

void TPopupMenu::Popup(int x, int y) { FImpl->Menu.popup(QPoint(x, y)); }

bool TPopupMenu::IsOpen() const { return FImpl->Menu.isVisible(); }

void TPopupMenu::Close() { FImpl->Menu.close(); }

}  // namespace zelmora
