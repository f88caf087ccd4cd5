// Zelmora - network traffic monitor. Tests of the trend chart's model: construction, the
// property write rules, AddValue with and without AutoScale, and ShadeColor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "trend/QuiloTrend.h"

namespace zelmora {
namespace {

// A chart of the monitor window's size, made in the running program.
class TrendModelTest : public testing::Test {
 protected:
  // The size matters to the property tests as well: a grid step is limited to the width or height
  // the chart has when the step is written.
  TrendModelTest() { Trend.SetBounds(0, 0, 161, 73); }
  // Repaint requests since the last call.
  int Requests() {
    // The difference is taken from a mark that moves on with each call. FSeen starts at 0, so a
    // test's first call also takes in whatever was counted while the fixture was set up; tests
    // call it once beforehand to discard that.
    const int count = Trend.InvalidateCount() - FSeen;
    FSeen = Trend.InvalidateCount();
    return count;
  }
  TQuiloTrend Trend;

 private:
  int FSeen = 0;
};

TEST(TQuiloTrend, MadeInTheRunningProgram) {
  TQuiloTrend trend;
  EXPECT_EQ(trend.About(), nullptr);
  EXPECT_EQ(trend.Divisions(), 20);
  EXPECT_EQ(trend.MinVal(), 0);
  EXPECT_EQ(trend.MaxVal(), 100);
  EXPECT_EQ(trend.Style(), TTrendStyle::tsBar);
  EXPECT_EQ(trend.Options(), TTrendOptions{});
  EXPECT_EQ(trend.GridStyle(), TGridStyle::gsFull);
  EXPECT_EQ(trend.GridXstep(), 10);
  EXPECT_EQ(trend.GridYstep(), 10);
  EXPECT_FALSE(trend.AutoScale());
  EXPECT_EQ(trend.Color(), clRed);
  EXPECT_EQ(trend.ColorBase(), clAqua);
  EXPECT_EQ(trend.BackGroundColor(), clWhite);
  EXPECT_EQ(trend.GridColor(), clSilver);
  EXPECT_EQ(trend.DepthX(), 10);
  EXPECT_EQ(trend.DepthY(), 10);
  for (int i = 0; i < TQuiloTrend::kCapacity; ++i) {
    // ASSERT stops at the first wrong entry instead of reporting up to 200 failures.
    ASSERT_EQ(trend.Values()[static_cast<std::size_t>(i)], 0) << i;
    ASSERT_EQ(trend.Values2()[static_cast<std::size_t>(i)], 0) << i;
  }
}

TEST(TQuiloTrend, MadeInAFormDesignerShowsMadeUpData) {
  TQuiloTrend designer;
  // The owner must be in design mode before the chart is constructed, because the data is already
  // expected right after construction.
  designer.SetDesignMode(true);
  TQuiloTrend trend(&designer);
  EXPECT_EQ(trend.Divisions(), 20);
  int nonZero = 0;
  for (std::size_t i = 0; i < TQuiloTrend::kCapacity; ++i) {
    const int v = trend.Values()[i];
    const int w = trend.Values2()[i];
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 99);
    // The second entry is drawn from below the first. Nothing lies below 0, so a first entry of 0
    // has to come with a second of 0.
    if (v == 0) {
      ASSERT_EQ(w, 0);
    } else {
      ASSERT_GE(w, 0);
      ASSERT_LT(w, v);
    }
    // The comparison adds 1 or 0. If only the 20 drawn entries were filled, the count could not
    // pass 20, so a limit of 50 tells the two cases apart and still leaves room for random zeros.
    nonZero += v != 0;
  }
  EXPECT_GT(nonZero, 50) << "all 100 entries are filled, not just the first 20";
}

TEST_F(TrendModelTest, WriteRulesLimitSilentlyAndRepaintOnlyOnChange) {
  struct Case {
    const char* what;
    std::function<void(TQuiloTrend&)> write;
    std::function<std::int32_t(const TQuiloTrend&)> read;
    std::int32_t stored;
    // Repaints expected from the whole write; a case that makes two effective writes expects 2.
    int requests;
  };
  const auto divisions = [](const TQuiloTrend& t) { return t.Divisions(); };
  const auto minVal = [](const TQuiloTrend& t) { return t.MinVal(); };
  const auto maxVal = [](const TQuiloTrend& t) { return t.MaxVal(); };
  const auto xstep = [](const TQuiloTrend& t) { return t.GridXstep(); };
  const auto ystep = [](const TQuiloTrend& t) { return t.GridYstep(); };
  // Divisions is held to 2..100, MaxVal to at least MinVal + 1 and MinVal to at most MaxVal - 1,
  // with no lower limit. The limit applies at the moment of writing, so order counts: MaxVal 500
  // then MinVal 200 stores 200, but MinVal 200 first meets MaxVal 100 and stays 99 afterwards.
  // Grid steps differ: too large a step is cut to the control's size, while 0 or less is refused,
  // keeping 10 without a repaint. With width 0 the cut still leaves 1.
  const std::vector<Case> cases = {
      {"Divisions 1", [](TQuiloTrend& t) { t.SetDivisions(1); }, divisions, 2, 1},
      {"Divisions 0", [](TQuiloTrend& t) { t.SetDivisions(0); }, divisions, 2, 1},
      {"Divisions -5", [](TQuiloTrend& t) { t.SetDivisions(-5); }, divisions, 2, 1},
      {"Divisions 500", [](TQuiloTrend& t) { t.SetDivisions(500); }, divisions, 100, 1},
      {"Divisions 100", [](TQuiloTrend& t) { t.SetDivisions(100); }, divisions, 100, 1},
      {"Divisions unchanged", [](TQuiloTrend& t) { t.SetDivisions(20); }, divisions, 20, 0},
      {"MaxVal 0", [](TQuiloTrend& t) { t.SetMaxVal(0); }, maxVal, 1, 1},
      {"MaxVal -10", [](TQuiloTrend& t) { t.SetMaxVal(-10); }, maxVal, 1, 1},
      {"MaxVal unchanged", [](TQuiloTrend& t) { t.SetMaxVal(100); }, maxVal, 100, 0},
      {"MinVal 200", [](TQuiloTrend& t) { t.SetMinVal(200); }, minVal, 99, 1},
      {"MinVal -50", [](TQuiloTrend& t) { t.SetMinVal(-50); }, minVal, -50, 1},
      {"MaxVal 500 then MinVal 200", [](TQuiloTrend& t) { t.SetMaxVal(500), t.SetMinVal(200); },
       minVal, 200, 2},
      {"MinVal 200 then MaxVal 500", [](TQuiloTrend& t) { t.SetMinVal(200), t.SetMaxVal(500); },
       minVal, 99, 2},
      {"MinVal at the bottom of the range", [](TQuiloTrend& t) { t.SetMinVal(INT32_MIN); }, minVal,
       INT32_MIN, 1},
      {"GridXstep 1000 on 161 wide", [](TQuiloTrend& t) { t.SetGridXstep(1000); }, xstep, 161, 1},
      {"GridXstep 0", [](TQuiloTrend& t) { t.SetGridXstep(0); }, xstep, 10, 0},
      {"GridXstep -3", [](TQuiloTrend& t) { t.SetGridXstep(-3); }, xstep, 10, 0},
      {"GridYstep 100 on 73 high", [](TQuiloTrend& t) { t.SetGridYstep(100); }, ystep, 73, 1},
      {"GridYstep 24", [](TQuiloTrend& t) { t.SetGridYstep(24); }, ystep, 24, 1},
      {"GridYstep unchanged", [](TQuiloTrend& t) { t.SetGridYstep(10); }, ystep, 10, 0},
      {"a grid step stays when the control shrinks",
       [](TQuiloTrend& t) { t.SetGridXstep(150), t.SetWidth(100); }, xstep, 150, 2},
      {"a grid step on a control of no width is 1",
       [](TQuiloTrend& t) { t.SetWidth(0), t.SetGridXstep(30); }, xstep, 1, 2},
  };
  std::vector<std::string> shown;
  SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
  for (const auto& c : cases) {
    TQuiloTrend trend;
    trend.SetBounds(0, 0, 161, 73);
    // Read after SetBounds, so that sizing the chart does not count towards the case.
    const int before = trend.InvalidateCount();
    c.write(trend);
    EXPECT_EQ(c.read(trend), c.stored) << c.what;
    EXPECT_EQ(trend.InvalidateCount() - before, c.requests) << c.what;
  }
  // The handler refers to the local vector, so it is removed before that vector goes out of scope.
  SetErrorHandler(nullptr);
  EXPECT_TRUE(shown.empty()) << "no message outside a form designer";
}

TEST_F(TrendModelTest, PlainPropertiesRepaintOnlyWhenTheyChange) {
  // Each write repeats the value a new chart already has, so a changed default has to be changed
  // here too.
  const std::vector<std::function<void(TQuiloTrend&)>> sameValue = {
      [](TQuiloTrend& t) { t.SetStyle(TTrendStyle::tsBar); },
      [](TQuiloTrend& t) { t.SetOptions({}); },
      [](TQuiloTrend& t) { t.SetColorBase(clAqua); },
      [](TQuiloTrend& t) { t.SetBackGroundColor(clWhite); },
      [](TQuiloTrend& t) { t.SetGridStyle(TGridStyle::gsFull); },
      [](TQuiloTrend& t) { t.SetGridColor(clSilver); },
      [](TQuiloTrend& t) { t.SetAutoScale(false); },
      [](TQuiloTrend& t) { t.SetMinVal(0); },
      [](TQuiloTrend& t) { t.SetColor(clRed); },
  };
  // Discards the requests from setting up the fixture.
  Requests();
  for (const auto& write : sameValue) write(Trend);
  EXPECT_EQ(Requests(), 0);

  TQuiloTrendAboutBox about;
  Trend.SetAbout(&about);
  EXPECT_EQ(Trend.About(), &about);
  EXPECT_EQ(Requests(), 0) << "About never repaints";

  Trend.SetStyle(TTrendStyle::ts3D);
  Trend.SetOptions({TTrendOption::toTwin});
  Trend.SetColorBase(clNavy);
  Trend.SetBackGroundColor(clBlack);
  Trend.SetGridStyle(TGridStyle::gsYGrid);
  Trend.SetGridColor(clGreen);
  Trend.SetAutoScale(true);
  // Seven writes, each to a value other than the default, give one request each.
  EXPECT_EQ(Requests(), 7);
  EXPECT_EQ(Trend.Options(), TTrendOptions{TTrendOption::toTwin});
  EXPECT_EQ(Trend.Options().Bits(), 2);
}

TEST(TQuiloTrend, ARefusedGridStepIsReportedOnlyInAFormDesigner) {
  TQuiloTrend designer;
  designer.SetDesignMode(true);
  TQuiloTrend trend(&designer);
  trend.SetBounds(0, 0, 161, 73);
  std::vector<std::string> shown;
  SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
  const int before = trend.InvalidateCount();
  trend.SetGridXstep(0);
  trend.SetGridYstep(-1);
  SetErrorHandler(nullptr);
  // One message from each of the two refused writes; the steps stay at 10 and no repaint is
  // requested.
  EXPECT_EQ(shown, (std::vector<std::string>(2, "Value must be greater than 0!")));
  EXPECT_EQ(trend.GridXstep(), 10);
  EXPECT_EQ(trend.GridYstep(), 10);
  EXPECT_EQ(trend.InvalidateCount(), before);
}

// Copies the entries from up to but not including to: 14, 20 gives the six entries 14 to 19.
std::vector<std::int32_t> Entries(const TQuiloTrend& trend, int from, int to) {
  return {trend.Values().begin() + from, trend.Values().begin() + to};
}

TEST_F(TrendModelTest, AddValueScrollsAndLimitsToTheRange) {
  struct Case {
    std::int32_t added, stored;
  };
  const Case cases[] = {{150, 100}, {-5, 0}, {100, 100}, {42, 42}, {0, 0}, {INT32_MIN, 0}};
  for (const auto& c : cases) {
    // Drops earlier requests so that the check below counts this one AddValue alone.
    Requests();
    Trend.AddValue(c.added);
    // The newest value goes to index Divisions - 1, which is 19 for the default 20.
    EXPECT_EQ(Trend.Values()[19], c.stored) << c.added;
    EXPECT_EQ(Requests(), 1);
  }
  // Six values were added, so the first, 150 stored as 100, has scrolled from index 19 to 14.
  EXPECT_EQ(Entries(Trend, 14, 20), (std::vector<std::int32_t>{100, 0, 100, 42, 0, 0}));
  EXPECT_EQ(Entries(Trend, 20, 100), std::vector<std::int32_t>(80, 0)) << "no entry beyond";

  Trend.SetMinVal(-50);
  Trend.AddValue(-80);
  EXPECT_EQ(Trend.Values()[19], -50);
}

TEST_F(TrendModelTest, EntriesBeyondDivisionsAreKeptForLater) {
  Trend.SetDivisions(30);
  Trend.AddValue(7);
  EXPECT_EQ(Entries(Trend, 20, 30), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));

  Trend.SetDivisions(50);
  for (int v = 1; v <= 50; ++v) Trend.AddValue(v);  // entry k holds k + 1
  Trend.SetDivisions(20);
  // With 20 divisions only entries 0 to 19 scroll: 99 lands on 19, then 98 pushes it to 18.
  // Entries 20 and 21 keep their 21 and 22 from the longer run.
  Trend.AddValue(99);
  Trend.AddValue(98);
  Trend.SetDivisions(50);
  EXPECT_EQ(Entries(Trend, 18, 22), (std::vector<std::int32_t>{99, 98, 21, 22}));
  EXPECT_EQ(Trend.Values()[49], 50);
}

TEST_F(TrendModelTest, AutoScaleFollowsTheLargestEntryOfBothSeries) {
  Trend.SetAutoScale(true);
  Trend.AddValue(0);
  EXPECT_EQ(Trend.MaxVal(), 1) << "all entries 0: MaxVal may not fall to MinVal";
  EXPECT_EQ(Trend.Values()[19], 0);

  Trend.AddValue(40);
  // A MaxVal written by hand lasts only until the next AddValue, which sets it back to the largest
  // entry, 40, and not to the 30 just added.
  Trend.SetMaxVal(100);
  Trend.AddValue(30);
  EXPECT_EQ(Trend.MaxVal(), 40);
  Trend.AddValue(500);
  EXPECT_EQ(Trend.MaxVal(), 500);
  // The range must grow before the new value is limited; otherwise 500 would be stored as the old
  // maximum, 40.
  EXPECT_EQ(Trend.Values()[19], 500);

  // The dropped entry no longer counts: after 20 more zeros only 0 remains.
  for (int i = 0; i < 20; ++i) Trend.AddValue(0);
  EXPECT_EQ(Trend.MaxVal(), 1);
}

TEST_F(TrendModelTest, AutoScaleCountsEntriesThatAreNotDrawn) {
  Trend.SetDivisions(50);
  for (int i = 0; i < 19; ++i) Trend.AddValue(0);
  Trend.AddValue(80);                              // index 49
  for (int i = 0; i < 19; ++i) Trend.AddValue(0);  // 80 now at index 30
  ASSERT_EQ(Trend.Values()[30], 80);
  // Shrinking leaves the 80 at index 30, outside the drawn entries and outside the part that
  // scrolls. AutoScale comes on only now, with MaxVal still 100, so the 80 below can only come
  // from that hidden entry.
  Trend.SetDivisions(20);
  Trend.SetAutoScale(true);
  Trend.AddValue(5);
  EXPECT_EQ(Trend.MaxVal(), 80);
}

// Three values leave the other entries at 0, and 0 is then the largest. It lies above MinVal + 1 =
// -49, so the lower limit of MaxVal plays no part.
TEST_F(TrendModelTest, AutoScaleWithOnlyNegativeValuesHoldsMaxValAtZero) {
  Trend.SetMinVal(-50);
  Trend.SetAutoScale(true);
  for (const int v : {-10, -20, -45}) {
    Trend.AddValue(v);
    EXPECT_EQ(Trend.MaxVal(), 0) << v;
  }
}

TEST(TQuiloTrend, ShadeColorMovesEachChannelWithinItsRange) {
  struct Case {
    TColor color;
    std::int32_t offset;
    TColor shaded;
  };
  // The offset is added to each of the three channels separately and the result is held to 0..255,
  // with no carry into the next channel. For clGreen, 0x80 is 128: 128 - 60 = 68 = 0x44 and 128 +
  // 60 = 188 = 0xBC, while the zero channels stay 0 or become 60 = 0x3C. The top byte is dropped:
  // 0xFF00000F with +60 gives 15 + 60 = 75 = 0x4B in the lowest channel and 0x3C in the other two.
  const Case cases[] = {
      {clGreen, -60, 0x004400},   {clGreen, 60, 0x3CBC3C},  {clWhite, 60, clWhite},
      {clBlack, -60, clBlack},    {clWhite, -60, 0xC3C3C3}, {0xFF00000F, -60, clBlack},
      {0xFF00000F, 60, 0x3C3C4B}, {0x123456, 0, 0x123456},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TQuiloTrend::ShadeColor(c.color, c.offset), c.shaded)
        << std::hex << c.color << " " << std::dec << c.offset;
  }
}

}  // namespace
}  // namespace zelmora
