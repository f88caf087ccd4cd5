// Zelmora - network traffic monitor. Tests of the interval timer in a real event loop: it
// ticks while enabled and only then, and turning it off and on starts a new full countdown.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <vector>

#include "EventLoop.h"
#include "platform/ExtCtrls.h"

namespace zelmora {
namespace {

using test::ServeEventsFor;
using test::ServeEventsUntil;

// A timer whose ticks are noted with their time, in milliseconds since the test began.
class TimerTest : public testing::Test {
 protected:
  TimerTest() {
    Clock.start();
    Timer.OnTimer = [this] { Ticks.push_back(Clock.elapsed()); };
  }

  QElapsedTimer Clock;
  TTimer Timer;
  std::vector<qint64> Ticks;
};

TEST_F(TimerTest, TicksFromTheEventLoopAtItsInterval) {
  Timer.SetInterval(20);
  // Three ticks of 20 ms come long before the limit; at a second apart they would not.
  EXPECT_TRUE(ServeEventsUntil([this] { return Ticks.size() >= 3; }, 2500));
  ASSERT_GE(Ticks.size(), 3u);
  // Not before one interval has passed; later ticks keep their schedule, so one delivered
  // late may be followed by one sooner.
  EXPECT_GE(Ticks[0], 20 - 1);
}

TEST_F(TimerTest, ADisabledTimerDoesNotTickUntilItIsEnabledAgain) {
  Timer.SetInterval(10);
  Timer.SetEnabled(false);
  ServeEventsFor(150);
  EXPECT_TRUE(Ticks.empty()) << "15 intervals while disabled";

  Timer.SetInterval(15);  // a new interval does not start it either
  ServeEventsFor(100);
  EXPECT_TRUE(Ticks.empty());

  Timer.SetEnabled(true);
  EXPECT_TRUE(ServeEventsUntil([this] { return !Ticks.empty(); }));
}

// The sampling tick turns its timer off and on around each capture, so that the next sample
// spans one full interval.
TEST_F(TimerTest, OffAndOnStartsANewFullCountdown) {
  constexpr int kInterval = 400;
  Timer.SetInterval(kInterval);
  ServeEventsFor(250);  // most of the first countdown
  Timer.SetEnabled(false);
  Timer.SetEnabled(true);
  const qint64 restarted = Clock.elapsed();
  Ticks.clear();
  ASSERT_TRUE(ServeEventsUntil([this] { return !Ticks.empty(); }));
  // A timer never fires early; 2 ms for the clocks' rounding. Kept on, it would have ticked
  // about 150 ms after the restart.
  EXPECT_GE(Ticks[0] - restarted, kInterval - 2);
}

}  // namespace
}  // namespace zelmora
