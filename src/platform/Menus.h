// Zelmora - network traffic monitor. Context menus of the toolkit layer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelmora {

class TPopupMenu;

// One entry of a menu. Its check mark is set only by the program, never by a click.
class TMenuItem {
 public:
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;
  ~TMenuItem();

  [[nodiscard]] const std::string& Caption() const noexcept { return FCaption; }
  [[nodiscard]] bool Checked() const noexcept { return FChecked; }
  void SetChecked(bool value);
  // Whether the item shows a check box for its mark (the default); an item that only acts
  // shows none.
  [[nodiscard]] bool Checkable() const noexcept { return FCheckable; }
  void SetCheckable(bool value) noexcept { FCheckable = value; }
  std::function<void()> OnClick;

  // Runs OnClick through the handler dispatcher, as a click does.
  void Click();

 private:
  friend class TPopupMenu;
  explicit TMenuItem(std::string caption);

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::string FCaption;
  bool FChecked = false;
  bool FCheckable = true;
};

// A menu that opens at the mouse on a right-click over the controls that name it.
class TPopupMenu {
 public:
  TPopupMenu();
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;
  ~TPopupMenu();

  // Appends an item; the menu owns it. An item captioned "-" is a separator line.
  TMenuItem& Add(const std::string& caption);
  [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
  [[nodiscard]] TMenuItem& Items(int index) const {
    return *FItems.at(static_cast<std::size_t>(index));
  }

  // Opens the menu with its top-left corner at (x, y) on the screen.
  void Popup(int x, int y);
  // Opens it as the keyboard does: as Popup, with the first item highlighted, so that the
  // arrow keys go on from there and a screen reader reads that item at once.
  void PopupFromKeyboard(int x, int y);
  // The caption of the highlighted item; empty when none is (or the menu is closed).
  [[nodiscard]] std::string Highlighted() const;
  [[nodiscard]] bool IsOpen() const;
  void Close();

 private:
  void Make();

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::vector<std::unique_ptr<TMenuItem>> FItems;
};

}  // namespace zelmora
