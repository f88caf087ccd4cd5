// Zelmora - network traffic monitor. The interval timer over QTimer.
#include "platform/ExtCtrls.h"

#include <QTimer>

#include "platform/Dispatch.h"

namespace zelmora {

struct TTimer::TImpl {
  QTimer Timer;
};

TTimer::TTimer() : FImpl(std::make_unique<TImpl>()) {
  // A coarse timer lets the system batch our once-a-second wake-ups with others'.
  FImpl->Timer.setTimerType(Qt::CoarseTimer);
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
  Dispatch([this] {
    if (OnTimer) OnTimer();
  });
}

void TTimer::UpdateTimer() {
  FImpl->Timer.stop();
  if (FEnabled && FInterval > 0) FImpl->Timer.start(FInterval);
}

}  // namespace zelmora
