// Zelmora - network traffic monitor. The interval timer over QTimer.
#include "platform/ExtCtrls.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "platform/Dispatch.h"
#include "platform/qt/WidgetImpl.h"

namespace zelmora {

struct TTimer::TImpl {
  QTimer Timer;
};

TTimer::TTimer() : FImpl(std::make_unique<TImpl>()) {
  // Precise: a coarse timer may fire up to 5 % early or late, and a sample must span one
  // full interval.
  FImpl->Timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FImpl->Timer, &QTimer::timeout, [this] { Tick(); });
  UpdateTimer();
}

TTimer::~TTimer() = default;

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

void TTimer::Tick() {
  Fire(OnTimer);
}

void TTimer::UpdateTimer() {
  FImpl->Timer.stop();
  if (FEnabled && FInterval > 0) FImpl->Timer.start(FInterval);
}

namespace {

// Shows a panel's picture; on a display with more than one device pixel per logical pixel
// the picture is scaled up without smoothing. The canvas leaves the top byte of each pixel
// 0, which Qt's RGB32 wants 0xFF: an X11 window has no alpha channel and ignores the byte,
// but a Wayland window has one, and Qt copies RGB32 pixels into it unchanged, so the
// compositor would take the whole chart for transparent (and, premultiplied, draw it white).
// Qt's conversion to ARGB32 sets the byte.
class TPanelWidget final : public QWidget {
 public:
  explicit TPanelWidget(TPanel& panel) : FPanel(panel) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers every pixel
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    FPanel.PaintHandler();
    const TPixelSurface& surface = FPanel.Canvas().Surface();
    if (surface.Width() == 0 || surface.Height() == 0) return;
    const QImage image = QImage(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(),
                                surface.Height(), surface.Width() * 4, QImage::Format_RGB32)
                             .convertToFormat(QImage::Format_ARGB32);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(0, 0, surface.Width(), surface.Height()), image);
  }

 private:
  TPanel& FPanel;
};

}  // namespace

// The widget keeps a reference to the panel it shows; it paints only from the event loop,
// long after both are built.
TPanel::TPanel(TControl* owner)
    : TControl(owner, std::make_unique<TWidgetImpl>(new TPanelWidget(*this))) {}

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
}

void TPanel::Resized() {
  FSurface.SetSize(Width(), Height());
  Invalidate();
}

}  // namespace zelmora
