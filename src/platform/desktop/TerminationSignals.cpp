// Zelmora - network traffic monitor. SIGTERM, SIGINT and SIGHUP as a request to close: a
// self-pipe that a QSocketNotifier serves, and alarm() as the close's time limit.
#include "platform/desktop/TerminationSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

constexpr std::array kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// All that the signal handlers share with the program. A handler may run on any thread
// (Qt has several) and may touch nothing but lock-free atomics and async-signal-safe calls.
struct TShared {
  std::atomic<bool> InUse{false};
  std::atomic<int> WakeFd{-1};           // the pipe's write end while the handlers are installed
  std::atomic<int> FirstSignal{0};       // the signal that asked for the close; 0 before one did
  std::atomic<std::int64_t> FirstAt{0};  // when it came (by Clock, ns); 0: not yet known
  std::atomic<TTerminationSignals::TClock> Clock{TTerminationSignals::MonotonicNs};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<TTerminationSignals::TClock>::is_always_lock_free);
TShared Shared;

// Ends the process by the signal's default action, the way it would have ended without our
// handler: the parent sees which signal it was. raise() alone would wait while the signal is
// blocked, as it is inside its own handler.
[[noreturn]] void EndBySignal(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // a signal whose default action is not to end: the shell's code
}

// Whether a SIGTERM or SIGINT that comes while a close runs was sent together with the SIGHUP
// that began it. systemd-logind sends SIGTERM and then SIGHUP at once; when both are pending
// before the process takes either, the kernel hands out the lower number first, so they come
// as SIGHUP, then SIGTERM, microseconds apart. FirstAt still 0: the first signal's handler is
// running on another thread at this moment.
bool SameBurstAsTheFirst(int first, std::int64_t now) noexcept {
  if (first != SIGHUP) return false;
  const std::int64_t at = Shared.FirstAt.load();
  return at == 0 || now - at < std::int64_t{TTerminationSignals::kBurstMilliseconds} * 1'000'000;
}

void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  const std::int64_t now = Shared.Clock.load()();
  int first = 0;
  if (!Shared.FirstSignal.compare_exchange_strong(first, signal)) {
    // A close runs already. A SIGHUP never cuts it short: systemd-logind ends a session with
    // SIGTERM followed at once by SIGHUP, and a terminal that closes sends SIGHUP beside
    // others. A SIGTERM or SIGINT is someone who wants the process gone now, unless it came
    // with the SIGHUP that began the close.
    if (signal != SIGHUP && !SameBurstAsTheFirst(first, now)) EndBySignal(signal);
    errno = savedErrno;
    return;
  }
  Shared.FirstAt.store(now);
  // From now on the close has its time limit, also when the event loop never serves the pipe.
  ::alarm(TTerminationSignals::kCloseLimitSeconds);
  const int fd = Shared.WakeFd.load();
  const char wake = 1;
  if (fd >= 0) {
    const ssize_t written = ::write(fd, &wake, 1);
    (void)written;  // a full pipe has a wake-up in it already
  }
  errno = savedErrno;
}

void OnCloseLimit(int) {
  const int first = Shared.FirstSignal.load();
  if (first != 0) EndBySignal(first);
}

struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  // No handler of ours interrupts another on the same thread: the first signal's alarm()
  // and write() are done before a second one can end the process.
  for (const int signal : kTerminationSignals) ::sigaddset(&action.sa_mask, signal);
  ::sigaddset(&action.sa_mask, SIGALRM);
  action.sa_flags = SA_RESTART;  // Qt's threads need not expect EINTR from our signals
  return action;
}

}  // namespace

// clock_gettime is async-signal-safe.
std::int64_t TTerminationSignals::MonotonicNs() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct TTerminationSignals::TImpl {
  std::function<void()> OnRequest;
  TFd ReadEnd;
  TFd WriteEnd;
  std::unique_ptr<QSocketNotifier> Notifier;
  // The handling each signal had before, given back at the end; nullopt: left as it was.
  std::array<std::optional<struct sigaction>, kTerminationSignals.size()> Previous;
  std::optional<struct sigaction> PreviousAlarm;

  void Install();
  void Uninstall() noexcept;
  void Serve();
};

void TTerminationSignals::TImpl::Install() {
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    struct sigaction previous {};
    ::sigaction(kTerminationSignals[i], nullptr, &previous);
    // Ignored when we started (nohup, or a background job of a shell without job control):
    // whoever started us wants it so.
    if (previous.sa_handler == SIG_IGN) continue;
    const struct sigaction action = ActionOf(OnTerminationSignal);
    if (::sigaction(kTerminationSignals[i], &action, &previous) == 0) Previous[i] = previous;
  }
  struct sigaction previous {};
  const struct sigaction action = ActionOf(OnCloseLimit);
  if (::sigaction(SIGALRM, &action, &previous) == 0) PreviousAlarm = previous;
}

void TTerminationSignals::TImpl::Uninstall() noexcept {
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    if (Previous[i]) ::sigaction(kTerminationSignals[i], &*Previous[i], nullptr);
  }
  // The close is over, or never began: its time limit goes with the handlers.
  if (Shared.FirstSignal.load() != 0) ::alarm(0);
  if (PreviousAlarm) ::sigaction(SIGALRM, &*PreviousAlarm, nullptr);
  Shared.WakeFd.store(-1);
  Shared.FirstSignal.store(0);
  Shared.FirstAt.store(0);
}

void TTerminationSignals::TImpl::Serve() {
  char bytes[16];
  while (::read(ReadEnd.Get(), bytes, sizeof(bytes)) > 0) {
  }
  Dispatch([this] {
    if (OnRequest) OnRequest();
  });
}

TTerminationSignals::TTerminationSignals(std::function<void()> onRequest, TClock clock)
    : FImpl(std::make_unique<TImpl>()) {
  if (Shared.InUse.exchange(true)) {
    throw std::logic_error("TTerminationSignals: only one at a time");
  }
  FImpl->OnRequest = std::move(onRequest);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // not Active: default actions
  FImpl->ReadEnd = TFd(ends[0]);
  FImpl->WriteEnd = TFd(ends[1]);
  FImpl->Notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  QObject::connect(FImpl->Notifier.get(), &QSocketNotifier::activated, FImpl->Notifier.get(),
                   [impl = FImpl.get()] { impl->Serve(); });
  Shared.FirstSignal.store(0);
  Shared.FirstAt.store(0);
  Shared.Clock.store(clock != nullptr ? clock : MonotonicNs);
  Shared.WakeFd.store(ends[1]);
  FImpl->Install();
}

TTerminationSignals::~TTerminationSignals() {
  FImpl->Uninstall();
  FImpl->Notifier.reset();  // before the descriptor it watches closes
  Shared.InUse.store(false);
}

bool TTerminationSignals::Active() const noexcept { return FImpl->Notifier != nullptr; }

}  // namespace zelmora
