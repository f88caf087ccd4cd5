// Zelmora - network traffic monitor. Pixel tests of the trend chart's drawing, on a chart of
// the monitor window's size (161 x 73) unless a case says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/SysUtils.h"
#include "trend/QuiloTrend.h"

namespace zelmora {
namespace {

using TRun = std::pair<int, int>;  // first and last pixel of a run

class TrendPaintTest : public testing::Test {
 protected:
  // twin: the first entries of the second series, for a chart made in a form designer, the
  // only maker of second-series data (the rest are 0); none: a chart of the running program.
  explicit TrendPaintTest(const std::optional<std::vector<std::int32_t>>& twin = std::nullopt)
      : FChart(MakeChart(twin)), Trend(*FChart) {
    Size(161, 73);
  }
  void Size(int width, int height) { Trend.SetBounds(0, 0, width, height); }
  TColor At(int x, int y) { return Trend.Canvas().Pixel(x, y); }
  void Fill(std::int32_t value) {
    for (int i = 0; i < TQuiloTrend::kCapacity; ++i) Trend.AddValue(value);
  }
  // Sets the entries 0 .. Divisions - 1 to values (oldest first).
  void Show(const std::vector<std::int32_t>& values) {
    Trend.SetDivisions(static_cast<std::int32_t>(values.size()));
    for (const std::int32_t v : values) Trend.AddValue(v);
  }
  // Rows of column x that have the colour, top to bottom.
  std::vector<int> RowsOf(int x, TColor color) {
    std::vector<int> rows;
    for (int y = 0; y < Trend.Height(); ++y) {
      if (At(x, y) == color) rows.push_back(y);
    }
    return rows;
  }
  std::vector<int> ColumnsOf(int y, TColor color) {
    std::vector<int> columns;
    for (int x = 0; x < Trend.Width(); ++x) {
      if (At(x, y) == color) columns.push_back(x);
    }
    return columns;
  }
  // Runs of the colour in row y, left to right.
  std::vector<TRun> RunsOf(int y, TColor color) {
    std::vector<TRun> runs;
    for (int x = 0; x < Trend.Width(); ++x) {
      if (At(x, y) != color) continue;
      if (!runs.empty() && runs.back().second == x - 1) {
        runs.back().second = x;
      } else {
        runs.emplace_back(x, x);
      }
    }
    return runs;
  }
  // The first and last of the pixels or runs found; none found gives a zero value, which no
  // check expects, rather than a read past the end.
  template <class T>
  static T First(const std::vector<T>& found) {
    return found.empty() ? T{} : found.front();
  }
  template <class T>
  static T Last(const std::vector<T>& found) {
    return found.empty() ? T{} : found.back();
  }
  static std::vector<int> Range(int from, int to, int by = 1) {
    std::vector<int> values;
    for (int v = from; by > 0 ? v <= to : v >= to; v += by) values.push_back(v);
    return values;
  }

 private:
  std::unique_ptr<TQuiloTrend> MakeChart(const std::optional<std::vector<std::int32_t>>& twin) {
    if (!twin) return std::make_unique<TQuiloTrend>();
    // The designer's made-up data asks for each first entry (below 100), then its second
    // (below the first): 99 each time, then the scripted second entry.
    FDesigner.SetDesignMode(true);
    std::size_t draws = 0;
    SetRandomSourceForTesting([&](std::int32_t) {
      const std::size_t i = draws++ / 2;
      return draws % 2 == 1 ? 99 : i < twin->size() ? (*twin)[i] : 0;
    });
    auto chart = std::make_unique<TQuiloTrend>(&FDesigner);
    SetRandomSourceForTesting(nullptr);
    return chart;
  }

  TQuiloTrend FDesigner;
  std::unique_ptr<TQuiloTrend> FChart;

 protected:
  TQuiloTrend& Trend;
};

// With every value at MinVal a bar chart draws nothing, which leaves the grid alone.
TEST_F(TrendPaintTest, TheFullGridCountsFromTheRightAndFromTheBottom) {
  Trend.Paint();
  EXPECT_EQ(ColumnsOf(0, clSilver), Range(1, 151, 10));
  EXPECT_EQ(RowsOf(1, clSilver), Range(0, 71)) << "a vertical line leaves out the last row";
  EXPECT_EQ(RowsOf(0, clSilver), (std::vector<int>{7, 15, 22, 29, 37, 44, 51, 58, 66}));
  EXPECT_EQ(ColumnsOf(66, clSilver), Range(0, 159)) << "a horizontal line leaves out column 160";
  EXPECT_EQ(At(160, 72), clWhite);
}

TEST_F(TrendPaintTest, HorizontalGridRows) {
  struct Case {
    const char* what;
    int height;
    std::int32_t minVal, maxVal, ystep;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"the monitor window's grid", 73, 0, 100, 24, {3, 20, 38, 55}},
      {"yscale just below 0.71", 71, 0, 100, 10, {7, 14, 21, 28, 36, 43, 50, 57, 64}},
      {"yscale 0.75, halves to even", 75, 0, 100, 2, {}},
      {"a range around zero", 73, -50, 50, 25, {18, 37, 55}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Size(161, c.height);
    Trend.SetGridStyle(TGridStyle::gsYGrid);
    Trend.SetMaxVal(c.maxVal);
    Trend.SetMinVal(c.minVal);
    Trend.SetGridYstep(c.ystep);
    Trend.SetStyle(TTrendStyle::tsLine);
    Trend.SetColor(clWhite);  // the series out of sight
    Trend.Paint();
    if (c.ystep == 2) {
      const std::vector<int> rows = RowsOf(0, clSilver);
      ASSERT_GE(rows.size(), 4u);
      EXPECT_EQ(std::vector<int>(rows.end() - 4, rows.end()), (std::vector<int>{69, 71, 72, 73}));
    } else {
      EXPECT_EQ(RowsOf(0, clSilver), c.rows);
    }
    EXPECT_TRUE(ColumnsOf(0, clSilver).empty()) << "no vertical lines";
  }
}

// A line's row depends only on t = (value - MinVal) * 100 div R, so a range of millions of
// grid values still draws no more than 100 rows; they must be the rows that every multiple of
// the step gives, which the test works out one multiple at a time.
TEST_F(TrendPaintTest, WideRangesGiveTheRowsOfEveryMultipleOfTheStep) {
  struct Case {
    int height;
    std::int32_t minVal, maxVal, ystep;
  };
  const Case cases[] = {
      {73, 0, 20'000'000, 1},
      {73, -1'234'567, 19'000'000, 7},
      {60, 5, 21'000'000, 1000},
      {100, 0, 1000, 3},
      {73, 0, 1000, 10},  // each multiple alone in its percent
      {73, -7, 993, 10},
      {75, -50, 50, 25},
      {73, 2'000'000'000, 2'000'000'999, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minVal) + ".." + std::to_string(c.maxVal) + " step " +
                 std::to_string(c.ystep));
    Size(161, c.height);
    Trend.SetGridStyle(TGridStyle::gsYGrid);
    Trend.SetMaxVal(c.maxVal);
    Trend.SetMinVal(c.minVal);
    Trend.SetGridYstep(c.ystep);
    Trend.SetStyle(TTrendStyle::tsLine);
    Trend.SetColor(clWhite);  // the series out of sight
    Fill(c.minVal);
    Trend.Paint();
    const std::int64_t range = std::int64_t{c.maxVal} - c.minVal;
    const long double yscale = static_cast<double>(c.height) / 100;
    std::set<std::int64_t> percents;  // t of every multiple
    std::int64_t first = std::int64_t{c.minVal} + 1;
    while (first % c.ystep != 0) ++first;
    for (std::int64_t v = first; v < c.maxVal; v += c.ystep)
      percents.insert((v - c.minVal) * 100 / range);
    std::set<int> expected;
    for (const std::int64_t t : percents) {
      const int y =
          c.height - static_cast<int>(std::nearbyint(static_cast<long double>(t) * yscale));
      if (y < c.height) expected.insert(y);
    }
    EXPECT_EQ(RowsOf(0, clSilver), std::vector<int>(expected.begin(), expected.end()));
  }
}

// (value - MinVal) * 100 leaves 32 bits for the top grid lines of a range above 21474836:
// the paint ends with the chart's overflow error and the canvas keeps its picture.
TEST_F(TrendPaintTest, AGridRangeWhoseArithmeticLeaves32BitsRaises) {
  Trend.Paint();
  Trend.SetGridStyle(TGridStyle::gsYGrid);
  Trend.SetGridYstep(73);
  Trend.SetMaxVal(21'474'900);
  EXPECT_THROW(Trend.Paint(), EIntOverflow);
  EXPECT_EQ(At(0, 7), clSilver) << "the last picture stays";
}

TEST_F(TrendPaintTest, NoVerticalLineWhenTheStepIsWiderThanTheChart) {
  Trend.SetGridStyle(TGridStyle::gsXGrid);
  Trend.SetGridXstep(161);
  Trend.Paint();
  EXPECT_TRUE(ColumnsOf(0, clSilver).empty());
  EXPECT_TRUE(RowsOf(0, clSilver).empty());
}

TEST_F(TrendPaintTest, BarsShareAColumnWhereTheRoundingFalls) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  Fill(100);
  Trend.Paint();
  // Left and right outline of each bar in row 40: black where an edge is, red inside.
  const std::vector<TRun> edges = {{3, 10}, {11, 18}, {18, 25}, {26, 33}, {150, 157}};
  for (const auto& [left, right] : edges) {
    EXPECT_EQ(At(left, 40), clBlack) << left;
    EXPECT_EQ(At(right, 40), clBlack) << right;
    EXPECT_EQ(At(left + 1, 40), clRed) << left;
  }
  EXPECT_EQ(At(2, 40), clWhite);
  EXPECT_EQ(At(158, 40), clWhite);
  EXPECT_EQ(RowsOf(5, clBlack), (std::vector<int>{3, 69}));
  EXPECT_EQ(RowsOf(5, clRed), Range(4, 68));
}

TEST_F(TrendPaintTest, BarHeightsWithAndWithoutNumbers) {
  struct Case {
    const char* what;
    std::int32_t value;
    bool numbers;
    int top;  // first row of the bar's outline; 0 for no bar
  };
  const Case cases[] = {
      {"100", 100, false, 3},
      {"100 with numbers", 100, true, 11},
      {"50", 50, false, 37},
      {"MinVal", 0, false, 0},
  };
  // The red inside lies one row below the outline's top and above its bottom (row 69); the
  // number above the bar is black on white and does not touch it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Trend.SetGridStyle(TGridStyle::gsNone);
    Trend.SetOptions(c.numbers ? TTrendOptions{TTrendOption::toValues} : TTrendOptions{});
    Fill(c.value);
    Trend.Paint();
    if (c.top == 0) {
      EXPECT_TRUE(RowsOf(3, clBlack).empty()) << "not even an outline";
      EXPECT_TRUE(RowsOf(5, clRed).empty());
    } else {
      EXPECT_EQ(RowsOf(5, clRed), Range(c.top + 1, 68));
      EXPECT_EQ(At(5, c.top), clBlack);
    }
  }
}

TEST_F(TrendPaintTest, NumbersStandOnTheirBars) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  Trend.SetOptions({TTrendOption::toValues});
  Trend.SetColor(clGreen);
  Fill(0);
  Trend.Paint();
  // The "0" of the first bar: its cell ends on row 69 and starts at 3 + 8 div 2 minus half
  // the text's width.
  const int width = Trend.Canvas().TextWidth("0");
  const int left = 3 + 4 - width / 2;
  int glyph = 0;
  for (int y = 0; y < 73; ++y) {
    for (int x = 0; x < 11; ++x) {
      if (At(x, y) == clWhite) continue;
      ++glyph;
      EXPECT_GE(y, 62) << x;
      EXPECT_LE(y, 69) << x;
      EXPECT_GE(x, left) << y;
      EXPECT_LT(x, left + width) << y;
    }
  }
  EXPECT_GT(glyph, 0);
}

TEST_F(TrendPaintTest, BarOutlinesTakeTheGridsPen) {
  Fill(50);
  Trend.Paint();
  EXPECT_EQ(At(3, 50), clSilver);
  Trend.SetGridStyle(TGridStyle::gsNone);
  Trend.Paint();
  EXPECT_EQ(At(3, 50), clBlack);
}

TEST_F(TrendPaintTest, LineAndFilledPlaceTheirPointsDifferently) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  std::vector<std::int32_t> spike(20, 0);
  spike[6] = 100;
  Show(spike);
  Trend.SetStyle(TTrendStyle::tsLine);
  Trend.Paint();
  EXPECT_EQ(ColumnsOf(3, clRed), std::vector<int>{54});
  EXPECT_EQ(At(7, 70), clRed) << "the first point at 3 + 8 div 2";
  EXPECT_EQ(Last(ColumnsOf(70, clRed)), 153) << "the last point (154) is left out";

  Trend.SetStyle(TTrendStyle::tsFilled);
  Trend.Paint();
  EXPECT_EQ(ColumnsOf(3, clRed), (std::vector<int>{53, 54}));
  EXPECT_EQ(RunsOf(70, clRed), (std::vector<TRun>{{7, 154}}));
}

TEST_F(TrendPaintTest, ValuesBelowMinValTruncateTowardZero) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  Trend.SetStyle(TTrendStyle::tsLine);
  Trend.SetMinVal(-2);
  for (int i = 0; i < 10; ++i) Trend.AddValue(-1);
  for (int i = 0; i < 10; ++i) Trend.AddValue(-2);
  Trend.SetMinVal(0);  // the stored entries stay below it
  Trend.Paint();
  // Entries 0..9 hold -1 (level 0, row 70), entries 10..19 hold -2 (level -1, row 71).
  EXPECT_EQ(At(10, 70), clRed);
  EXPECT_EQ(At(140, 71), clRed);
  EXPECT_EQ(At(140, 70), clWhite);
}

TEST_F(TrendPaintTest, ScatterMarkersAreSquaresOfAtLeastTwoPixels) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  Trend.SetStyle(TTrendStyle::tsScatter);
  Trend.Paint();
  EXPECT_EQ(RowsOf(6, clRed), Range(66, 69));
  EXPECT_EQ(First(RunsOf(67, clRed)), TRun(5, 8));
  Fill(100);
  Trend.Paint();
  EXPECT_EQ(RowsOf(6, clRed), Range(3, 6));
  Trend.SetDivisions(100);  // step 1.55: r rounds to 0, raised to 1
  Fill(0);
  Trend.Paint();
  EXPECT_EQ(RowsOf(4, clRed), Range(68, 69));
}

TEST_F(TrendPaintTest, ThreeDColumnsJoinAtTheirRoundedEdges) {
  struct Case {
    std::int32_t divisions;
    // The tall columns' front faces in row 20: from the left edge up to the column before
    // the right edge, where the column's own side face begins.
    std::vector<TRun> fronts;
  };
  const Case cases[] = {
      {20, {{10, 17}, {25, 31}, {39, 45}}},           // edges 3, 10, 18, 25, 32, 39, 46, 54
      {23, {{9, 15}, {22, 27}, {35, 40}, {47, 52}}},  // edges 3, 9, 16, 22, 28, 35, 41, 47, 53
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.divisions);
    std::vector<std::int32_t> values;
    for (int i = 0; i < c.divisions; ++i) values.push_back(i % 2 == 1 ? 100 : 50);
    Show(values);
    Trend.SetGridStyle(TGridStyle::gsNone);
    Trend.SetStyle(TTrendStyle::ts3D);
    Trend.Paint();
    const std::vector<TRun> runs = RunsOf(20, clRed);
    ASSERT_GE(runs.size(), c.fronts.size());
    EXPECT_EQ(std::vector<TRun>(runs.begin(), runs.begin() + static_cast<long>(c.fronts.size())),
              c.fronts);
  }
}

TEST_F(TrendPaintTest, ThreeDFacesForFullAndEmptyColumns) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  Trend.SetStyle(TTrendStyle::ts3D);
  const TColor side = TQuiloTrend::ShadeColor(clRed, -60);
  const TColor top = TQuiloTrend::ShadeColor(clRed, 60);
  Fill(100);
  Trend.Paint();
  // The front face spans rows 13..70; the top face, drawn last, takes its top row.
  EXPECT_EQ(RowsOf(5, clRed), Range(14, 70));
  EXPECT_EQ(At(5, 13), top);
  // Each front face ends where the next begins; the last ends at 148, under its side face.
  EXPECT_EQ(RunsOf(40, clRed), (std::vector<TRun>{{3, 147}}));
  EXPECT_EQ(RunsOf(40, side), (std::vector<TRun>{{148, 158}}));
  EXPECT_EQ(First(RowsOf(155, top)), 3);

  // An empty column's front face is a line on row 70, and its top face (rows 60..70) lies
  // over it.
  Fill(0);
  Trend.Paint();
  EXPECT_TRUE(RowsOf(5, clRed).empty());
  EXPECT_EQ(RowsOf(8, top), Range(65, 70));
  EXPECT_EQ(At(5, 59), clWhite);
}

// The second series, in the three styles that draw it: four divisions whose first series is
// set by AddValue and whose second comes from the form designer's made-up data.
class TwinPaintTest : public TrendPaintTest {
 protected:
  TwinPaintTest() : TrendPaintTest(std::vector<std::int32_t>{50, 40, 60, 90}) {
    Trend.SetGridStyle(TGridStyle::gsNone);
    Show({20, 80, 0, 90});
  }
  // The pixels that a number of the chart's font covers, written at (x, y) on the
  // background as the chart writes it; compared with the chart's own pixels there.
  ::testing::AssertionResult NumberAt(int x, int y, const std::string& text) {
    TBitmap cell;
    cell.SetHeight(8);
    cell.SetWidth(Trend.Canvas().TextWidth(text));
    cell.Canvas().Font = Trend.Canvas().Font;
    cell.Canvas().Brush.SetColor(clWhite);
    cell.Canvas().TextOut(0, 0, text);
    for (int dy = 0; dy < cell.Height(); ++dy) {
      for (int dx = 0; dx < cell.Width(); ++dx) {
        if (At(x + dx, y + dy) != cell.Canvas().Pixel(dx, dy)) {
          return ::testing::AssertionFailure()
                 << "\"" << text << "\" differs at " << x + dx << "," << y + dy;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(TwinPaintTest, TheDesignersSecondSeriesIsTheScriptedOne) {
  EXPECT_EQ(std::vector<std::int32_t>(Trend.Values2().begin(), Trend.Values2().begin() + 5),
            (std::vector<std::int32_t>{50, 40, 60, 90, 0}));
}

// Points at x = 22, 61, 100 (138 is the left-out end), on row 70 - value * 67 div 100.
TEST_F(TwinPaintTest, LineDrawsTheSecondSeriesInColorBaseOverTheFirst) {
  Trend.SetStyle(TTrendStyle::tsLine);
  Trend.SetOptions({TTrendOption::toTwin});
  Trend.Paint();
  const std::pair<TPoint, TColor> points[] = {
      {{22, 57}, clRed},  {{61, 17}, clRed},   {{100, 70}, clRed},   {{22, 37}, clAqua},
      {{61, 44}, clAqua}, {{100, 30}, clAqua}, {{138, 10}, clWhite},
  };
  for (const auto& [p, color] : points) EXPECT_EQ(At(p.X, p.Y), color) << p.X << "," << p.Y;
  Trend.SetOptions({});
  Trend.Paint();
  EXPECT_EQ(At(22, 37), clWhite) << "only with toTwin";
  EXPECT_EQ(At(22, 57), clRed);
}

// Squares of 2r = 20 pixels at x = 23, 62, 100 and 139 (columns x - 10 .. x + 9, rows
// 63 - cy .. 82 - cy with cy = value * 47 div 100 + 13); the second is drawn over the first.
TEST_F(TwinPaintTest, ScatterDrawsASecondMarkerInColorBaseOverTheFirst) {
  Trend.SetStyle(TTrendStyle::tsScatter);
  Trend.SetOptions({TTrendOption::toTwin});
  Trend.Paint();
  struct Case {
    int x;
    std::vector<int> first, second;
  };
  const Case cases[] = {
      {20, Range(47, 60), Range(27, 46)},  // first 41..60, partly covered
      {60, Range(13, 31), Range(32, 51)},  // first 13..32, partly covered
      {100, Range(50, 69), Range(22, 41)},
      {139, {}, Range(8, 27)},  // equal values: the second covers the first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowsOf(c.x, clRed), c.first) << c.x;
    EXPECT_EQ(RowsOf(c.x, clAqua), c.second) << c.x;
  }
  Trend.SetOptions({});
  Trend.Paint();
  EXPECT_EQ(RowsOf(20, clRed), Range(41, 60));
  EXPECT_TRUE(RowsOf(20, clAqua).empty()) << "only with toTwin";
}

// Columns 3..39, 39..76, 76..112 and 112..148 (step 36.25) span from one series' level to
// the other's (value * 57 div 100 + 3), in Color; the top face covers the front's top row.
// Their numbers show the distance between the two.
TEST_F(TwinPaintTest, ThreeDColumnsSpanBetweenBothSeries) {
  Trend.SetStyle(TTrendStyle::ts3D);
  Trend.SetOptions({TTrendOption::toTwin});
  Trend.Paint();
  struct Case {
    int x;
    std::vector<int> front;
  };
  const Case cases[] = {
      {25, Range(43, 59)},  // first below the second
      {60, Range(26, 48)},  // first above the second
      {95, Range(37, 70)},  // first at MinVal
      {130, {}},            // equal: a front face of one row, under the top face
  };
  for (const auto& c : cases) EXPECT_EQ(RowsOf(c.x, clRed), c.front) << c.x;

  Trend.SetOptions({TTrendOption::toTwin, TTrendOption::toValues});
  Trend.Paint();
  // Centred on xl + Round(step) div 2, the cell ending on the row above the column.
  const auto left = [this](int xl, const std::string& text) {
    return xl + 18 - Trend.Canvas().TextWidth(text) / 2;
  };
  EXPECT_TRUE(NumberAt(left(3, "30"), 73 - 31 - 8, "30"));
  EXPECT_TRUE(NumberAt(left(39, "40"), 73 - 48 - 8, "40"));

  Trend.SetOptions({});
  Trend.Paint();
  EXPECT_EQ(RowsOf(25, clRed), Range(60, 70)) << "without toTwin from row 70 up";
}

// Options that a style ignores leave its picture as it is, pixel for pixel.
TEST_F(TrendPaintTest, OptionsOnlyActWhereTheyBelong) {
  struct Case {
    TTrendStyle style;
    TTrendOptions options;
  };
  const Case cases[] = {
      {TTrendStyle::tsLine, {TTrendOption::toValues}},
      {TTrendStyle::tsScatter, {TTrendOption::toValues}},
      {TTrendStyle::tsFilled, {TTrendOption::toValues}},
      {TTrendStyle::tsBar, {TTrendOption::toTwin}},
      {TTrendStyle::tsFilled, {TTrendOption::toTwin}},
  };
  const auto picture = [this] {
    Trend.Paint();
    const TPixelSurface& surface = Trend.Canvas().Surface();
    return std::vector<std::uint32_t>(surface.Bits(), surface.Bits() + 161 * 73);
  };
  Show({5, 60, 35, 90, 20, 70, 45, 100, 0, 55});
  for (const auto& c : cases) {
    Trend.SetStyle(c.style);
    Trend.SetOptions({});
    const auto plain = picture();
    Trend.SetOptions(c.options);
    EXPECT_EQ(picture(), plain) << static_cast<int>(c.style);
  }
}

TEST_F(TrendPaintTest, TwoDivisionsDrawOneSegmentOrTwoMarks) {
  Trend.SetGridStyle(TGridStyle::gsNone);
  Show({100, 100});  // step 77.5
  Trend.SetStyle(TTrendStyle::tsLine);
  Trend.Paint();
  EXPECT_EQ(RunsOf(3, clRed), (std::vector<TRun>{{42, 119}}));  // 3 + 78 div 2 to Round(119.5) - 1
  Trend.SetStyle(TTrendStyle::tsFilled);
  Trend.Paint();
  EXPECT_EQ(RunsOf(40, clRed), (std::vector<TRun>{{42, 120}}));  // one piece
  Trend.SetStyle(TTrendStyle::tsBar);
  Trend.Paint();
  // Bars 3..79 and 80..157 (Round(80.5) = 80, Round(157.5) = 158), red inside the outline.
  EXPECT_EQ(RunsOf(40, clRed), (std::vector<TRun>{{4, 78}, {81, 156}}));
}

TEST(TrendPaint, AnOverflowEndsThePaintAndLeavesTheScreenAsItWas) {
  struct Case {
    const char* what;
    std::int32_t minVal, maxVal, value;
  };
  const Case cases[] = {
      {"the range itself", INT32_MIN, 100, 0},
      {"a value times the height", 0, 100'000'000, 100'000'000},
  };
  const auto picture = [](TQuiloTrend& trend) {
    const TPixelSurface& surface = trend.Canvas().Surface();
    return std::vector<std::uint32_t>(surface.Bits(), surface.Bits() + 161 * 73);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQuiloTrend trend;
    trend.SetBounds(0, 0, 161, 73);
    trend.Paint();
    const std::vector<std::uint32_t> good = picture(trend);
    ASSERT_EQ(trend.Canvas().Pixel(80, 1), clWhite) << "a picture to keep";
    trend.SetBackGroundColor(clNavy);
    trend.SetMaxVal(c.maxVal);
    trend.SetMinVal(c.minVal);
    trend.AddValue(c.value);
    EXPECT_THROW(trend.Paint(), EIntOverflow);
    EXPECT_TRUE(picture(trend) == good) << "the last good picture stays";
    std::vector<std::string> shown;
    SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
    trend.PaintHandler();
    SetErrorHandler(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"Integer overflow"});
    EXPECT_TRUE(picture(trend) == good) << "the last good picture stays";
  }
}

}  // namespace
}  // namespace zelmora
