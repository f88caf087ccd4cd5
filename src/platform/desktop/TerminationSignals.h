// Zelmora - network traffic monitor. SIGTERM, SIGINT and SIGHUP as a request to close the
// window, the way a user's close ends the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zelmora {

// While one of these lives, SIGTERM, SIGINT and SIGHUP no longer end the process at once:
// the signal handler only wakes the event loop (one byte into a pipe), and onRequest then
// runs there as an event, through the handler dispatcher. A desktop session that ends, a
// `kill` and a terminal that closes thus leave the program through its normal exit, which
// saves the window's geometry.
//
// The process still ends for sure: a SIGTERM or SIGINT that comes while the close runs
// (whichever of the three began it) ends it at once, and so does a close that is not over
// within kCloseLimitSeconds of the first signal. A SIGHUP during the close changes nothing:
// logind and a closing terminal send it beside the others. Nor does a SIGTERM or SIGINT
// within kBurstMilliseconds of a SIGHUP that began the close: logind's SIGTERM and SIGHUP,
// sent together, can come as SIGHUP first (see the .cpp). Either way the process ends by
// the signal that was sent, as it would have without this class, so its parent sees that
// the close did not complete. A signal that was ignored when the program started (nohup)
// stays ignored.
//
// One at a time per process: the signal handler knows only one pipe. Needs the application
// object (any Qt application).
class TTerminationSignals {
 public:
  // Long enough for the normal exit (a settings write, the toolkit's shutdown) on a loaded
  // machine, short enough to come before a session manager's or systemd's own kill.
  static constexpr unsigned kCloseLimitSeconds = 5;
  // Signals sent together arrive microseconds apart; no one types or kills that fast by hand,
  // and a loaded machine may put some time between the two handlers.
  static constexpr unsigned kBurstMilliseconds = 250;

  // A monotonic time in nanoseconds, never 0, that the signal handlers read: the function must
  // be async-signal-safe. Tests give one of their own, to place a second signal in time.
  using TClock = std::int64_t (*)() noexcept;
  // CLOCK_MONOTONIC.
  [[nodiscard]] static std::int64_t MonotonicNs() noexcept;

  explicit TTerminationSignals(std::function<void()> onRequest, TClock clock = MonotonicNs);
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;
  // Gives the signals back their earlier handling and stops the close's time limit.
  ~TTerminationSignals();

  // False when the pipe could not be made; the signals then keep their default action.
  [[nodiscard]] bool Active() const noexcept;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zelmora
