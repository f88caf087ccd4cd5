// Zelmora - network traffic monitor. Tests of what the trend chart tells a screen reader:
// its newest value, the range it draws and the caption of its scale label.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/StdCtrls.h"
#include "trend/QuiloTrend.h"

namespace zelmora {
namespace {

TEST(TQuiloTrendDescription, NamesTheNewestValueTheRangeAndTheScale) {
  TQuiloTrend trend;
  EXPECT_EQ(trend.AccessibleDescription(), "Latest value 0, range 0 to 100");
  struct Step {
    std::function<void()> change;
    const char* description;
  };
  TLabel scale;
  scale.SetCaption("64Kbps");
  const Step steps[] = {
      {[&] { trend.AddValue(23); }, "Latest value 23, range 0 to 100"},
      {[&] { trend.AddValue(140); }, "Latest value 100, range 0 to 100"},  // limited, as drawn
      {[&] { trend.SetScaleLabel(&scale); }, "Latest value 100, range 0 to 100, scale 64Kbps"},
      {[&] { scale.SetCaption("1,5Mbps"); }, "Latest value 100, range 0 to 100, scale 1,5Mbps"},
      {[&] { trend.SetMinVal(-20); }, "Latest value 100, range -20 to 100, scale 1,5Mbps"},
      {[&] { trend.SetMaxVal(50); }, "Latest value 100, range -20 to 50, scale 1,5Mbps"},
      {[&] { trend.AddValue(-7); }, "Latest value -7, range -20 to 50, scale 1,5Mbps"},
      // More entries: the newest is the last of them, 0 until a value arrives there.
      {[&] { trend.SetDivisions(30); }, "Latest value 0, range -20 to 50, scale 1,5Mbps"},
      {[&] { trend.AddValue(9); }, "Latest value 9, range -20 to 50, scale 1,5Mbps"},
      {[&] { trend.SetScaleLabel(nullptr); }, "Latest value 9, range -20 to 50"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(trend.AccessibleDescription(), step.description);
  }
}

}  // namespace
}  // namespace zelmora
