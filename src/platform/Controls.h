// Zelmora - network traffic monitor. The base of every on-screen control.
#pragma once

#include <memory>
#include <string>

namespace zelmora {

// The toolkit widget behind a control; defined inside the platform layer only.
struct TWidgetImpl;
class TPopupMenu;

// A control on the screen: its position and size in pixels relative to its parent's client
// area, its parent, its visibility and its hint (tooltip). The control's own fields are the
// truth; the widget follows them. Design mode (being edited in a form designer) passes from
// the owner to the controls made with it.
class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl();

  [[nodiscard]] int Left() const noexcept { return FLeft; }
  [[nodiscard]] int Top() const noexcept { return FTop; }
  [[nodiscard]] int Width() const noexcept { return FWidth; }
  [[nodiscard]] int Height() const noexcept { return FHeight; }
  void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
  void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
  void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
  void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
  virtual void SetBounds(int left, int top, int width, int height);

  [[nodiscard]] TControl* Parent() const noexcept { return FParent; }
  void SetParent(TControl* parent);
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool value);
  [[nodiscard]] const std::string& Hint() const noexcept { return FHint; }
  void SetHint(const std::string& value);

  // The menu that a right-click over this control opens at the mouse; none by default, and
  // then a right-click goes to the parent control. On a control that has the focus the Menu
  // key and Shift+F10 open it too, in the middle of the control.
  void SetPopupMenu(TPopupMenu* menu);
  [[nodiscard]] TPopupMenu* PopupMenu() const noexcept { return FPopupMenu; }

  // Whether Tab stops at the control. A control made a tab stop here takes the focus from
  // the keyboard only: a click leaves the focus where it was.
  void SetTabStop(bool value);
  [[nodiscard]] bool TabStop() const;
  // The control's place in the order in which Tab visits its parent's controls, lowest first;
  // controls without one follow in the order they were put on the parent.
  void SetTabOrder(int value);
  [[nodiscard]] int TabOrder() const noexcept { return FTabOrder; }
  [[nodiscard]] bool Focused() const;
  void SetFocus();

  // The name by which assistive technology (a screen reader) presents the control, where
  // the control shows no text of its own that names it.
  void SetAccessibleName(const std::string& value);
  [[nodiscard]] std::string AccessibleName() const;

  [[nodiscard]] bool DesignMode() const noexcept { return FDesignMode; }
  void SetDesignMode(bool value) noexcept { FDesignMode = value; }

  // The widget, for the platform layer's own classes.
  [[nodiscard]] TWidgetImpl& Widget() noexcept { return *FWidget; }

 protected:
  TControl(TControl* owner, std::unique_ptr<TWidgetImpl> widget);
  // Stores new bounds without touching the widget; runs Resized when the size changed.
  void StoreBounds(int left, int top, int width, int height);
  // After the size changed (the new size is already stored).
  virtual void Resized() {}

 private:
  std::unique_ptr<TWidgetImpl> FWidget;
  TControl* FParent = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  int FTabOrder = -1;  // none
  bool FVisible = true;
  bool FDesignMode = false;
  std::string FHint;
};

}  // namespace zelmora
