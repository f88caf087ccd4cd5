// Zelmora - network traffic monitor. Tests of the handler dispatcher and the timer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/ExtCtrls.h"
#include "platform/SysUtils.h"

namespace zelmora {
namespace {

// Checks that an exception leaving a handler ends as one message in the error handler, and that
// error texts gain a full stop by character order. The fixture collects messages in Shown, which
// tests compare once Dispatch or Tick has returned. Ticks are made by calling Tick directly, so
// nothing waits for the interval.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // The last character decides: '.' itself is not above '.', so "Fertig." stays as it is. 0xE4
  // must compare as 228, above 46; as a signed char it would be -28 and get no stop. The literal
  // is split because \xDF would otherwise take the following 'e' as a hex digit.
  const Case cases[] = {
      {"", ""},
      {"Integer overflow", "Integer overflow."},
      {"Fertig.", "Fertig."},
      {"Value must be greater than 0!", "Value must be greater than 0!"},  // '!' < '.'
      {"Pfad C:/x/", "Pfad C:/x/."},                                       // '/' > '.'
      {"Zeile -", "Zeile -"},                                              // '-' < '.'
      {"Gr\xF6\xDF"
       "e \xE4",
       "Gr\xF6\xDF"
       "e \xE4."},  // 8-bit letters sort high
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    SetErrorHandler([this](const std::string& message) { Shown.push_back(message); });
  }
  // The handler captures this fixture, so it must be gone before Shown is destroyed.
  void TearDown() override { SetErrorHandler(nullptr); }
  std::vector<std::string> Shown;
};

TEST_F(DispatchTest, AnEscapingErrorIsShownOnceAndGoesNoFurther) {
  int after = 0;
  Dispatch([] { throw ERangeError(); });
  // An int carries no message text, so the fixed "Unknown error" is expected.
  Dispatch([] { throw 42; });
  Dispatch([&] { ++after; });
  EXPECT_EQ(Shown, (std::vector<std::string>{"Range check error", "Unknown error"}));
  EXPECT_EQ(after, 1);
}

TEST_F(DispatchTest, TimerTicksGoThroughTheDispatcher) {
  TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] {
    // Counted before the throw, so ticks shows that the handler ran.
    ++ticks;
    throw std::runtime_error("tick failed");
  };
  EXPECT_NO_THROW(timer.Tick());
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(Shown, std::vector<std::string>{"tick failed"});
}

TEST(TTimer, EnabledAndIntervalAsSet) {
  TTimer timer;
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  // Set while disabled; enabling afterwards must keep 250 rather than return to 1000.
  timer.SetInterval(250);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 250);
}

}  // namespace
}  // namespace zelmora
