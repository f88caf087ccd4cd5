// Zelmora - network traffic monitor. The interval timer over QTimer.
#include "platform/ExtCtrls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <utility>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/Dispatch.h"

namespace zelmora {

struct TTimer::TImpl {
  QTimer Timer;
  TTimer* Leader = nullptr;
  std::vector<TTimer*> Followers;
  QElapsedTimer SinceTick;  // a follower's, since its last tick or its start
};

TTimer::TTimer() : FImpl(std::make_unique<TImpl>()) {
  // Precise: a coarse timer may fire up to 5 % early or late, and a sample must span one
  // full interval.
  FImpl->Timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FImpl->Timer, &QTimer::timeout, [this] { Timeout(); });
  UpdateTimer();
}

TTimer::~TTimer() {
  Follow(nullptr);
  for (TTimer* follower : FImpl->Followers) {
    follower->FImpl->Leader = nullptr;
    follower->UpdateTimer();
  }
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer();
}

void TTimer::SetInterval(int milliseconds) {
  if (milliseconds == FInterval) return;
  FInterval = milliseconds;
  UpdateTimer();
}

void TTimer::Follow(TTimer* leader) {
  if (TTimer* before = FImpl->Leader) {
    std::erase(before->FImpl->Followers, this);
  }
  FImpl->Leader = leader;
  if (leader != nullptr) leader->FImpl->Followers.push_back(this);
  UpdateTimer();
}

void TTimer::Tick() { Fire(OnTimer); }

void TTimer::UpdateTimer() {
  FImpl->Timer.stop();
  if (!FEnabled || FInterval <= 0) return;
  // A follower's own countdown waits half an interval more for the leader to bring its tick.
  FImpl->Timer.start(FImpl->Leader != nullptr ? FInterval + FInterval / 2 : FInterval);
  FImpl->SinceTick.start();
}

void TTimer::Timeout() {
  if (FImpl->Leader != nullptr) {
    // The leader did not come: from now on every interval, until it does.
    FollowerTick(FInterval);
    return;
  }
  Tick();
  // A copy: a handler may make a timer follow or stop following.
  const std::vector<TTimer*> followers = FImpl->Followers;
  for (TTimer* follower : followers) follower->LeaderTicked();
}

void TTimer::LeaderTicked() {
  if (!FEnabled || FInterval <= 0) return;
  if (FImpl->SinceTick.elapsed() < FInterval / 2) {
    // It ticked by itself a moment ago (the leader was away): no second tick so soon, but its
    // next one waits for the leader's.
    FImpl->Timer.start(FInterval + FInterval / 2);
    return;
  }
  FollowerTick(FInterval + FInterval / 2);
}

void TTimer::FollowerTick(int wait) {
  // A tick with the leader starts a new full wait for it; ticks of its own keep the
  // schedule of a periodic timer once it runs at the interval. Set before the handler runs,
  // which may take a while.
  if (wait != FInterval || FImpl->Timer.interval() != wait) FImpl->Timer.start(wait);
  FImpl->SinceTick.start();
  Tick();
}

namespace {

// Inverts every other pixel of the picture's outermost ring, the dotted focus rectangle of
// the desktops this control comes from: it shows on any colour the chart draws there.
void DrawFocusMark(QImage& image) {
  const int right = image.width() - 1;
  const int bottom = image.height() - 1;
  const auto invert = [&image](int x, int y) {
    if ((x + y) % 2 != 0) return;
    auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y)) + x;
    *pixel ^= 0x00FFFFFFu;  // the colour, not the alpha byte
  };
  for (int x = 0; x <= right; ++x) {
    invert(x, 0);
    if (bottom > 0) invert(x, bottom);
  }
  for (int y = 1; y < bottom; ++y) {
    invert(0, y);
    if (right > 0) invert(right, y);
  }
}

// Whether the painter draws into a picture without alpha channel (Qt's RGB32).
bool TakesRgb32AsItStands(QPainter& painter) {
  const QPaintDevice* device = painter.paintEngine()->paintDevice();
  return device != nullptr && device->devType() == QInternal::Image &&
         static_cast<const QImage*>(device)->format() == QImage::Format_RGB32;
}

// Shows a panel's picture; on a display with more than one device pixel per logical pixel
// the picture is scaled up without smoothing. The canvas leaves the top byte of each pixel
// 0, which Qt's RGB32 wants 0xFF: an X11 window has no alpha channel and ignores the byte,
// but a Wayland window has one, and Qt copies RGB32 pixels into it unchanged, so the
// compositor would take the whole chart for transparent (and, premultiplied, draw it white).
// Qt's conversion to ARGB32 sets the byte; an X11 window's backing store (RGB32, no alpha
// channel) takes the picture as it stands, without that copy at every paint. The focus mark
// is drawn on the copy. QWidget repaints a widget that can take the focus
// when it gains or loses it, which draws or removes the focus mark.
class TPanelWidget final : public QWidget {
 public:
  explicit TPanelWidget(TPanel& panel) : FPanel(panel) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers every pixel
    setAttribute(Qt::WA_NoSystemBackground);
  }
  [[nodiscard]] TPanel& Panel() const noexcept { return FPanel; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const std::string text = FPanel.HintAt(help->pos().x(), help->pos().y());
    if (text.empty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), FromAnsi(text), this);
    }
    return true;
  }

  void paintEvent(QPaintEvent*) override {
    FPanel.PaintHandler();
    const TPixelSurface& surface = FPanel.Canvas().Surface();
    if (surface.Width() == 0 || surface.Height() == 0) return;
    const QImage picture(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(),
                         surface.Height(), surface.Width() * 4, QImage::Format_RGB32);
    const QRect target(0, 0, surface.Width(), surface.Height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!hasFocus() && TakesRgb32AsItStands(painter)) {
      painter.drawImage(target, picture);
      return;
    }
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (hasFocus()) DrawFocusMark(image);
    painter.drawImage(target, image);
  }

 private:
  TPanel& FPanel;
};

// A panel for assistive technology: a graphic with the name the program gave it and the
// panel's own description of what it shows.
class TPanelAccessible final : public QAccessibleWidget {
 public:
  explicit TPanelAccessible(TPanelWidget& widget)
      : QAccessibleWidget(&widget, QAccessible::Graphic), FPanel(widget.Panel()) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Description) {
      const std::string description = FPanel.AccessibleDescription();
      if (!description.empty()) return FromAnsi(description);
    }
    return QAccessibleWidget::text(kind);
  }

 private:
  TPanel& FPanel;
};

QAccessibleInterface* PanelAccessibleFactory(const QString&, QObject* object) {
  auto* widget = dynamic_cast<TPanelWidget*>(object);
  return widget != nullptr ? new TPanelAccessible(*widget) : nullptr;
}

// Qt asks the factories installed last first, so ours goes before its own for QWidget.
void InstallPanelAccessibleFactory() {
  static const bool installed = (QAccessible::installFactory(PanelAccessibleFactory), true);
  (void)installed;
}

}  // namespace

// The widget keeps a reference to the panel it shows; it paints only from the event loop,
// long after both are built.
TPanel::TPanel(TControl* owner)
    : TControl(owner, std::make_unique<TWidgetImpl>(new TPanelWidget(*this))) {
  InstallPanelAccessibleFactory();
}

TPanel::~TPanel() = default;

void TPanel::SetColor(TColor value) {
  if (value == FBrush.Color()) return;
  FBrush.SetColor(value);
  Invalidate();
}

void TPanel::Invalidate() {
  ++FInvalidateCount;
  if (FPaintPending) return;
  FPaintPending = true;
  if (QWidget* widget = Widget().Widget) widget->update();
}

void TPanel::PaintHandler() {
  FPaintPending = false;
  Dispatch([this] { Paint(); });
  // A screen reader learns of a new description after the paint that shows it; the charts
  // are painted every second, mostly with the description they had. Qt passes the event on
  // only while assistive technology listens.
  std::string description = AccessibleDescription();
  if (description == FAnnouncedDescription) return;
  FAnnouncedDescription = std::move(description);
  ++FDescriptionChanges;
  if (QWidget* widget = Widget().Widget) {
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

std::string TPanel::HintAt(int, int) const { return Hint(); }

void TPanel::Resized() {
  FSurface.SetSize(Width(), Height());
  Invalidate();
}

}  // namespace zelmora
