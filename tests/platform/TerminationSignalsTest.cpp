// Zelmora - network traffic monitor. Tests of termination signals as a request to close, and
// of the application's close on such a request or on the session manager's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Forms.h"
#include "platform/desktop/TerminationSignals.h"

namespace zelmora {
namespace {

struct TSignalCase {
  int Signal;
  const char* Name;
};
constexpr TSignalCase kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// Serves the event loop until done() holds, for at most 5 s; returns what done() says then.
bool ServeEventsUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// The death tests start the test program afresh for each case: a forked copy of a process
// with Qt's threads must not touch Qt.
class TerminationSignalsTest : public testing::Test {
 protected:
  TerminationSignalsTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~TerminationSignalsTest() override { SetErrorHandler(nullptr); }
};

TEST_F(TerminationSignalsTest, EachSignalAsksOnceForTheCloseAsAnEventOfTheLoop) {
  for (const TSignalCase& c : kSignals) {
    SCOPED_TRACE(c.Name);
    int requests = 0;
    const TTerminationSignals signals([&requests] { ++requests; });
    ASSERT_TRUE(signals.Active());
    ASSERT_EQ(::raise(c.Signal), 0);  // the handler has run when raise returns
    EXPECT_EQ(requests, 0) << "the request ran inside the signal handler";
    EXPECT_TRUE(ServeEventsUntil([&requests] { return requests > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1);
  }
}

TEST_F(TerminationSignalsTest, AnErrorOfTheRequestGoesToTheErrorBox) {
  std::vector<std::string> shown;
  SetErrorHandler([&shown](const std::string& message) { shown.push_back(message); });
  const TTerminationSignals signals([] { throw std::runtime_error("Fenster klemmt"); });
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(ServeEventsUntil([&shown] { return !shown.empty(); }));
  EXPECT_EQ(shown, std::vector<std::string>{"Fenster klemmt"});
}

// The time the signal handlers read in the death tests below: what the test sets, so that a
// second signal comes exactly as long after the first as the case says, on a machine of any
// speed. Not 0, which the handlers take for "not yet known".
std::atomic<std::int64_t> FakeNow{1'000'000'000};
std::int64_t FakeClock() noexcept { return FakeNow.load(); }

// The clock the program runs with is CLOCK_MONOTONIC in nanoseconds: the one that
// std::chrono::steady_clock reads on Linux.
TEST_F(TerminationSignalsTest, TheProgramsClockIsTheMonotonicOneInNanoseconds) {
  const auto ns = [](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  };
  const std::int64_t before = ns(std::chrono::steady_clock::now());
  const std::int64_t now = TTerminationSignals::MonotonicNs();
  const std::int64_t after = ns(std::chrono::steady_clock::now());
  EXPECT_NE(now, 0);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// Every pair of first and second signal. A SIGTERM or SIGINT while a close runs ends the
// process at once, by that signal, whichever of the three began the close. A SIGHUP never
// does: systemd-logind ends a session with SIGTERM followed at once by SIGHUP, and a closing
// terminal sends SIGHUP next to others, so a SIGHUP second leaves the close running, with its
// time limit. Nor does a SIGTERM or SIGINT within kBurstMilliseconds of the SIGHUP that began
// the close: that is how logind's pair arrives when both were pending, lowest number first;
// one that comes later does end it.
TEST_F(TerminationSignalsTest, ASecondTermOrIntEndsTheProcessAtOnceAndASecondHupDoesNot) {
  using std::chrono::nanoseconds;
  struct Case {
    const TSignalCase& First;
    const TSignalCase& Second;
    nanoseconds After;  // the second's time after the first's
    bool Ends;
  };
  const nanoseconds burst = std::chrono::milliseconds(TTerminationSignals::kBurstMilliseconds);
  std::vector<Case> cases;
  for (const TSignalCase& first : kSignals) {
    for (const TSignalCase& second : kSignals) {
      const bool afterHup = first.Signal == SIGHUP && second.Signal != SIGHUP;
      cases.push_back({first, second, nanoseconds(0), second.Signal != SIGHUP && !afterHup});
      if (afterHup) {
        cases.push_back({first, second, burst - nanoseconds(1), false});
        cases.push_back({first, second, burst, true});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First.Name << " then " << c.Second.Name << " "
                                    << c.After.count() << " ns later");
    const std::function<bool(int)> expected =
        c.Ends ? std::function<bool(int)>(testing::KilledBySignal(c.Second.Signal))
               : std::function<bool(int)>(testing::ExitedWithCode(0));
    // Exit code 0: the close and its time limit are still running after the second signal.
    EXPECT_EXIT(
        {
          const TTerminationSignals signals([] {}, FakeClock);
          ::raise(c.First.Signal);  // asks for the close; nothing serves the event loop here
          FakeNow += c.After.count();
          ::raise(c.Second.Signal);
          const unsigned left = ::alarm(0);
          std::_Exit(left >= 1 && left <= TTerminationSignals::kCloseLimitSeconds ? 0 : 3);
        },
        expected, "");
  }
  // A SIGHUP second takes nothing away: a SIGINT after it still ends the process.
  EXPECT_EXIT(
      {
        const TTerminationSignals signals([] {});
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        ::raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST_F(TerminationSignalsTest, ACloseThatOutlastsItsTimeLimitEndsByTheFirstSignal) {
  {
    const TTerminationSignals signals([] {});
    EXPECT_EQ(::alarm(0), 0u) << "a time limit before any signal";
    ASSERT_EQ(::raise(SIGHUP), 0);
    const unsigned left = ::alarm(0);  // stops it, too
    EXPECT_GE(left, 1u);
    EXPECT_LE(left, TTerminationSignals::kCloseLimitSeconds);
  }
  // SIGALRM is what the time limit delivers when it runs out.
  EXPECT_EXIT(
      {
        const TTerminationSignals signals([] {});
        ::raise(SIGHUP);
        ::raise(SIGALRM);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGHUP), "");
  {
    const TTerminationSignals signals([] {});
    ASSERT_EQ(::raise(SIGTERM), 0);
  }
  EXPECT_EQ(::alarm(0), 0u) << "the time limit outlived the handlers";
}

TEST_F(TerminationSignalsTest, ASignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        const TTerminationSignals signals([] {});
        ::raise(SIGHUP);   // neither a request nor the first signal of a close
        ::raise(SIGTERM);  // so this one is the first, and the process goes on
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

volatile std::sig_atomic_t EarlierHandlerRan = 0;
void EarlierHandler(int) { EarlierHandlerRan = 1; }

TEST_F(TerminationSignalsTest, TheEarlierHandlingComesBackAndOnlyOneMayLive) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) {
    SCOPED_TRACE(signal);
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    ::sigemptyset(&earlier.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(signal, &earlier, &before), 0);
    {
      const TTerminationSignals signals([] {});
      EXPECT_THROW(TTerminationSignals([] {}), std::logic_error);
    }
    EarlierHandlerRan = 0;
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_EQ(EarlierHandlerRan, 1);
    ASSERT_EQ(::sigaction(signal, &before, nullptr), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The application's close

// A main form under the application object, with a bound on Run: should nothing end the
// event loop, a timer does after 5 s and the test fails.
class ApplicationCloseTest : public testing::Test {
 protected:
  ApplicationCloseTest() {
    Application.CreateForm(Form);
    Form->OnDestroy = [this] { ++Destroyed; };
  }
  ~ApplicationCloseTest() override { Application.DestroyForms(); }

  // Runs the event loop as the main sequence does; true when something other than the
  // bound ended it.
  bool RunBounded() {
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&timedOut] {
      timedOut = true;
      QCoreApplication::quit();
    });
    bound.start(5000);
    Application.Run();
    return !timedOut;
  }

  TForm* Form = nullptr;
  int Destroyed = 0;
};

TEST_F(ApplicationCloseTest, ASignalOrTheSessionsEndClosesTheMainFormAndEndsRun) {
  const std::pair<const char*, std::function<void()>> requests[] = {
      {"SIGTERM", [] { ::raise(SIGTERM); }},
      {"SIGHUP", [] { ::raise(SIGHUP); }},
      // The session manager's request to end reaches a Qt program as the application's Quit
      // event, sent while the event loop runs (Qt drops one that comes before).
      {"session end",
       [] {
         QTimer::singleShot(0, qApp,
                            [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
       }},
  };
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    const TTerminationSignals signals([] { Application.CloseMainForm(); });
    request();  // a signal before Run: as early as one can come once the window exists
    EXPECT_TRUE(RunBounded()) << "the event loop went on";
    EXPECT_FALSE(Form->Showing()) << "the main form was not closed";
  }
  EXPECT_EQ(Destroyed, 0);
  Application.DestroyForms();  // the normal exit, which saves the geometry
  EXPECT_EQ(Destroyed, 1);
}

}  // namespace
}  // namespace zelmora
