// Zelmora - network traffic monitor. Tests of the raster canvas: the pixel rules of every shape,
// clipping of far-away coordinates, text cells, copies, colours and PNG output.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Graphics.h"

namespace zelmora {
namespace {

constexpr TColor kPen = clRed;
constexpr TColor kBrush = clNavy;

// A small bitmap with a red pen and a navy brush; Picture() shows it as text, one line per row:
// '.' black (the fresh bitmap), 'P' pen, 'B' brush, '?' anything else.
class CanvasTest : public testing::Test {
 protected:
  void SetUp() override { Resize(12, 8); }
  void Resize(int width, int height) {
    Bitmap.SetHeight(height);
    Bitmap.SetWidth(width);
    Canvas().Pen.Color = kPen;
    Canvas().Brush.SetColor(kBrush);
  }
  TCanvas& Canvas() { return Bitmap.Canvas(); }

  std::string Picture() const {
    std::string text;
    for (int y = 0; y < Bitmap.Height(); ++y) {
      for (int x = 0; x < Bitmap.Width(); ++x) {
        const TColor c = Bitmap.Canvas().Pixel(x, y);
        text += c == clBlack ? '.' : c == kPen ? 'P' : c == kBrush ? 'B' : '?';
      }
      text += '\n';
    }
    return text;
  }

  std::set<std::pair<int, int>> PixelsOf(TColor color) const {
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < Bitmap.Height(); ++y) {
      for (int x = 0; x < Bitmap.Width(); ++x) {
        if (Bitmap.Canvas().Pixel(x, y) == color) pixels.insert({x, y});
      }
    }
    return pixels;
  }

  TBitmap Bitmap;
};

TEST_F(CanvasTest, SurfaceIsBlackWhenNewOrResizedAndStoresQtsChannelOrder) {
  EXPECT_EQ(PixelsOf(clBlack).size(), 12u * 8u);
  Canvas().Brush.SetColor(clRed);
  Canvas().FillRect({0, 0, 12, 8});
  // Qt's RGB32 keeps red in bits 16-23; TColor keeps it in the low byte.
  EXPECT_EQ(Bitmap.Canvas().Surface().Bits()[0], 0x00FF0000u);
  EXPECT_EQ(Canvas().Pixel(0, 0), clRed);
  Bitmap.SetWidth(5);
  EXPECT_EQ(Picture(), ".....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n");
  EXPECT_EQ(Canvas().Pixel(-1, 0), clBlack);
  EXPECT_EQ(Canvas().Pixel(5, 0), clBlack);
  Bitmap.SetWidth(-3);
  EXPECT_EQ(Bitmap.Width(), 0);
  EXPECT_EQ(Bitmap.Height(), 8);
}

TEST_F(CanvasTest, FillRectCoversLeftToRightMinusOneAndTopToBottomMinusOne) {
  struct Case {
    TRect rect;
    const char* picture;
  };
  const Case cases[] = {
      {{2, 1, 5, 3},
       "............\n..BBB.......\n..BBB.......\n............\n"
       "............\n............\n............\n............\n"},
      {{5, 1, 2, 3}, ""},  // inverted: nothing
      {{2, 2, 2, 6}, ""},  // empty
      {{-3, -3, 2, 1},
       "BB..........\n............\n............\n............\n"
       "............\n............\n............\n............\n"},
      {{10, 6, 40, 40},
       "............\n............\n............\n............\n"
       "............\n............\n..........BB\n..........BB\n"},
  };
  const std::string blank = Picture();
  for (const auto& c : cases) {
    Resize(12, 8);
    Canvas().FillRect(c.rect);
    EXPECT_EQ(Picture(), *c.picture ? c.picture : blank)
        << c.rect.Left << "," << c.rect.Top << "," << c.rect.Right << "," << c.rect.Bottom;
  }
}

// The pixels a line should set: one per step along the longer axis, the start included and
// the end left out, each the nearest pixel to the exact line, an exact half going to the
// smaller coordinate.
std::set<std::pair<int, int>> ExpectedLine(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> pixels;
  const int dx = x1 - x0;
  const int dy = y1 - y0;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  for (int i = 0; i < steps; ++i) {
    const double x = x0 + static_cast<double>(dx) * i / steps;
    const double y = y0 + static_cast<double>(dy) * i / steps;
    pixels.insert({static_cast<int>(std::ceil(x - 0.5)), static_cast<int>(std::ceil(y - 0.5))});
  }
  return pixels;
}

TEST_F(CanvasTest, LinesSetTheNearestPixelPerStepAndLeaveOutTheirEnd) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {
      {1, 2, 9, 2},  {9, 2, 1, 2},  {3, 0, 3, 7},  {3, 7, 3, 0},  // horizontal, vertical
      {0, 0, 7, 7},  {7, 7, 0, 0},  {0, 7, 7, 0},  {7, 0, 0, 7},  // diagonals
      {0, 0, 11, 4}, {11, 4, 0, 0}, {0, 6, 11, 1},                // shallow
      {2, 7, 5, 0},  {5, 0, 2, 7},  {9, 0, 7, 7},                 // steep
      {0, 0, 6, 3},  {6, 3, 0, 0},  {1, 0, 2, 4},  {2, 4, 1, 0},  // exact halves
      {4, 4, 4, 4},                                               // no length: nothing
  };
  for (const auto& c : cases) {
    Resize(12, 8);
    Canvas().MoveTo(c.x0, c.y0);
    Canvas().LineTo(c.x1, c.y1);
    const auto set = PixelsOf(kPen);
    EXPECT_EQ(set, ExpectedLine(c.x0, c.y0, c.x1, c.y1))
        << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    EXPECT_EQ(set.size(),
              static_cast<std::size_t>(std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0))));
    EXPECT_EQ(set.count({c.x1, c.y1}), 0u);
    EXPECT_EQ(Canvas().PenPos(), (TPoint{c.x1, c.y1}));
  }
}

TEST_F(CanvasTest, ALineAndItsReverseShareAllButTheirEnds) {
  // Halves round toward the smaller coordinate whichever way the line runs.
  Canvas().MoveTo(0, 0);
  Canvas().LineTo(6, 3);
  EXPECT_EQ(Picture(),
            "PP..........\n..PP........\n....PP......\n............\n"
            "............\n............\n............\n............\n");
  Resize(12, 8);
  Canvas().MoveTo(6, 3);
  Canvas().LineTo(0, 0);
  EXPECT_EQ(Picture(),
            ".P..........\n..PP........\n....PP......\n......P.....\n"
            "............\n............\n............\n............\n");
}

TEST_F(CanvasTest, PolylineSetsEveryPointButTheLastAndKeepsThePenPosition) {
  Canvas().MoveTo(7, 7);
  const TPoint points[] = {{1, 1}, {5, 1}, {5, 4}, {2, 4}};
  Canvas().Polyline(points);
  EXPECT_EQ(Picture(),
            "............\n.PPPPP......\n.....P......\n.....P......\n"
            "...PPP......\n............\n............\n............\n");
  EXPECT_EQ(Canvas().PenPos(), (TPoint{7, 7}));

  Resize(12, 8);
  const TPoint one[] = {{3, 3}};
  Canvas().Polyline(one);
  Canvas().Polyline({});
  EXPECT_TRUE(PixelsOf(kPen).empty());
}

TEST_F(CanvasTest, RectangleHasAPenRingAroundTheBrushOverMinToMaxMinusOne) {
  struct Case {
    int x1, y1, x2, y2;
    bool clearBrush;
    const char* picture;
  };
  const char* ring =
      "............\n.PPPPP......\n.PBBBP......\n.PBBBP......\n"
      ".PPPPP......\n............\n............\n............\n";
  const Case cases[] = {
      {1, 1, 6, 5, false, ring},
      {6, 5, 1, 1, false, ring},  // corners in any order
      {1, 5, 6, 1, false, ring},
      {1, 1, 6, 5, true,
       "............\n.PPPPP......\n.P...P......\n.P...P......\n"
       ".PPPPP......\n............\n............\n............\n"},
      {2, 2, 3, 6, false,
       "............\n............\n..P.........\n..P.........\n"
       "..P.........\n..P.........\n............\n............\n"},
      {2, 2, 4, 4, false,
       "............\n............\n..PP........\n..PP........\n"
       "............\n............\n............\n............\n"},
      {2, 2, 2, 6, false, nullptr},  // no width: nothing at all
      {2, 4, 9, 4, false, nullptr},  // no height
  };
  const std::string blank = Picture();
  for (const auto& c : cases) {
    Resize(12, 8);
    if (c.clearBrush) Canvas().Brush.SetStyle(TBrushStyle::bsClear);
    Canvas().Rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Picture(), c.picture ? c.picture : blank)
        << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

// Whether the lattice point (x, y) lies inside or on a convex polygon (which may be flat).
bool InClosedConvex(const std::vector<TPoint>& polygon, int x, int y) {
  const auto [minX, maxX] = std::minmax_element(polygon.begin(), polygon.end(),
                                                [](TPoint a, TPoint b) { return a.X < b.X; });
  const auto [minY, maxY] = std::minmax_element(polygon.begin(), polygon.end(),
                                                [](TPoint a, TPoint b) { return a.Y < b.Y; });
  if (x < minX->X || x > maxX->X || y < minY->Y || y > maxY->Y) return false;
  bool anyPositive = false;
  bool anyNegative = false;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const TPoint a = polygon[i];
    const TPoint b = polygon[(i + 1) % polygon.size()];
    const long long cross = static_cast<long long>(b.X - a.X) * (y - a.Y) -
                            static_cast<long long>(b.Y - a.Y) * (x - a.X);
    anyPositive = anyPositive || cross > 0;
    anyNegative = anyNegative || cross < 0;
  }
  return !(anyPositive && anyNegative);
}

TEST_F(CanvasTest, PolygonInOneColourIsTheShapeWithItsWholeBoundary) {
  // The chart's columns and their side and top faces: straight and 45-degree edges, whose
  // boundary pixels lie exactly on the outline.
  const int h = 30;
  const std::vector<std::vector<TPoint>> shapes = {
      {{3, h - 3}, {10, h - 3}, {10, h - 20}, {3, h - 20}},     // front face
      {{10, h - 3}, {20, h - 13}, {20, h - 30}, {10, h - 20}},  // side face
      {{10, h - 20}, {20, h - 30}, {13, h - 30}, {3, h - 20}},  // top face
      {{3, h - 20}, {3, h - 20}, {10, h - 20}, {10, h - 20}},   // flat front face
      {{10, h - 3}, {20, h - 13}, {20, h - 13}, {10, h - 3}},   // flat side face
      {{2, 2}, {8, 2}, {8, 8}},                                 // triangle
      {{3, h - 20}, {10, h - 20}, {10, h - 3}, {3, h - 3}},     // other winding
  };
  for (const auto& shape : shapes) {
    Resize(24, h);
    Canvas().Pen.Color = kBrush;
    Canvas().Polygon(shape);
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 24; ++x) {
        if (InClosedConvex(shape, x, y)) expected.insert({x, y});
      }
    }
    EXPECT_EQ(PixelsOf(kBrush), expected) << "first point " << shape[0].X << "," << shape[0].Y;
  }
}

TEST_F(CanvasTest, PolygonWithASlantedEdgeIsSolidUpToThePenLine) {
  // A piece of the chart's filled band: bottom, right side, a shallow slanted top and left side.
  // Every column runs solid from the pen's pixel on the top edge down to the bottom edge.
  const TPoint piece[] = {{1, 7}, {9, 7}, {9, 2}, {1, 5}};
  Canvas().Pen.Color = kBrush;
  Canvas().Polygon(piece);
  for (int x = 0; x < 12; ++x) {
    int top = 8;  // nothing in this column
    if (x >= 1 && x <= 9) {
      // The top edge from (9, 2) to (1, 5), as the pen rounds it.
      top = static_cast<int>(std::ceil(2 + 3.0 * (9 - x) / 8 - 0.5));
    }
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(Canvas().Pixel(x, y), y >= top ? kBrush : clBlack) << x << "," << y;
    }
  }
}

TEST_F(CanvasTest, PolygonFillsItsInsideWithTheBrushAndDrawsEveryEdgeWithThePen) {
  const TPoint square[] = {{1, 1}, {6, 1}, {6, 5}, {1, 5}};
  Canvas().Polygon(square);
  EXPECT_EQ(Picture(),
            "............\n.PPPPPP.....\n.PBBBBP.....\n.PBBBBP.....\n"
            ".PBBBBP.....\n.PPPPPP.....\n............\n............\n");
}

TEST_F(CanvasTest, PolygonWithoutAreaIsItsPenLineWithBothEnds) {
  const TPoint flat[] = {{2, 3}, {5, 3}, {9, 3}};
  Canvas().Polygon(flat);
  EXPECT_EQ(Picture(),
            "............\n............\n............\n..PPPPPPPP..\n"
            "............\n............\n............\n............\n");
  Resize(12, 8);
  const TPoint slanted[] = {{1, 6}, {6, 1}};
  Canvas().Polygon(slanted);
  EXPECT_EQ(PixelsOf(kPen),
            (std::set<std::pair<int, int>>{{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}}));
  EXPECT_TRUE(PixelsOf(kBrush).empty());
}

TEST_F(CanvasTest, PolygonFillsByTheAlternateRule) {
  // A five-pointed star drawn in one stroke: its centre is enclosed twice, so the alternate
  // rule leaves it empty while the points are filled.
  Resize(50, 50);
  const TPoint star[] = {{25, 5}, {37, 41}, {6, 19}, {44, 19}, {13, 41}};
  Canvas().Polygon(star);
  EXPECT_EQ(Canvas().Pixel(25, 27), clBlack);  // centre
  EXPECT_EQ(Canvas().Pixel(25, 12), kBrush);   // top point
  EXPECT_EQ(Canvas().Pixel(12, 20), kBrush);   // left point
  EXPECT_EQ(Canvas().Pixel(34, 36), kBrush);   // lower right point
  for (const TPoint& p : star) EXPECT_EQ(Canvas().Pixel(p.X, p.Y), kPen) << p.X << "," << p.Y;
  EXPECT_EQ(Canvas().Pixel(25, 4), clBlack);

  // A bow tie: both triangles filled, nothing between their tips.
  Resize(12, 8);
  const TPoint bowTie[] = {{1, 1}, {9, 7}, {9, 1}, {1, 7}};
  Canvas().Polygon(bowTie);
  EXPECT_EQ(Canvas().Pixel(2, 4), kBrush);
  EXPECT_EQ(Canvas().Pixel(8, 4), kBrush);
  EXPECT_EQ(Canvas().Pixel(5, 2), clBlack);
  EXPECT_EQ(Canvas().Pixel(5, 6), clBlack);
}

TEST_F(CanvasTest, ShapesFarOutsideAreCutAtTheEdgesOfTheSurface) {
  constexpr int kMin = INT_MIN;
  constexpr int kMax = INT_MAX;
  struct Case {
    const char* what;
    std::function<void(TCanvas&)> draw;
    const char* picture;
  };
  const char* allBrush =
      "BBBBBBBBBBBB\nBBBBBBBBBBBB\nBBBBBBBBBBBB\nBBBBBBBBBBBB\n"
      "BBBBBBBBBBBB\nBBBBBBBBBBBB\nBBBBBBBBBBBB\nBBBBBBBBBBBB\n";
  const char* nothing =
      "............\n............\n............\n............\n"
      "............\n............\n............\n............\n";
  const Case cases[] = {
      {"fill everything",
       [](TCanvas& c) {
         c.FillRect({kMin, kMin, kMax, kMax});
       },
       allBrush},
      {"fill a corner",
       [](TCanvas& c) {
         c.FillRect({kMin, 5, 3, kMax});
       },
       "............\n............\n............\n............\n"
       "............\nBBB.........\nBBB.........\nBBB.........\n"},
      {"horizontal line",
       [](TCanvas& c) {
         const TPoint p[] = {{kMin, 3}, {kMax, 3}};
         c.Polyline(p);
       },
       "............\n............\n............\nPPPPPPPPPPPP\n"
       "............\n............\n............\n............\n"},
      {"vertical line upward",
       [](TCanvas& c) {
         c.MoveTo(5, kMax);
         c.LineTo(5, kMin);
       },
       ".....P......\n.....P......\n.....P......\n.....P......\n"
       ".....P......\n.....P......\n.....P......\n.....P......\n"},
      {"diagonal across the whole range",
       [](TCanvas& c) {
         c.MoveTo(kMin, kMin);
         c.LineTo(kMax, kMax);
       },
       "P...........\n.P..........\n..P.........\n...P........\n"
       "....P.......\n.....P......\n......P.....\n.......P....\n"},
      {"half slope through the origin",
       [](TCanvas& c) {
         const TPoint p[] = {{-2'000'000'000, -1'000'000'000}, {2'000'000'000, 1'000'000'000}};
         c.Polyline(p);
       },
       "PP..........\n..PP........\n....PP......\n......PP....\n"
       "........PP..\n..........PP\n............\n............\n"},
      {"line that passes by",
       [](TCanvas& c) {
         c.MoveTo(kMin, 20);
         c.LineTo(kMax, 30);
       },
       nothing},
      {"rectangle around everything", [](TCanvas& c) { c.Rectangle(kMin, kMin, kMax, kMax); },
       allBrush},
      {"rectangle from inside to far away", [](TCanvas& c) { c.Rectangle(kMax, kMax, 2, 1); },
       "............\n..PPPPPPPPPP\n..PBBBBBBBBB\n..PBBBBBBBBB\n"
       "..PBBBBBBBBB\n..PBBBBBBBBB\n..PBBBBBBBBB\n..PBBBBBBBBB\n"},
      {"triangle over the whole range",
       [](TCanvas& c) {
         const TPoint p[] = {{kMin, kMin}, {kMax, kMax}, {kMin, kMax}};
         c.Polygon(p);
       },
       "P...........\nBP..........\nBBP.........\nBBBP........\n"
       "BBBBP.......\nBBBBBP......\nBBBBBBP.....\nBBBBBBBP....\n"},
      {"polygon wholly outside",
       [](TCanvas& c) {
         const TPoint p[] = {{-100, -100}, {kMin, -50}, {-50, kMin}};
         c.Polygon(p);
       },
       nothing},
      {"text far away",
       [](TCanvas& c) {
         c.TextOut(kMax - 1, kMax - 1, "100");
         c.TextOut(kMin, kMin, "100");
         c.TextOut(kMin, 0, "100");
       },
       nothing},
  };
  for (const auto& c : cases) {
    Resize(12, 8);
    c.draw(Canvas());
    EXPECT_EQ(Picture(), c.picture) << c.what;
  }
}

TEST_F(CanvasTest, CopyRectCopiesPixelsAsFarAsBothSurfacesReach) {
  TBitmap source;
  source.SetHeight(4);
  source.SetWidth(4);
  source.Canvas().Brush.SetColor(kBrush);
  source.Canvas().FillRect({0, 0, 4, 4});
  source.Canvas().Brush.SetColor(kPen);
  source.Canvas().FillRect({0, 0, 2, 2});

  Canvas().CopyMode = TCopyMode::cmSrcCopy;
  Canvas().CopyRect({1, 1, 5, 5}, source.Canvas(), {0, 0, 4, 4});
  Canvas().CopyRect({10, 6, 14, 10}, source.Canvas(), {0, 0, 4, 4});  // cut at the right and bottom
  Canvas().CopyRect({6, 0, 9, 3}, source.Canvas(), {2, -1, 5, 2});    // partly outside the source
  EXPECT_EQ(Picture(),
            "............\n.PPBB.BB....\n.PPBB.BB....\n.BBBB.......\n"
            ".BBBB.......\n............\n..........PP\n..........PP\n");

  // Within one surface: a copy one row down reads every row before it is overwritten.
  Canvas().CopyRect({1, 2, 5, 6}, Canvas(), {1, 1, 5, 5});
  EXPECT_EQ(Picture(),
            "............\n.PPBB.BB....\n.PPBB.BB....\n.PPBB.......\n"
            ".BBBB.......\n.BBBB.......\n..........PP\n..........PP\n");
}

TEST_F(CanvasTest, CopyRectScalesByNearestNeighbourWhenSizesDiffer) {
  TBitmap source;
  source.SetHeight(2);
  source.SetWidth(2);
  source.Canvas().Brush.SetColor(kPen);
  source.Canvas().FillRect({0, 0, 1, 1});
  source.Canvas().Brush.SetColor(kBrush);
  source.Canvas().FillRect({1, 1, 2, 2});
  Canvas().CopyRect({0, 0, 4, 4}, source.Canvas(), {0, 0, 2, 2});
  EXPECT_EQ(Picture(),
            "PP..........\nPP..........\n..BB........\n..BB........\n"
            "............\n............\n............\n............\n");
}

// A text fixture: navy brush, aqua font, the chart's font.
class TextTest : public CanvasTest {
 protected:
  void SetUp() override {
    Resize(40, 14);
    Canvas().Font.Name = "Arial";
    Canvas().Font.Height = 8;
    Canvas().Font.Color = clAqua;
  }
};

TEST_F(TextTest, CellHeightIsThePositiveFontHeight) {
  EXPECT_EQ(Canvas().TextHeight("0"), 8);
  Canvas().Font.Height = 13;
  EXPECT_EQ(Canvas().TextHeight("0"), 13);
  // A negative height is the character height; the cell adds the internal leading.
  Canvas().Font.Height = -8;
  EXPECT_GE(Canvas().TextHeight("0"), 8);
}

TEST_F(TextTest, ExtremeHeightsGiveABoundedCell) {
  for (const int height : {0, 1, -1, INT_MIN, INT_MAX}) {
    Canvas().Font.Height = height;
    const int cell = Canvas().TextHeight("0");
    EXPECT_GT(cell, 0) << height;
    EXPECT_LE(cell, 4000) << height;
    // A digit is narrower than its cell is high, in any face.
    const int width = Canvas().TextWidth("0");
    EXPECT_GT(width, 0) << height;
    EXPECT_LE(width, cell) << height;
  }
}

TEST_F(TextTest, WidthGrowsWithTheText) {
  const int zero = Canvas().TextWidth("0");
  const int hundred = Canvas().TextWidth("100");
  EXPECT_GT(zero, 0);
  EXPECT_GT(hundred, 2 * zero);
  EXPECT_EQ(Canvas().TextWidth(""), 0);
  Canvas().Font.Height = 16;
  EXPECT_GT(Canvas().TextWidth("100"), hundred);
}

TEST_F(TextTest, SolidBrushFillsTheCellAndGlyphsStayInsideItInTheFontColour) {
  const int width = Canvas().TextWidth("100");
  const TPoint places[] = {
      {3, 2}, {-2, 10}, {37, -4}};  // inside, cut left and below, cut right and above
  for (const TPoint& at : places) {
    Resize(40, 14);
    Canvas().TextOut(at.X, at.Y, "100");
    int glyphPixels = 0;
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool inCell = x >= at.X && x < at.X + width && y >= at.Y && y < at.Y + 8;
        const TColor c = Canvas().Pixel(x, y);
        if (!inCell) {
          EXPECT_EQ(c, clBlack) << x << "," << y;
        } else {
          EXPECT_TRUE(c == kBrush || c == clAqua) << x << "," << y << ": " << std::hex << c;
          glyphPixels += c == clAqua;
        }
      }
    }
    EXPECT_GT(glyphPixels, 0) << at.X << "," << at.Y;
  }
}

TEST_F(TextTest, ClearBrushLeavesTheBackgroundAndTextIsWindows1252) {
  Canvas().Brush.SetStyle(TBrushStyle::bsClear);
  Canvas().TextOut(0, 0, "\x80");  // the euro sign in Windows-1252
  EXPECT_TRUE(PixelsOf(kBrush).empty());
  EXPECT_FALSE(PixelsOf(clAqua).empty());
  EXPECT_GT(Canvas().TextWidth("\x80"), 0);
}

// Sets the application's palette for one test and puts the old one back.
class PaletteScope {
 public:
  explicit PaletteScope(const QPalette& palette) : FOld(QGuiApplication::palette()) {
    QGuiApplication::setPalette(palette);
  }
  ~PaletteScope() { QGuiApplication::setPalette(FOld); }

 private:
  QPalette FOld;
};

TEST(ColorToRGB, PlainColoursPassAndSystemColoursComeFromThePalette) {
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456u);
  EXPECT_EQ(ColorToRGB(0x02123456), 0x00123456u);  // other kinds: the low three bytes

  QPalette palette;
  palette.setColor(QPalette::Base, QColor(1, 2, 3));
  palette.setColor(QPalette::Text, QColor(4, 5, 6));
  palette.setColor(QPalette::HighlightedText, QColor(7, 8, 9));
  palette.setColor(QPalette::Button, QColor(10, 11, 12));
  const PaletteScope scope(palette);
  struct Case {
    TColor color;
    TColor rgb;
  };
  const Case cases[] = {
      {clWindow, 0x030201},
      {clWindowText, 0x060504},
      {clHighlightText, 0x090807},
      {clBtnFace, 0x0C0B0A},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
}

// Ratios as WCAG 2 gives them, to two decimals: #767676 is the lightest grey that reads as
// body text on white (4.54), #777777 just misses (4.48); between #757575 and #767676 black
// becomes the farther of black and white. The channel order matters: the
// luminance weighs green ten times as much as blue.
TEST(Contrast, RatiosFollowWcag2AndTextTakesTheFartherOfBlackAndWhite) {
  struct Case {
    TColor a;
    TColor b;
    double ratio;
    TColor textOnA;
  } const cases[] = {
      {clBlack, clWhite, 21.00, clWhite},
      {clWhite, clWhite, 1.00, clBlack},
      {0x767676, clWhite, 4.54, clBlack},  // 4.62 against black: the farther, just
      {0x777777, clWhite, 4.48, clBlack},
      {0x757575, clWhite, 4.61, clWhite},    // 4.56 against black: the turn lies in between
      {clGreen, clWhite, 5.14, clWhite},     // the traffic-out chart's series on its surface
      {clNavy, clWhite, 16.01, clWhite},     // the traffic-in chart's series
      {0x00FF00, clBlack, 15.30, clBlack},   // pure green
      {0xFF0000, clBlack, 2.44, clWhite},    // pure blue, which is dark
      {0x3B3631, 0xF1F0EF, 10.69, clWhite},  // a dark window with light text
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.005) << std::hex << c.a << " " << c.b;
    EXPECT_NEAR(ContrastRatio(c.b, c.a), c.ratio, 0.005) << "either order";
    EXPECT_EQ(TextColorOn(c.a), c.textOnA) << std::hex << c.a;
  }
  // System colours are resolved through the palette first.
  QPalette palette;
  palette.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
  const PaletteScope scope(palette);
  EXPECT_EQ(TextColorOn(clWindow), clWhite);
  EXPECT_NEAR(ContrastRatio(clWindow, 0x292623), 1.0, 1e-9);
}

TEST_F(CanvasTest, SystemColoursReachThePixels) {
  QPalette palette;
  palette.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
  const PaletteScope scope(palette);
  Canvas().Brush.SetColor(clWindow);
  Canvas().FillRect({0, 0, 1, 1});
  EXPECT_EQ(Canvas().Pixel(0, 0), 0x563412u);
}

TEST_F(CanvasTest, SavesThePictureAsPng) {
  Canvas().Brush.SetColor(clAqua);
  Canvas().FillRect({0, 0, 12, 8});
  Canvas().Rectangle(2, 1, 7, 6);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = dir.filePath("chart.png").toStdString();
  ASSERT_TRUE(Bitmap.SaveToPngFile(file));

  const QImage image(QString::fromStdString(file));
  ASSERT_EQ(image.size(), QSize(12, 8));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      const QColor c = image.pixelColor(x, y);
      const TColor rgb = static_cast<TColor>(c.red()) | static_cast<TColor>(c.green()) << 8 |
                         static_cast<TColor>(c.blue()) << 16;
      EXPECT_EQ(rgb, Canvas().Pixel(x, y)) << x << "," << y;
      EXPECT_EQ(c.alpha(), 255);
    }
  }
  EXPECT_FALSE(Bitmap.SaveToPngFile(dir.filePath("missing/chart.png").toStdString()));
}

}  // namespace
}  // namespace zelmora
