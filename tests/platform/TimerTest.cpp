// Zelmora - network traffic monitor. Tests of the interval timer in a real event loop: it
// ticks while enabled and only then, turning it off and on starts a new full countdown, and a
// timer that follows another ticks in the other's wake-up while that one ticks.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <string>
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

// A display timer that follows the sampling timer, both of one interval: their ticks as a
// sequence of 'L' (the leader's) and 'F' (the follower's), each with its time.
class FollowTest : public testing::Test {
 protected:
  static constexpr int kInterval = 200;

  FollowTest() {
    Clock.start();
    Leader.SetInterval(kInterval);
    Follower.SetInterval(kInterval);
    Leader.OnTimer = [this] { Note('L'); };
    Follower.OnTimer = [this] { Note('F'); };
    Follower.Follow(&Leader);
  }

  void Note(char which) {
    Order += which;
    Times.push_back(Clock.elapsed());
  }
  [[nodiscard]] std::size_t Count(char which) const {
    return static_cast<std::size_t>(std::count(Order.begin(), Order.end(), which));
  }

  QElapsedTimer Clock;
  TTimer Leader;
  TTimer Follower;
  std::string Order;
  std::vector<qint64> Times;
};

TEST_F(FollowTest, TheFollowerTicksRightAfterEachOfTheLeadersTicks) {
  ASSERT_TRUE(ServeEventsUntil([this] { return Count('L') >= 4; }));
  // Each leader's tick brings one of the follower's, in the same wake-up; the follower's own
  // countdown, an interval and a half, never runs out while the leader ticks.
  for (std::size_t k = 0; k < Order.size(); ++k) {
    if (Order[k] == 'F') {
      EXPECT_TRUE(k > 0 && Order[k - 1] == 'L') << Order;
    }
  }
  EXPECT_GE(Count('F') + 1, Count('L')) << Order;
  // Ticks run by hand are the timer's own: tests tick each timer for itself.
  const std::size_t before = Count('F');
  Leader.Tick();
  EXPECT_EQ(Count('F'), before);
}

TEST_F(FollowTest, WithoutTheLeaderTheFollowerTicksByItselfUntilTheLeaderIsBack) {
  ASSERT_TRUE(ServeEventsUntil([this] { return Count('F') >= 2; }));
  Leader.SetEnabled(false);  // as after a failed sample
  const qint64 lastJoint = Times.back();
  const std::size_t joint = Order.size();
  ASSERT_TRUE(ServeEventsUntil([&] { return Order.size() >= joint + 3; }));
  EXPECT_EQ(Order.substr(joint), "FFF");
  // It waited an interval and a half for the leader, then ticked at its own interval; a
  // timer never fires early (2 ms for the clocks' rounding).
  EXPECT_GE(Times[joint] - lastJoint, kInterval + kInterval / 2 - 2);
  EXPECT_GE(Times[joint + 1] - Times[joint], kInterval - 2);

  Leader.SetEnabled(true);
  const std::size_t alone = Order.size();
  const std::size_t leaderTicks = Count('L');
  ASSERT_TRUE(ServeEventsUntil([&] { return Count('L') >= leaderTicks + 2; }));
  // Back with the leader: from its second tick on, the follower comes right after it (the
  // first may find the follower's own tick too recent).
  const std::size_t second = Order.find('L', Order.find('L', alone) + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(Order.substr(second, 2), "LF") << Order;
}

}  // namespace
}  // namespace zelmora
