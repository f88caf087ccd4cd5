// Zelmora - network traffic monitor. The trend chart control: model and drawing.
#include "trend/QuiloTrend.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/Dispatch.h"
#include "platform/Language.h"
#include "platform/StdCtrls.h"
#include "platform/SysUtils.h"

namespace zelmora {

// ---------------------------------------------------------------------------------------
// The model

TQuiloTrend::TQuiloTrend(TControl* owner) : TPanel(owner) {
  // Plain stores: no write rule runs and no repaint is asked for while the control is made.
  FMinVal = 0;
  FMaxVal = 100;
  FDivisions = kCapacity;
  FAutoScale = false;
  FStyle = TTrendStyle::tsBar;
  SetColor(clRed);
  FColorBase = clAqua;
  FGridStyle = TGridStyle::gsFull;
  FGridColor = clSilver;
  FGridXstep = 10;
  FGridYstep = 10;
  FBackGroundColor = clWhite;
  FDepthY = 10;
  FDepthX = 10;
  // In a form designer the chart shows made-up data, the twin series below the first.
  for (std::size_t i = 0; i < static_cast<std::size_t>(FDivisions); ++i) {
    if (DesignMode()) {
      FValues[i] = FMinVal + Random(FMaxVal - FMinVal);
      FValues2[i] = FMinVal + Random(FValues[i] - FMinVal);
    } else {
      FValues[i] = 0;
      FValues2[i] = 0;
    }
  }
  FDivisions = 20;
}

template <class T>
void TQuiloTrend::Change(T& field, T value) {
  if (field == value) return;
  field = value;
  Invalidate();
}

void TQuiloTrend::SetMinVal(std::int32_t value) {
  if (value >= FMaxVal) value = FMaxVal - 1;
  Change(FMinVal, value);
}

void TQuiloTrend::SetMaxVal(std::int32_t value) {
  if (value <= FMinVal) value = FMinVal + 1;
  Change(FMaxVal, value);
}

void TQuiloTrend::SetDivisions(std::int32_t value) {
  Change(FDivisions, std::clamp(value, 2, kCapacity));
}

void TQuiloTrend::SetOptions(TTrendOptions value) { Change(FOptions, value); }
void TQuiloTrend::SetStyle(TTrendStyle value) { Change(FStyle, value); }
void TQuiloTrend::SetColorBase(TColor value) { Change(FColorBase, value); }
void TQuiloTrend::SetBackGroundColor(TColor value) { Change(FBackGroundColor, value); }
void TQuiloTrend::SetGridStyle(TGridStyle value) { Change(FGridStyle, value); }
void TQuiloTrend::SetGridColor(TColor value) { Change(FGridColor, value); }
void TQuiloTrend::SetAutoScale(bool value) { Change(FAutoScale, value); }
void TQuiloTrend::SetGridXstep(std::int32_t value) { SetGridStep(FGridXstep, value, Width()); }
void TQuiloTrend::SetGridYstep(std::int32_t value) { SetGridStep(FGridYstep, value, Height()); }

void TQuiloTrend::SetGridStep(std::int32_t& step, std::int32_t value, int limit) {
  if (value <= 0) {
    if (DesignMode()) ShowErrorBox(TrUtf8("Chart", "Value must be greater than 0!"));
    return;
  }
  // The drawing divides by the step, so a control of no width or height still keeps 1.
  Change(step, std::min(value, std::max(limit, 1)));
}

void TQuiloTrend::AddValue(std::int32_t value) {
  std::copy(FValues.begin() + 1, FValues.begin() + FDivisions, FValues.begin());
  if (value < FMinVal) value = FMinVal;
  if (FAutoScale) {
    AdjustMaxVal(value);
  } else if (value > FMaxVal) {
    value = FMaxVal;
  }
  FValues[static_cast<std::size_t>(FDivisions - 1)] = value;
  Invalidate();
}

void TQuiloTrend::AdjustMaxVal(std::int32_t value) {
  // All 100 entries of both series count, also those beyond Divisions that are not drawn.
  const std::int32_t largest = std::max({value, *std::max_element(FValues.begin(), FValues.end()),
                                         *std::max_element(FValues2.begin(), FValues2.end())});
  if (largest != FMaxVal) SetMaxVal(largest);
}

std::string TQuiloTrend::AccessibleDescription() const {
  std::string text = Substitute(Tr("Chart", "Latest value %1, range %2 to %3"),
                                {IntToStr(FValues[static_cast<std::size_t>(FDivisions - 1)]),
                                 IntToStr(FMinVal), IntToStr(FMaxVal)});
  if (FScaleLabel != nullptr)
    text += Substitute(Tr("Chart", ", scale %1"), {FScaleLabel->Caption()});
  if (!FDescriptionTail.empty()) text += ", " + FDescriptionTail;
  return text;
}

TColor TQuiloTrend::ShadeColor(TColor color, std::int32_t offset) noexcept {
  const auto channel = [&](int shift) {
    const std::int64_t value = static_cast<std::int64_t>((color >> shift) & 0xFF) + offset;
    return static_cast<TColor>(std::clamp<std::int64_t>(value, 0, 255));
  };
  return channel(16) << 16 | channel(8) << 8 | channel(0);
}

// ---------------------------------------------------------------------------------------
// The drawing

namespace {

constexpr int kMargin = TQuiloTrend::kMargin;
// Cell height in pixels of the number labels' font.
constexpr int kFontHeight = 8;
// Side and top faces of the 3D columns are this much darker and lighter.
constexpr int kShade = 60;

// Draws one paint's picture of a chart. All integer arithmetic is checked 32-bit; pixel
// positions from step come from double expressions evaluated in the order written.
class TTrendPainter {
 public:
  TTrendPainter(const TQuiloTrend& trend, TCanvas& canvas)
      : FTrend(trend),
        FCanvas(canvas),
        FClient(trend.ClientRect()),
        FW(trend.Width()),
        FH(trend.Height()),
        FRange(TInt32(trend.MaxVal()) - trend.MinVal()) {}

  void Draw();

 private:
  // The height of value over the usable height: the product first, then the division.
  [[nodiscard]] TInt32 Level(std::int32_t value, TInt32 height) const {
    return Div((TInt32(value) - FTrend.MinVal()) * height, FRange);
  }
  // A point whose y is a height counted upward from the bottom edge.
  [[nodiscard]] TPoint Up(TInt32 x, TInt32 height) const {
    return {x.Value(), (FH - height).Value()};
  }
  [[nodiscard]] std::int32_t V(int i) const { return FTrend.Values()[static_cast<std::size_t>(i)]; }
  [[nodiscard]] std::int32_t W2(int i) const {
    return FTrend.Values2()[static_cast<std::size_t>(i)];
  }
  [[nodiscard]] bool Has(TTrendOption option) const { return FTrend.Options().Contains(option); }
  void Number(TInt32 xl, TInt32 top, double step, std::int32_t value);

  void Grid();
  void Bar(double step);
  void Line(double step);
  void Scatter(double step);
  void ThreeD();
  void Filled(double step);

  const TQuiloTrend& FTrend;
  TCanvas& FCanvas;
  const TRect FClient;
  const TInt32 FW;
  const TInt32 FH;
  const TInt32 FRange;
  double FYScale = 0;
};

void TTrendPainter::Draw() {
  FCanvas.Brush.SetColor(FTrend.BackGroundColor());
  FCanvas.FillRect(FClient);
  FCanvas.Pen.Width = 1;
  FYScale = static_cast<double>((TInt32(FClient.Bottom) - FClient.Top).Value()) / 100;
  if (FTrend.GridStyle() != TGridStyle::gsNone) Grid();
  const double step = static_cast<double>((FW - 2 * kMargin).Value()) / FTrend.Divisions();
  FCanvas.Brush.Assign(FTrend.Brush());
  switch (FTrend.Style()) {
    case TTrendStyle::tsBar:
      Bar(step);
      break;
    case TTrendStyle::tsLine:
      Line(step);
      break;
    case TTrendStyle::tsScatter:
      Scatter(step);
      break;
    case TTrendStyle::ts3D:
      ThreeD();
      break;
    case TTrendStyle::tsFilled:
      Filled(step);
      break;
  }
}

void TTrendPainter::Grid() {
  FCanvas.Pen.Color = FTrend.GridColor();
  const TGridStyle style = FTrend.GridStyle();
  if (style == TGridStyle::gsXGrid || style == TGridStyle::gsFull) {
    // Every multiple of the step from the right edge leftward; none on either edge.
    const std::int64_t xstep = FTrend.GridXstep();
    for (std::int64_t i = xstep; i <= FClient.Right - 1; i += xstep) {
      if (i < FClient.Left + 1) continue;
      const auto x = static_cast<int>(FClient.Right - i);
      const TPoint line[] = {{x, FClient.Top}, {x, FClient.Bottom - 1}};
      FCanvas.Polyline(line);
    }
  }
  if (style == TGridStyle::gsYGrid || style == TGridStyle::gsFull) {
    // The multiples of the step strictly inside MinVal..MaxVal, lowest first, found directly
    // rather than by testing every value of a range that AutoScale can make huge.
    const std::int64_t ystep = FTrend.GridYstep();
    const std::int64_t minVal = FTrend.MinVal();
    const std::int64_t last = std::int64_t{FTrend.MaxVal()} - 1;
    const auto multipleFrom = [&](std::int64_t value) {  // the lowest multiple >= value
      std::int64_t multiple = (value / ystep) * ystep;
      return multiple < value ? multiple + ystep : multiple;
    };
    std::int64_t first = multipleFrom(minVal);
    if (first <= minVal) first += ystep;
    // (i - MinVal) * 100 grows with i: if it leaves 32 bits for any line, it does for the
    // last one, and the paint ends as it would on the way there (the bitmap is dropped).
    if (first <= last) {
      const std::int64_t lastLine = last - ((last % ystep) + ystep) % ystep;
      (void)((TInt32(static_cast<std::int32_t>(lastLine)) - FTrend.MinVal()) * 100);
    }
    for (std::int64_t i = first; i <= last;) {
      const TInt32 t = Div((TInt32(static_cast<std::int32_t>(i)) - FTrend.MinVal()) * 100, FRange);
      // t * yscale exactly: t has at most 7 bits and yscale 53, so a 64-bit mantissa holds it.
      static_assert(std::numeric_limits<long double>::digits >= 64);
      const TInt32 yy = Round(static_cast<long double>(t.Value()) * FYScale);
      const int y = (TInt32(FClient.Bottom) - yy).Value();
      const TPoint line[] = {{FClient.Left, y}, {FClient.Right - 1, y}};
      FCanvas.Polyline(line);
      // A line's row depends on t (0..99) alone, so the multiples before the first with a
      // larger t would draw this line again: at most 100 lines, however wide the range
      // (a range of 2^32 with a step of 1 would draw 2^32 of them). The first value with t + 1:
      // MinVal + ceil((t + 1) * R / 100).
      const std::int64_t range = FRange.Value();
      const std::int64_t nextValue = minVal + ((t.Value() + 1) * range + 99) / 100;
      i = std::max(i + ystep, multipleFrom(nextValue));
    }
  }
}

void TTrendPainter::Number(TInt32 xl, TInt32 top, double step, std::int32_t value) {
  FCanvas.Brush.SetColor(FTrend.BackGroundColor());
  const std::string text = IntToStr(value);
  const TInt32 x = xl + Div(Round(step), 2) - Div(FCanvas.TextWidth(text), 2);
  FCanvas.TextOut(x.Value(), (FH - top - kFontHeight).Value(), text);
}

void TTrendPainter::Bar(double step) {
  const TColor base = FCanvas.Brush.Color();
  FCanvas.Font.Name = "Arial";
  FCanvas.Font.Height = kFontHeight;
  const bool values = Has(TTrendOption::toValues);
  // Room for the numbers above the bars, by the font's height as set.
  const TInt32 usable = values ? FH - 2 * kMargin - FCanvas.Font.Height : FH - 2 * kMargin;
  // No pen colour of its own: the outlines take whatever pen the grid left.
  for (int i = 0; i < FTrend.Divisions(); ++i) {
    const TInt32 xl = Round(kMargin + i * step);
    const TInt32 top = Level(V(i), usable) + kMargin;
    FCanvas.Brush.SetColor(base);
    const TInt32 xr = Round(xl.Value() + step);
    FCanvas.Rectangle(xl.Value(), (FH - kMargin).Value(), xr.Value(), (FH - top).Value());
    if (values) Number(xl, top, step, V(i));
  }
}

void TTrendPainter::Line(double step) {
  const TInt32 half = Div(Round(step), 2);
  const auto series = [&](auto value) {
    const TPoint start = Up(half + kMargin, Level(value(0), FH - 2 * kMargin) + kMargin);
    FCanvas.MoveTo(start.X, start.Y);
    for (int i = 1; i < FTrend.Divisions(); ++i) {
      const TPoint p =
          Up(Round(kMargin + i * step + half.Value()), Level(value(i), FH - 2 * kMargin) + kMargin);
      FCanvas.LineTo(p.X, p.Y);
    }
  };
  FCanvas.Pen.Color = FTrend.Color();
  series([&](int i) { return V(i); });
  if (Has(TTrendOption::toTwin)) {
    FCanvas.Pen.Color = FTrend.ColorBase();
    series([&](int i) { return W2(i); });
  }
}

void TTrendPainter::Scatter(double step) {
  for (int i = 0; i < FTrend.Divisions(); ++i) {
    FCanvas.Pen.Color = FTrend.Color();
    FCanvas.Brush.SetColor(FTrend.Color());
    TInt32 r = Round(step / 4);
    if (r < 1) r = 1;
    const TInt32 x = Round(kMargin + i * step + (TInt32(2) * r).Value());
    const auto marker = [&](std::int32_t value) {
      const TInt32 cy = Level(value, FH - 2 * kMargin - TInt32(2) * r) + kMargin + r;
      FCanvas.Rectangle((x - r).Value(), (FH - cy + r).Value(), (x + r).Value(),
                        (FH - cy - r).Value());
    };
    marker(V(i));
    if (Has(TTrendOption::toTwin)) {
      FCanvas.Pen.Color = FTrend.ColorBase();
      FCanvas.Brush.SetColor(FTrend.ColorBase());
      marker(W2(i));
    }
  }
}

void TTrendPainter::ThreeD() {
  const TInt32 depthX = FTrend.DepthX();
  const TInt32 depthY = FTrend.DepthY();
  const double step = static_cast<double>((FW - 2 * kMargin - depthX).Value()) / FTrend.Divisions();
  const TColor base = FCanvas.Brush.Color();
  FCanvas.Font.Height = kFontHeight;
  FCanvas.Font.Name = "Arial";
  const bool twin = Has(TTrendOption::toTwin);
  const auto face = [&](TColor color, std::initializer_list<TPoint> points) {
    FCanvas.Brush.SetColor(color);
    FCanvas.Pen.Color = color;
    FCanvas.Polygon(std::span<const TPoint>(points.begin(), points.size()));
  };
  // Each column starts where the previous one ended, so columns always join.
  TInt32 xr = kMargin;
  for (int i = 0; i < FTrend.Divisions(); ++i) {
    const TInt32 xl = xr;
    xr = Round(kMargin + (TInt32(i) + 1).Value() * step);
    TInt32 top = Level(V(i), FH - 2 * kMargin - depthY) + kMargin;
    TInt32 bot = twin ? Level(W2(i), FH - 2 * kMargin - depthY) + kMargin : TInt32(kMargin);
    if (top < bot) std::swap(top, bot);
    face(base, {Up(xl, bot), Up(xr, bot), Up(xr, top), Up(xl, top)});
    face(TQuiloTrend::ShadeColor(base, -kShade),
         {Up(xr, bot), Up(xr + depthX, depthY + bot), Up(xr + depthX, depthY + top), Up(xr, top)});
    face(TQuiloTrend::ShadeColor(base, kShade),
         {Up(xr, top), Up(xr + depthX, depthY + top), Up(xl + depthX, depthY + top), Up(xl, top)});
    if (Has(TTrendOption::toValues)) {
      TInt32 shown = V(i);
      if (twin) {
        shown = TInt32(V(i)) - W2(i);
        if (shown < 0) shown = TInt32(0) - shown;
      }
      Number(xl, top, step, shown.Value());
    }
  }
}

void TTrendPainter::Filled(double step) {
  FCanvas.Pen.Color = FTrend.Color();  // the brush is Color already
  for (int i = 0; i + 1 < FTrend.Divisions(); ++i) {
    const TInt32 x1 = Round(kMargin + i * step + step / 2);
    const TInt32 y1 = Level(V(i), FH - 2 * kMargin) + kMargin;
    const TInt32 y2 = Level(V(i + 1), FH - 2 * kMargin) + kMargin;
    const TInt32 x2 = Round(x1.Value() + step);
    const TPoint piece[] = {Up(x1, kMargin), Up(x2, kMargin), Up(x2, y2), Up(x1, y1)};
    FCanvas.Polygon(piece);
  }
}

}  // namespace

void TQuiloTrend::Paint() {
  Canvas().CopyMode = TCopyMode::cmSrcCopy;
  TPixelSurface& surface = Surface();
  if (surface.Width() == Width() && surface.Height() == Height()) {
    // An overflow must leave Canvas as it was. The drawing runs once onto a picture of no
    // size, which takes no pixels, to raise it where it arises; then onto Canvas itself, with
    // a fresh pen and brush as an off-screen bitmap would have. An off-screen copy would be a
    // second picture's worth of heap (47 KB at the window's smallest size) taken and given
    // back at every paint, once a second, and a copy of every pixel.
    TPixelSurface none;
    TCanvas check(none);
    TTrendPainter(*this, check).Draw();
    TCanvas canvas(surface);
    TTrendPainter(*this, canvas).Draw();
    return;
  }
  // Canvas not yet of the control's size: drawn off-screen and copied, as far as it reaches.
  TBitmap bitmap;  // released on every path, also when the drawing raises
  bitmap.SetHeight(Height());
  bitmap.SetWidth(Width());
  TTrendPainter(*this, bitmap.Canvas()).Draw();
  const TRect clientRect = ClientRect();
  Canvas().CopyRect(clientRect, bitmap.Canvas(), clientRect);
}

}  // namespace zelmora
