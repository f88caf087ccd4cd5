// Zelmora - network traffic monitor. Context menus over QMenu.
#include "platform/Menus.h"

#include <QAction>
#include <QMenu>

#include "platform/ControlsPrivate.h"
#include "platform/Dispatch.h"

namespace zelmora {

struct TMenuItem::TImpl {
  QAction* Action = nullptr;  // owned by the menu's QMenu, once it is made
};

struct TPopupMenu::TImpl {
  // Made at the first right-click: most runs never open the menu.
  std::unique_ptr<QMenu> Menu;
};

TMenuItem::TMenuItem(std::string caption)
    : FImpl(std::make_unique<TImpl>()), FCaption(std::move(caption)) {}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetChecked(bool value) {
  FChecked = value;
  if (FImpl->Action != nullptr) FImpl->Action->setChecked(value);
}

void TMenuItem::Click() { Fire(OnClick); }

TPopupMenu::TPopupMenu() : FImpl(std::make_unique<TImpl>()) {}

TPopupMenu::~TPopupMenu() = default;

TMenuItem& TPopupMenu::Add(const std::string& caption) {
  // The menu is made again, with the new item, when it next opens.
  for (const auto& item : FItems) item->FImpl->Action = nullptr;
  FImpl->Menu.reset();
  FItems.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(caption)));
  return *FItems.back();
}

void TPopupMenu::Make() {
  if (FImpl->Menu != nullptr) return;
  FImpl->Menu = std::make_unique<QMenu>();
  for (const auto& entry : FItems) {
    TMenuItem& item = *entry;
    if (item.Caption() == "-") {
      // The arrow keys pass over it, so the entries keep their keyboard paths.
      item.FImpl->Action = FImpl->Menu->addSeparator();
      continue;
    }
    QAction* action = FImpl->Menu->addAction(FromAnsi(item.Caption()));
    // Checkable so that the mark shows; a click must not move it, so it is put back before
    // the handler decides.
    action->setCheckable(item.Checkable());
    action->setChecked(item.Checked());
    item.FImpl->Action = action;
    QObject::connect(action, &QAction::triggered, [&item, action] {
      action->setChecked(item.Checked());
      item.Click();
    });
  }
}

void TPopupMenu::Popup(int x, int y) {
  Make();
  FImpl->Menu->popup(QPoint(x, y));
}

void TPopupMenu::PopupFromKeyboard(int x, int y) {
  Popup(x, y);
  const QList<QAction*> actions = FImpl->Menu->actions();
  if (!actions.isEmpty()) FImpl->Menu->setActiveAction(actions.first());
}

std::string TPopupMenu::Highlighted() const {
  if (!IsOpen()) return {};
  const QAction* action = FImpl->Menu->activeAction();
  return action != nullptr ? ToAnsi(action->text()) : std::string();
}

bool TPopupMenu::IsOpen() const { return FImpl->Menu != nullptr && FImpl->Menu->isVisible(); }

void TPopupMenu::Close() {
  if (FImpl->Menu != nullptr) FImpl->Menu->close();
}

}  // namespace zelmora
