// Zelmora - network traffic monitor. Top-level windows, the application object, the screen.
#include "platform/Forms.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "platform/ControlsPrivate.h"
#include "platform/Dispatch.h"
#include "platform/Language.h"
#include "platform/desktop/ColorScheme.h"
#include "platform/desktop/DisplaySession.h"
#include "platform/desktop/X11Window.h"

namespace zelmora {

TScreen Screen;
TApplication Application;

namespace {

// Reports what the window system does to the window back to its form.
class TFormWidget final : public QWidget {
 public:
  explicit TFormWidget(TForm& form) : FForm(form) {}

  // Runs once, when the window system first shows the window (Qt's expose of its window).
  void OnFirstExpose(std::function<void()> handler) {
    FOnFirstExpose = std::move(handler);
    windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && watched == static_cast<QObject*>(windowHandle()) &&
        windowHandle()->isExposed() && FOnFirstExpose) {
      windowHandle()->removeEventFilter(this);
      std::exchange(FOnFirstExpose, nullptr)();
    }
    return false;
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) FForm.PaletteChanged();
    QWidget::changeEvent(event);
  }
  void moveEvent(QMoveEvent*) override { FForm.WindowMoved(x(), y()); }
  void resizeEvent(QResizeEvent*) override { FForm.WindowResized(width(), height()); }
  void keyPressEvent(QKeyEvent* event) override {
    if (FForm.CloseOnEscape() && event->key() == Qt::Key_Escape && event->modifiers() == 0) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    Fire(FForm.OnClose);
    // A tool window does not count as the last window for Qt, so the main form ends the
    // event loop itself.
    if (Application.MainForm() == &FForm) QCoreApplication::quit();
  }

 private:
  TForm& FForm;
  std::function<void()> FOnFirstExpose;
};

// To assistive technology a form is a window (a frame, to AT-SPI) named by its caption; a
// plain widget would be an anonymous filler.
QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object) {
  auto* widget = dynamic_cast<TFormWidget*>(object);
  return widget != nullptr ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------

TForm::TForm() : TControl(nullptr, std::make_unique<TWidgetImpl>(new TFormWidget(*this))) {
  // Qt asks the factories installed last first, so this one goes before its own.
  static const bool installed = (QAccessible::installFactory(FormAccessibleFactory), true);
  (void)installed;
  QWidget& widget = *Widget().Widget;
  // A normal window, not a tool window: window managers give the focus to a new normal
  // window but not to a tool window (mutter, xfwm4, kwin), and Qt makes a tool window without
  // owner transient for a window that is never shown, which mutter reports as invalid. A
  // caption with a close button only, so no maximize: the height is fixed. On X11 the window
  // keeps itself above the others and out of the taskbar with hints of its own
  // (X11PrepareTopLevel); Qt's stay-on-top flag would add the KDE state
  // _NET_WM_STATE_STAYS_ON_TOP, which other window managers (xfwm4) report as unknown.
  Qt::WindowFlags flags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (!X11Running()) flags |= Qt::WindowStaysOnTopHint;
  widget.setWindowFlags(flags);
  widget.setAttribute(Qt::WA_QuitOnClose, false);
  // A window that stays on top is looked at without being clicked first: its tooltips (the
  // totals on the charts, the full connection name) show while another window is active.
  widget.setAttribute(Qt::WA_AlwaysShowToolTips);
}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& value) {
  FCaption = value;
  Widget().Widget->setWindowTitle(FromAnsi(value));
}

void TForm::SetColor(TColor value) {
  FColor = value;
  QWidget& widget = *Widget().Widget;
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ToQColor(value));
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

void TForm::PaletteChanged() {
  // The window keeps the colour it was given as its own entry of its palette, which a new
  // application palette leaves as it was: a system colour is looked up again. Setting it
  // changes the palette once more, and then finds it in place.
  if (!FColor) return;
  const QColor color = ToQColor(*FColor);
  QWidget& widget = *Widget().Widget;
  if (widget.palette().color(QPalette::Window) == color) return;
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  widget.setPalette(palette);
}

void TForm::SetConstraints(int minWidth, int minHeight, int maxHeight) {
  FMinWidth = minWidth;
  FMinHeight = minHeight;
  FMaxHeight = maxHeight;
  QWidget& widget = *Widget().Widget;
  widget.setMinimumSize(std::max(minWidth - kFrameWidth, 0), std::max(minHeight - kFrameHeight, 0));
  if (maxHeight > 0) widget.setMaximumHeight(std::max(maxHeight - kFrameHeight, 0));
  SetBounds(Left(), Top(), Width(), Height());
}

int TForm::ConstrainedWidth(int width) const noexcept { return std::max(width, FMinWidth); }

int TForm::ConstrainedHeight(int height) const noexcept {
  height = std::max(height, FMinHeight);
  return FMaxHeight > 0 ? std::min(height, FMaxHeight) : height;
}

void TForm::SetBounds(int left, int top, int width, int height) {
  // No wider than an X11 window can be: a width read from a damaged settings file must not
  // make charts of gigabytes.
  width = std::min(ConstrainedWidth(width), kMaxWidth);
  height = ConstrainedHeight(height);
  QWidget& widget = *Widget().Widget;
  // The stored bounds come first: the window system may report the move and resize back
  // at once, and must find them already in place.
  StoreBounds(left, top, width, height);
  widget.move(left, top);
  widget.resize(std::max(width - kFrameWidth, 0), std::max(height - kFrameHeight, 0));
}

void TForm::SetIcon(const TBitmap& picture) {
  const TPixelSurface& surface = picture.Canvas().Surface();
  const QImage image(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(),
                     surface.Height(), surface.Width() * 4, QImage::Format_RGB32);
  Widget().Widget->setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
}

void TForm::Show() {
  if (!FResizedOnce) Resized();
  QWidget& widget = *Widget().Widget;
  if (!widget.isVisible() && X11Running()) {
    // The time of the start the user asked for: the launcher's, else this moment's.
    const std::optional<std::uint32_t> startTime = StartupIdTime(StartActivation().StartupId);
    X11PrepareTopLevel(widget, startTime);
    // Some window managers give no new window the focus that stays out of the taskbar
    // (openbox): once the window is on screen it asks for it, for the same start.
    if (const std::optional<std::uint32_t> time = startTime) {
      static_cast<TFormWidget&>(widget).OnFirstExpose(
          [&widget, time] { X11Activate(widget, *time); });
    }
  }
  widget.show();
}

void TForm::Hide() { Widget().Widget->hide(); }

void TForm::Close() { Widget().Widget->close(); }

bool TForm::Showing() const { return const_cast<TForm*>(this)->Widget().Widget->isVisible(); }

bool TForm::Minimized() const { return const_cast<TForm*>(this)->Widget().Widget->isMinimized(); }

void TForm::BringToFront(const TActivation& activation) {
  // The same place as the first start's default position, truncating toward zero. With
  // no display at all there is nowhere better to go.
  if (Screen.WindowPositionsKnown() && !Screen.Displays().empty() && !CanBeGrabbed()) {
    SetBounds(Screen.Left() + (Screen.Width() - Width()) / 2,
              Screen.Top() + (Screen.Height() - Height()) / 2, Width(), Height());
  }
  QWidget& widget = *Widget().Widget;
  if (widget.isMinimized()) {
    widget.setWindowState(widget.windowState() & ~Qt::WindowMinimized);
    widget.show();
  } else {
    widget.raise();
  }
  Activate(activation);
}

void TForm::Activate(const TActivation& activation) {
  QWidget& widget = *Widget().Widget;
  if (X11Running()) {
    // An always-visible monitor: a window the user moved to one workspace comes back to all.
    X11ShowOnAllWorkspaces(widget);
    if (const std::optional<std::uint32_t> time = StartupIdTime(activation.StartupId)) {
      X11Activate(widget, *time);
      X11CompleteStartup(widget, activation.StartupId);
    } else {
      widget.activateWindow();
    }
    return;
  }
  // Qt's Wayland client hands the compositor the token it finds here, and takes it away.
  if (!activation.WaylandToken.empty()) {
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation.WaylandToken));
  }
  widget.activateWindow();
}

bool TForm::CanBeGrabbed() const {
  QWidget& widget = *const_cast<TForm*>(this)->Widget().Widget;
  // The outer frame as the window manager drew it (client area and _NET_FRAME_EXTENTS, which
  // Qt reads), else as designed; the caption is the frame's top part.
  const QRect frame = widget.frameGeometry();
  const int caption = widget.geometry().top() - frame.top();
  if (widget.isVisible() && caption > 0) {
    return Screen.CanGrab(frame.left(), frame.top(), frame.width(), frame.height(), caption);
  }
  return Screen.CanGrab(Left(), Top(), Width(), Height(), kFrameHeight - kFrameWidth / 2);
}

void TForm::SetActiveControl(TControl& control) { control.SetFocus(); }

// A maximized window's geometry is the window manager's: the width and position kept are
// those the window had before.
bool TForm::Maximized() const {
  QWidget& widget = *const_cast<TForm*>(this)->Widget().Widget;
  // Window managers may send the new geometry before they set the state that Qt follows, so
  // the state is read from the window itself too.
  return widget.isMaximized() || widget.isFullScreen() || X11Maximized(widget);
}

void TForm::WindowMoved(int left, int top) {
  // Where the window system cannot say, the position the program set stays the window's.
  if (!Screen.WindowPositionsKnown() || Maximized()) return;
  if (left != Left() || top != Top()) StoreBounds(left, top, Width(), Height());
}

void TForm::WindowResized(int clientWidth, int clientHeight) {
  if (Maximized()) return;
  const int width = clientWidth + kFrameWidth;
  const int height = clientHeight + kFrameHeight;
  if (width != Width() || height != Height()) StoreBounds(Left(), Top(), width, height);
}

void TForm::Resized() {
  if (!OnResize) return;  // not bound yet: the window is still being built
  FResizedOnce = true;
  Fire(OnResize);
}

// ---------------------------------------------------------------------------------------

TRect TScreen::Primary() const {
  if (FPrimary) return *FPrimary;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect area = screen->geometry();
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

int TScreen::Width() const {
  const TRect primary = Primary();
  return primary.Right - primary.Left;
}

int TScreen::Height() const {
  const TRect primary = Primary();
  return primary.Bottom - primary.Top;
}

int TScreen::Left() const { return Primary().Left; }

int TScreen::Top() const { return Primary().Top; }

std::vector<TRect> TScreen::Displays() const {
  if (FDisplays) return *FDisplays;
  std::vector<TRect> displays;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    displays.push_back(
        {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
  }
  return displays;
}

bool TScreen::ShowsAnyPartOf(int left, int top, int width, int height) const {
  // In 64 bits: a position read from the settings file may lie near the ends of int.
  const std::int64_t right = std::int64_t{left} + width;
  const std::int64_t bottom = std::int64_t{top} + height;
  const std::vector<TRect> displays = Displays();
  return std::any_of(displays.begin(), displays.end(), [&](const TRect& display) {
    return std::max<std::int64_t>(left, display.Left) <
               std::min<std::int64_t>(right, display.Right) &&
           std::max<std::int64_t>(top, display.Top) <
               std::min<std::int64_t>(bottom, display.Bottom);
  });
}

bool TScreen::CanGrab(int left, int top, int width, int height, int captionHeight) const {
  // In 64 bits: a position read from the settings file may lie near the ends of int.
  const std::int64_t right = std::int64_t{left} + width;
  const std::int64_t bottom = std::int64_t{top} + height;
  const std::int64_t captionBottom = std::int64_t{top} + std::min(captionHeight, height);
  const std::vector<TRect> displays = Displays();
  const auto overlap = [](std::int64_t from, std::int64_t to, int displayFrom, int displayTo) {
    return std::min<std::int64_t>(to, displayTo) - std::max<std::int64_t>(from, displayFrom);
  };
  const bool grabArea = std::any_of(displays.begin(), displays.end(), [&](const TRect& display) {
    return overlap(left, right, display.Left, display.Right) >= kGrabWidth &&
           overlap(top, bottom, display.Top, display.Bottom) >= kGrabHeight;
  });
  const bool captionShown =
      std::any_of(displays.begin(), displays.end(), [&](const TRect& display) {
        return overlap(left, right, display.Left, display.Right) > 0 &&
               overlap(top, captionBottom, display.Top, display.Bottom) > 0;
      });
  return grabArea && captionShown;
}

bool TScreen::WindowPositionsKnown() const {
  if (FPositionsKnown) return *FPositionsKnown;
  // Qt's Wayland plugins are "wayland", "wayland-egl", "wayland-xcomposite-glx" and so on.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// ---------------------------------------------------------------------------------------

struct TApplication::TImpl {
  std::unique_ptr<QApplication> App;
  std::unique_ptr<TDesktopColorScheme> ColorScheme;  // goes before the application object
};

TApplication::~TApplication() {
  // By now (static destruction) Qt's own globals may be gone: a toolkit that main did not
  // shut down is left to the operating system rather than torn down half-way.
  if (FImpl && FImpl->App) {
    (void)FImpl->App.release();
    (void)FImpl->ColorScheme.release();
    for (auto& form : FForms) (void)form.release();
  }
}

void TApplication::Shutdown() {
  DestroyForms();
  if (FImpl) {
    FImpl->ColorScheme.reset();
    FImpl->App.reset();
  }
}

namespace {

// While the toolkit starts: the handler of Qt's messages before ours, and the platforms Qt
// is about to try, for the line that ends a start in which none of them loads.
QtMessageHandler StartupPreviousHandler = nullptr;
std::string StartupPlatforms;

void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt ends a start without a platform plugin in a fatal message, which aborts (a core
    // dump) and blames the installation. The program checks the display before, so this
    // is left for platforms it cannot check; the warnings before it gave Qt's reasons.
    const std::string line = Substitute(
        TrUtf8("CommandLine", "zelmora: no Qt platform plugin could be started (tried %1)\n"),
        {StartupPlatforms});
    std::fputs(line.c_str(), stderr);
    std::_Exit(1);
  }
  if (StartupPreviousHandler != nullptr) StartupPreviousHandler(type, context, text);
}

}  // namespace

void TApplication::Setup(int& argc, char** argv, const std::string& qtPlatform) {
  if (!FImpl) FImpl = std::make_unique<TImpl>();
  if (QApplication::instance() == nullptr) {
    // Before Qt takes them from the environment.
    CaptureStartActivation();
    TDisplayEnvironment environment = CurrentDisplayEnvironment(argc, argv);
    if (!qtPlatform.empty()) {
      qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(qtPlatform));
      environment.QtPlatform = qtPlatform;
    }
    StartupPlatforms.clear();
    for (const std::string& name : QtPlatformsTried(environment)) {
      StartupPlatforms += (StartupPlatforms.empty() ? "'" : ", '") + name + "'";
    }
    StartupPreviousHandler = qInstallMessageHandler(StartupMessage);
    FImpl->App = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(StartupPreviousHandler);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  // The installed desktop entry the window belongs to: Wayland's app ID. Under X11 the
  // desktop matches the window's WM_CLASS ("Zelmora", the title) to the entry's
  // StartupWMClass instead.
  QGuiApplication::setDesktopFileName(QStringLiteral(ZELMORA_APP_ID));
  // A steady text cursor: a blinking one repaints the window twice a second, more than the
  // once-a-second display does, for as long as the window has the focus.
  QApplication::setCursorFlashTime(0);
}

void TApplication::FollowDesktopColorScheme() {
  if (!FImpl || !FImpl->App || FImpl->ColorScheme) return;
  FImpl->ColorScheme = std::make_unique<TDesktopColorScheme>();
  FImpl->ColorScheme->Start();
}

void TApplication::Initialize() {
  SetErrorHandler([this](const std::string& message) { ShowErrorBox(message); });
}

void TApplication::SetTitle(const std::string& value) {
  FTitle = value;
  QApplication::setApplicationName(FromAnsi(value));
}

void TApplication::SetVersion(const std::string& productName, const std::string& version) {
  // Not the display name: Qt would add that to window titles that lack it.
  QApplication::setOrganizationName(FromAnsi(productName));
  QApplication::setApplicationVersion(FromAnsi(version));
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (FMainForm == nullptr) FMainForm = form.get();
  FForms.push_back(std::move(form));
}

void TApplication::Run() {
  if (FMainForm != nullptr) FMainForm->Show();
  QApplication::exec();
}

void TApplication::CloseMainForm() {
  if (FMainForm != nullptr) {
    FMainForm->Close();
  } else {
    QCoreApplication::quit();
  }
}

void TApplication::DestroyForms() {
  while (!FForms.empty()) {
    std::unique_ptr<TForm> form = std::move(FForms.back());
    FForms.pop_back();
    form->Hide();
    Fire(form->OnDestroy);
    if (form.get() == FMainForm) FMainForm = nullptr;
  }
}

void TApplication::BringToFront(const TActivation& activation) {
  if (FMainForm != nullptr) FMainForm->BringToFront(activation);
}

void TApplication::ShowErrorBox(const std::string& message) {
  // Over the main window, which stays on top of everything else.
  QWidget* owner = FMainForm != nullptr ? FMainForm->Widget().Widget.data() : nullptr;
  // The message is UTF-8 (a file name in it may hold any character); the title is ours.
  QMessageBox box(QMessageBox::Critical, FromAnsi(FTitle), QString::fromUtf8(ErrorBoxText(message)),
                  QMessageBox::Ok, owner != nullptr && owner->isVisible() ? owner : nullptr);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace zelmora
