// Zelmora - network traffic monitor. Top-level windows, the application object, the screen.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Controls.h"
#include "platform/Graphics.h"
#include "platform/desktop/Activation.h"

namespace zelmora {

// A top-level tool window that stays above normal windows: a small caption with a close
// button where the window manager allows it. Left and Top are the outer frame's position on
// the screen. Width and Height are the outer size as the window was designed: the client
// area is kFrameWidth narrower and kFrameHeight lower, whatever frame the window manager
// draws around it.
class TForm : public TControl {
 public:
  static constexpr int kFrameWidth = 8;    // a 4-pixel sizing border on either side
  static constexpr int kFrameHeight = 28;  // the borders and a small tool-window caption
  static constexpr int kMaxWidth = 32767;  // X11 window sizes are 16-bit

  TForm();
  ~TForm() override;

  [[nodiscard]] const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(const std::string& value);
  // The window's colour; a system colour follows the palette when it changes.
  void SetColor(TColor value);
  // The outer width is kept at least minWidth; the outer height is fixed between minHeight
  // and maxHeight (equal: the height cannot change).
  void SetConstraints(int minWidth, int minHeight, int maxHeight);
  void SetBounds(int left, int top, int width, int height) override;
  void SetIcon(const TBitmap& picture);

  std::function<void()> OnCreate;
  std::function<void()> OnDestroy;
  std::function<void()> OnResize;
  // The window is being closed (its close button, Close, Escape where it closes on Escape).
  std::function<void()> OnClose;
  // Whether Escape closes the window, as it does a dialog's.
  void SetCloseOnEscape(bool value) noexcept { FCloseOnEscape = value; }
  [[nodiscard]] bool CloseOnEscape() const noexcept { return FCloseOnEscape; }

  // Shows the window; OnResize has run at least once before it first appears.
  void Show();
  void Hide();
  void Close();
  [[nodiscard]] bool Showing() const;
  [[nodiscard]] bool Minimized() const;
  // Restores the window when it is minimized, raises it above the others otherwise, puts it
  // on every workspace and makes it the active window with the startup ID or token of the
  // start that asks (without one, as far as the desktop lets a program without one). A
  // window the user cannot grab (see TScreen::CanGrab: it was left on a display that has
  // gone since, such as a docking station's, or the window manager keeps only a sliver of
  // it on screen) first moves to where a first start puts it: centred on the primary
  // display, wherever that stands on the desktop. Where windows do not learn their place (native
  // Wayland) it stays.
  void BringToFront(const TActivation& activation = {});
  // The control that has the focus when the window is first activated.
  void SetActiveControl(TControl& control);

  // From the window system: the user moved or resized the window (outer position, client
  // size in pixels).
  void WindowMoved(int left, int top);
  void WindowResized(int clientWidth, int clientHeight);
  // The window's palette changed (the application's did: the desktop turned dark or light).
  void PaletteChanged();

 protected:
  void Resized() override;

 private:
  void Activate(const TActivation& activation);
  [[nodiscard]] bool CanBeGrabbed() const;
  [[nodiscard]] bool Maximized() const;
  [[nodiscard]] int ConstrainedWidth(int width) const noexcept;
  [[nodiscard]] int ConstrainedHeight(int height) const noexcept;

  std::string FCaption;
  std::optional<TColor> FColor;  // none: the palette's own window colour
  int FMinWidth = 0;
  int FMinHeight = 0;
  int FMaxHeight = 0;
  bool FResizedOnce = false;
  bool FCloseOnEscape = false;
};

// The primary display's place and size in pixels, the displays' places on the desktop, and
// whether windows learn where they are. Tests may stand in other displays and either kind.
class TScreen {
 public:
  [[nodiscard]] int Width() const;
  [[nodiscard]] int Height() const;
  // The primary display's left and top edges on the desktop: not 0 where another display
  // stands left of it or above it. A window centred on it is centred from there.
  [[nodiscard]] int Left() const;
  [[nodiscard]] int Top() const;
  // Each display's rectangle on the desktop, in pixels (Right and Bottom just outside it).
  [[nodiscard]] std::vector<TRect> Displays() const;
  // Whether any display shows at least one pixel of the rectangle at (left, top), of that size.
  [[nodiscard]] bool ShowsAnyPartOf(int left, int top, int width, int height) const;
  // Whether a user can still find and drag a window with this outer frame: one display shows
  // at least kGrabWidth x kGrabHeight pixels of it, and some display shows a part of its
  // caption, the frame's top captionHeight rows.
  static constexpr int kGrabWidth = 64;
  static constexpr int kGrabHeight = 32;
  [[nodiscard]] bool CanGrab(int left, int top, int width, int height, int captionHeight) const;
  // True under X11 (XWayland included). False for a native Wayland client: the compositor
  // places its windows and tells no client where, so a window's position there is only what
  // the program set.
  [[nodiscard]] bool WindowPositionsKnown() const;
  // A primary display of that size at the desktop's origin.
  void SetSizeForTesting(std::optional<std::pair<int, int>> size) {
    FPrimary.reset();
    if (size) FPrimary = TRect{0, 0, size->first, size->second};
  }
  void SetPrimaryDisplayForTesting(std::optional<TRect> primary) { FPrimary = primary; }
  void SetWindowPositionsKnownForTesting(std::optional<bool> known) { FPositionsKnown = known; }
  void SetDisplaysForTesting(std::optional<std::vector<TRect>> displays) {
    FDisplays = std::move(displays);
  }

 private:
  [[nodiscard]] TRect Primary() const;

  std::optional<TRect> FPrimary;
  std::optional<std::vector<TRect>> FDisplays;
  std::optional<bool> FPositionsKnown;
};

extern TScreen Screen;

// The application object: the title, the forms, the event loop and the error box. Setup
// is the toolkit's own set-up and comes first, before anything else uses the toolkit.
class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // Makes the toolkit's application object, asking Qt for qtPlatform (the platforms that
  // CheckDisplay found for the program to ask for) unless it is empty.
  void Setup(int& argc, char** argv, const std::string& qtPlatform = {});
  // Follows GNOME's dark preference from now until Shutdown (TDesktopColorScheme), where the
  // platform theme leaves the palette to Qt; waits for the desktop's first answer at most
  // kColorSchemeWait. Before the forms are made, so that they open in the desktop's colours.
  void FollowDesktopColorScheme();
  void Initialize();
  [[nodiscard]] const std::string& Title() const noexcept { return FTitle; }
  void SetTitle(const std::string& value);
  // The program's name and version as the desktop shows them (the executable's version record).
  void SetVersion(const std::string& productName, const std::string& version);

  // Makes a form: reference is set before the form is built, so that handlers running
  // while it is built see it. The first form made is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    void* storage = ::operator new(sizeof(T));
    reference = static_cast<T*>(storage);
    try {
      new (storage) T();
    } catch (...) {
      reference = nullptr;
      ::operator delete(storage);
      throw;
    }
    Adopt(std::unique_ptr<TForm>(reference));
  }

  // Shows the main form and serves events until it is closed.
  void Run();
  // Closes the main form as the user's close does, which ends Run; without a main form it
  // ends Run directly. What a termination signal asks for.
  void CloseMainForm();
  // Hides each form, runs its OnDestroy, then frees it: the normal exit.
  void DestroyForms();
  // Frees the forms and the toolkit; main calls it last, on every way out.
  void Shutdown();

  [[nodiscard]] TForm* MainForm() const noexcept { return FMainForm; }
  // Restores the main form when minimized, raises it otherwise and activates it with the
  // second start's startup ID or token (a second start asks this).
  void BringToFront(const TActivation& activation = {});
  // The error box: caption the title, error icon, one OK button, the UTF-8 message.
  void ShowErrorBox(const std::string& message);

 private:
  void Adopt(std::unique_ptr<TForm> form);

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::string FTitle;
  TForm* FMainForm = nullptr;
  std::vector<std::unique_ptr<TForm>> FForms;
};

extern TApplication Application;

}  // namespace zelmora
