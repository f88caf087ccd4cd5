// Zelmora - network traffic monitor. The interval timer of the toolkit layer.
#pragma once

#include <functional>
#include <memory>

namespace zelmora {

// Calls OnTimer every Interval milliseconds while Enabled, on the event loop's thread and
// through the handler dispatcher. Turning Enabled off and on again starts a new full
// countdown. Needs the application object (any Qt application) to exist.
class TTimer {
 public:
  TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();

  [[nodiscard]] bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  [[nodiscard]] int Interval() const noexcept { return FInterval; }
  void SetInterval(int milliseconds);

  std::function<void()> OnTimer;

  // Runs one tick now, as the event loop would (for tests and tools).
  void Tick();

 private:
  void UpdateTimer();

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  bool FEnabled = true;
  int FInterval = 1000;
};

}  // namespace zelmora
