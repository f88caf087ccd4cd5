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
#include <algorithm>
#include <cstdint>

#include "platform/Dispatch.h"
#include "platform/DisplaySession.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {

TScreen Screen;
TApplication Application;

namespace {

// Reports what the window system does to the window back to its form.
class TFormWidget final : public QWidget {
 public:
  explicit TFormWidget(TForm& form) : FForm(form) {}

 protected:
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
  widget.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                        Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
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
  QWidget& widget = *Widget().Widget;
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ToQColor(value));
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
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
  Widget().Widget->show();
}

void TForm::Hide() { Widget().Widget->hide(); }

void TForm::Close() { Widget().Widget->close(); }

bool TForm::Showing() const { return const_cast<TForm*>(this)->Widget().Widget->isVisible(); }

bool TForm::Minimized() const { return const_cast<TForm*>(this)->Widget().Widget->isMinimized(); }

void TForm::BringToFront() {
  // The same division as the first start's default position, truncating toward zero. With
  // no display at all there is nowhere better to go.
  if (Screen.WindowPositionsKnown() && !Screen.Displays().empty() &&
      !Screen.ShowsAnyPartOf(Left(), Top(), Width(), Height())) {
    SetBounds((Screen.Width() - Width()) / 2, (Screen.Height() - Height()) / 2, Width(), Height());
  }
  QWidget& widget = *Widget().Widget;
  if (widget.isMinimized()) {
    widget.setWindowState(widget.windowState() & ~Qt::WindowMinimized);
    widget.show();
  } else {
    widget.raise();
  }
  widget.activateWindow();
}

void TForm::SetActiveControl(TControl& control) { control.SetFocus(); }

void TForm::WindowMoved(int left, int top) {
  // Where the window system cannot say, the position the program set stays the window's.
  if (!Screen.WindowPositionsKnown()) return;
  if (left != Left() || top != Top()) StoreBounds(left, top, Width(), Height());
}

void TForm::WindowResized(int clientWidth, int clientHeight) {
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

int TScreen::Width() const {
  if (FSize) return FSize->first;
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().width() : 0;
}

int TScreen::Height() const {
  if (FSize) return FSize->second;
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().height() : 0;
}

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

bool TScreen::WindowPositionsKnown() const {
  if (FPositionsKnown) return *FPositionsKnown;
  // Qt's Wayland plugins are "wayland", "wayland-egl", "wayland-xcomposite-glx" and so on.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// ---------------------------------------------------------------------------------------

struct TApplication::TImpl {
  std::unique_ptr<QApplication> App;
};

TApplication::~TApplication() {
  // By now (static destruction) Qt's own globals may be gone: a toolkit that main did not
  // shut down is left to the operating system rather than torn down half-way.
  if (FImpl && FImpl->App) {
    (void)FImpl->App.release();
    for (auto& form : FForms) (void)form.release();
  }
}

void TApplication::Shutdown() {
  DestroyForms();
  if (FImpl) FImpl->App.reset();
}

void TApplication::Setup(int& argc, char** argv) {
  if (!FImpl) FImpl = std::make_unique<TImpl>();
  if (QApplication::instance() == nullptr) {
    const std::string platform = ChooseQtPlatform(CurrentDisplayEnvironment(argc, argv));
    if (!platform.empty()) qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
    FImpl->App = std::make_unique<QApplication>(argc, argv);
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

void TApplication::BringToFront() {
  if (FMainForm != nullptr) FMainForm->BringToFront();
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
