// Zelmora - network traffic monitor. Our own raster canvas: shapes by integer arithmetic on the
// 32-bit pixel buffer, glyphs from Qt's font engine, cached per font and text.
#include "platform/Graphics.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "platform/SysUtils.h"
#include "platform/Text.h"

namespace zelmora {
namespace {

using std::int64_t;

// ---- Colours -----------------------------------------------------------------------------

// TColor keeps red in the low byte, the surface (Qt's RGB32) keeps blue there.
constexpr std::uint32_t SwapRedBlue(std::uint32_t value) noexcept {
  return ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
}

// The surface pixel for a colour. Plain colours, all the chart uses in its shapes, never touch
// the palette.
std::uint32_t ToPixel(TColor color) noexcept {
  if ((color >> 24) == 0) return SwapRedBlue(color);
  return SwapRedBlue(ColorToRGB(color));
}

struct TSystemColor {
  unsigned Index;
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
  TColor Fallback;  // without an application object: the classic desktop default
};

// The system colour indices the toolkit names, with the palette entry that plays their part on
// a Qt desktop.
constexpr std::array<TSystemColor, 15> kSystemColors{{
    {4, QPalette::Active, QPalette::Window, 0xF0F0F0},            // menu
    {5, QPalette::Active, QPalette::Base, 0xFFFFFF},              // window
    {7, QPalette::Active, QPalette::WindowText, 0x000000},        // menu text
    {8, QPalette::Active, QPalette::Text, 0x000000},              // window text
    {13, QPalette::Active, QPalette::Highlight, 0xD77800},        // highlight
    {14, QPalette::Active, QPalette::HighlightedText, 0xFFFFFF},  // highlight text
    {15, QPalette::Active, QPalette::Button, 0xF0F0F0},           // button face
    {16, QPalette::Active, QPalette::Dark, 0xA0A0A0},             // button shadow
    {17, QPalette::Disabled, QPalette::Text, 0x6D6D6D},           // grey text
    {18, QPalette::Active, QPalette::ButtonText, 0x000000},       // button text
    {20, QPalette::Active, QPalette::Light, 0xFFFFFF},            // button highlight
    {21, QPalette::Active, QPalette::Shadow, 0x696969},           // 3D dark shadow
    {22, QPalette::Active, QPalette::Midlight, 0xE3E3E3},         // 3D light
    {23, QPalette::Active, QPalette::ToolTipText, 0x000000},      // info text
    {24, QPalette::Active, QPalette::ToolTipBase, 0xE1FFFF},      // info background
}};

bool HaveGuiApplication() noexcept {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// ---- Shapes --------------------------------------------------------------------------------
// Everything below works in 64 bits: coordinates are 32-bit and may lie anywhere, so their
// differences need 33 bits and a few products need 63.

struct TRaster {
  explicit TRaster(TPixelSurface& surface) noexcept
      : Bits(surface.Bits()), Width(surface.Width()), Height(surface.Height()) {}
  std::uint32_t* Bits;
  int64_t Width;
  int64_t Height;

  std::uint32_t* At(int64_t x, int64_t y) const noexcept {
    return Bits + static_cast<std::size_t>(y * Width + x);
  }
};

// Four pixels in one 16-byte store. The release build compiles at -O2, where GCC does not
// vectorise a plain fill loop; spans of the chart are short and many, so this matters.
using TPixelQuad = std::uint32_t __attribute__((vector_size(16)));

inline void FillPixels(std::uint32_t* p, std::size_t count, std::uint32_t pixel) noexcept {
  if (count < 4) {
    for (; count > 0; --count) *p++ = pixel;
    return;
  }
  const TPixelQuad quad = {pixel, pixel, pixel, pixel};
  std::uint32_t* const last = p + (count - 4);
  for (; p < last; p += 4) std::memcpy(p, &quad, sizeof quad);
  std::memcpy(last, &quad, sizeof quad);  // the tail, overlapping the previous store
}

// Fills columns left..right-1 of rows top..bottom-1, cut to the surface.
void FillBlock(const TRaster& r, int64_t left, int64_t top, int64_t right, int64_t bottom,
               std::uint32_t pixel) noexcept {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min(right, r.Width);
  bottom = std::min(bottom, r.Height);
  if (left >= right || top >= bottom) return;
  const auto count = static_cast<std::size_t>(right - left);
  if (count == static_cast<std::size_t>(r.Width)) {  // whole rows lie end to end
    FillPixels(r.At(0, top), count * static_cast<std::size_t>(bottom - top), pixel);
  } else if (count == 1) {  // a column, as rectangle sides are
    for (std::uint32_t* p = r.At(left, top); top < bottom; ++top, p += r.Width) *p = pixel;
  } else {
    for (int64_t y = top; y < bottom; ++y) FillPixels(r.At(left, y), count, pixel);
  }
}

int64_t Sign(int64_t value) noexcept { return (value > 0) - (value < 0); }

// One line, walked along its major axis (the one with the larger extent `a`); the minor axis
// has the extent `b` <= a. m and n are the major and minor coordinates, sm and sn their
// directions, mSize/nSize the surface's extent and mStride/nStride the pixel strides.
struct TLineWalk {
  int64_t M0, Sm, MSize, MStride;
  int64_t N0, Sn, NSize, NStride;
  int64_t A, B;
};

void Walk(const TRaster& r, const TLineWalk& w, std::uint32_t pixel) noexcept {
  // Steps i = 0 .. a-1 set one pixel each; keep those whose major coordinate is on the surface.
  int64_t iLo = 0;
  int64_t iHi = w.A - 1;
  if (w.Sm > 0) {
    iLo = std::max<int64_t>(iLo, -w.M0);
    iHi = std::min(iHi, w.MSize - 1 - w.M0);
  } else {
    iLo = std::max(iLo, w.M0 - (w.MSize - 1));
    iHi = std::min(iHi, w.M0);
  }
  if (iLo > iHi) return;
  int64_t m = w.M0 + w.Sm * iLo;
  if (w.B == 0) {  // horizontal or vertical: one row or column
    if (w.N0 < 0 || w.N0 >= w.NSize) return;
    if (w.Sm < 0) m -= iHi - iLo;  // walk the same pixels forwards
    std::uint32_t* p = r.Bits + static_cast<std::size_t>(m * w.MStride + w.N0 * w.NStride);
    if (w.MStride == 1) {
      std::fill_n(p, static_cast<std::size_t>(iHi - iLo + 1), pixel);
    } else {
      for (int64_t i = iLo; i <= iHi; ++i, p += w.MStride) *p = pixel;
    }
    return;
  }
  // The exact line's minor offset at step i is t = i*b/a; the pixel takes the nearest integer,
  // and an exact half goes to the smaller coordinate (up or left) in either direction, so a
  // line and its reverse set the same pixels apart from their ends:
  //   k(i) = floor((2*i*b + a - tie) / (2*a)), tie = 1 when the minor axis runs downward/right.
  // Start at iLo (<= 2^31, so iLo*b < 2^63) and step Bresenham-wise from there.
  const int64_t tie = w.Sn > 0 ? 1 : 0;
  const int64_t product = iLo * w.B;
  const int64_t numerator = 2 * (product % w.A) + w.A - tie;
  int64_t k = product / w.A + numerator / (2 * w.A);
  int64_t error = numerator % (2 * w.A);
  int64_t n = w.N0 + w.Sn * k;
  // Indices rather than pointers: the minor coordinate may lie off the surface.
  int64_t index = m * w.MStride + n * w.NStride;
  const int64_t minorStep = w.Sn * w.NStride;
  const int64_t majorStep = w.Sm * w.MStride;
  const int64_t errorStep = 2 * w.B;
  const int64_t errorLimit = 2 * w.A;
  for (int64_t i = iLo; i <= iHi; ++i) {
    if (n >= 0 && n < w.NSize) r.Bits[index] = pixel;
    index += majorStep;
    error += errorStep;
    // Branch-free, as the minor steps of a slanted line follow no learnable pattern.
    const bool minor = error >= errorLimit;
    error -= minor ? errorLimit : 0;
    n += minor ? w.Sn : 0;
    index += minor ? minorStep : 0;
  }
}

// The pixels of the line from (x0, y0) to (x1, y1): max(|dx|, |dy|) of them, the start set and
// the end left out. Pen widths other than 1 are not used by the program, so every pen draws
// one pixel wide.
void DrawLine(const TRaster& r, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              std::uint32_t pixel) noexcept {
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) return;
  if (adx >= ady) {
    Walk(r, {x0, Sign(dx), r.Width, 1, y0, Sign(dy), r.Height, r.Width, adx, ady}, pixel);
  } else {
    Walk(r, {y0, Sign(dy), r.Height, r.Width, x0, Sign(dx), r.Width, 1, ady, adx}, pixel);
  }
}

// A few elements on the stack, more on the heap: a shape of the chart never allocates.
template <class T, std::size_t N>
class TSmallBuffer {
 public:
  explicit TSmallBuffer(std::size_t size) {
    if (size > N) FHeap.resize(size);
  }
  T* Data() noexcept { return FHeap.empty() ? FLocal.data() : FHeap.data(); }

 private:
  std::array<T, N> FLocal;  // left uninitialised: filled before use
  std::vector<T> FHeap;
};

// A polygon edge that is not horizontal, top to bottom. It crosses the rows Y0..Y1-1 (the
// lower end belongs to the next edge), at x = X + Rem/Dy on the current row.
struct TEdge {
  int64_t Y0, Y1;
  int64_t X0, Dx, Dy;
  int64_t X, Rem;
  int64_t StepX, StepRem;  // per row: Dx = StepX*Dy + StepRem, 0 <= StepRem < Dy

  // Positions the edge on row y >= Y0; (y - Y0) * Dx stays below 2^63 (see FillPolygon).
  void Start(int64_t y) noexcept {
    if (Dx == 0) {
      X = X0;
      Rem = 0;
      return;
    }
    const int64_t product = (y - Y0) * Dx;
    X = X0 + product / Dy;
    Rem = product % Dy;
    if (Rem < 0) {
      Rem += Dy;
      --X;
    }
  }
  // Branch-free: the carry of a slanted edge follows no pattern a predictor could learn.
  void Advance() noexcept {
    Rem += StepRem;
    const bool carry = Rem >= Dy;
    X += StepX + (carry ? 1 : 0);
    Rem -= carry ? Dy : 0;
  }
  [[nodiscard]] bool Vertical() const noexcept { return Dx == 0; }
};

// A crossing of an edge with a row, as 2*floor(x) + (0 when x is whole, else 1): sorting these
// keys orders the crossings from the left, and among crossings within one pixel a whole one
// comes first, so that a crossing exactly on a pixel always falls inside its span.
int64_t CrossingKey(const TEdge& e) noexcept { return 2 * e.X + (e.Rem == 0 ? 0 : 1); }

// The pixels x on the lattice between two crossings, left <= x <= right, on rows y..y+rows-1.
void FillBetween(const TRaster& r, int64_t y, int64_t rows, int64_t leftKey, int64_t rightKey,
                 std::uint32_t pixel) noexcept {
  // ceil and floor of the crossings; >> floors negative values too.
  FillBlock(r, (leftKey + 1) >> 1, y, (rightKey >> 1) + 1, y + rows, pixel);
}

// Fills rows y..stop-1, over which the set of active edges stays the same.
void FillRows(const TRaster& r, TEdge* const* active, std::size_t count, int64_t y, int64_t stop,
              int64_t* keys, std::uint32_t pixel) noexcept {
  const bool vertical =
      std::all_of(active, active + count, [](const TEdge* e) { return e->Vertical(); });
  if (count == 2 && !vertical) {  // the common convex case: no sorting, edges in registers
    TEdge a = *active[0];
    TEdge b = *active[1];
    for (std::uint32_t* row = r.At(0, y); y < stop; ++y, row += r.Width) {
      const int64_t ka = CrossingKey(a);
      const int64_t kb = CrossingKey(b);
      const int64_t left = std::max<int64_t>((std::min(ka, kb) + 1) >> 1, 0);
      const int64_t right = std::min((std::max(ka, kb) >> 1) + 1, r.Width);
      if (left < right) FillPixels(row + left, static_cast<std::size_t>(right - left), pixel);
      a.Advance();
      b.Advance();
    }
    *active[0] = a;
    *active[1] = b;
    return;
  }
  const int64_t rowsPerPass = vertical ? stop - y : 1;  // vertical edges: one span for all rows
  for (; y < stop; y += rowsPerPass) {
    // Alternate rule: pair the crossings from the left.
    for (std::size_t i = 0; i < count; ++i) {
      const int64_t key = CrossingKey(*active[i]);
      std::size_t j = i;
      for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    for (std::size_t i = 0; i + 1 < count; i += 2) {
      FillBetween(r, y, rowsPerPass, keys[i], keys[i + 1], pixel);
    }
    if (!vertical) {
      for (std::size_t i = 0; i < count; ++i) active[i]->Advance();
    }
  }
}

// The interior of a closed polygon by the alternate rule: a pixel (x, y) is inside when the
// point (x, y) is; rows are scanned at their integer y with the usual half-open edges.
void FillPolygon(const TRaster& r, std::span<const TPoint> points, std::uint32_t pixel) {
  const std::size_t n = points.size();
  TSmallBuffer<TEdge, 16> edgeBuffer(n);
  TEdge* edges = edgeBuffer.Data();
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TPoint a = points[i];
    TPoint b = points[i + 1 == n ? 0 : i + 1];
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b);
    if (b.Y <= 0 || a.Y >= r.Height) continue;  // no row on the surface
    TEdge& e = edges[count++];
    e.Y0 = a.Y;
    e.Y1 = b.Y;
    e.X0 = a.X;
    e.Dx = int64_t{b.X} - a.X;
    e.Dy = int64_t{b.Y} - a.Y;
    e.StepX = e.Dx == 0 ? 0 : e.Dx / e.Dy;
    e.StepRem = e.Dx == 0 ? 0 : e.Dx % e.Dy;
    if (e.StepRem < 0) {
      e.StepRem += e.Dy;
      --e.StepX;
    }
  }
  if (count == 0) return;
  std::sort(edges, edges + count, [](const TEdge& a, const TEdge& b) { return a.Y0 < b.Y0; });

  TSmallBuffer<TEdge*, 16> activeBuffer(count);
  TSmallBuffer<int64_t, 16> keyBuffer(count);
  TEdge** active = activeBuffer.Data();
  std::size_t activeCount = 0;
  std::size_t next = 0;
  int64_t yEnd = 0;
  for (std::size_t i = 0; i < count; ++i) yEnd = std::max(yEnd, edges[i].Y1);
  yEnd = std::min(yEnd, r.Height);
  // An edge joins on its own top row, or on row 0 when it starts above the surface; so
  // y - Y0 <= 2^31 and (y - Y0) * Dx < 2^63 in TEdge::Start.
  int64_t y = std::max<int64_t>(edges[0].Y0, 0);
  while (y < yEnd) {
    activeCount = static_cast<std::size_t>(
        std::remove_if(active, active + activeCount, [y](const TEdge* e) { return e->Y1 <= y; }) -
        active);
    for (; next < count && edges[next].Y0 <= y; ++next) {
      edges[next].Start(y);
      active[activeCount++] = &edges[next];
    }
    if (activeCount == 0) {  // a gap between separate parts
      if (next == count) break;
      y = edges[next].Y0;
      continue;
    }
    int64_t stop = yEnd;
    if (next < count) stop = std::min(stop, edges[next].Y0);
    for (std::size_t i = 0; i < activeCount; ++i) stop = std::min(stop, active[i]->Y1);
    FillRows(r, active, activeCount, y, stop, keyBuffer.Data(), pixel);
    y = stop;
  }
}

// Whether an edge passes exactly through a pixel on every row it crosses (vertical or at 45
// degrees): then the fill sets the same pixels as the pen on those rows.
bool OnLattice(const TPoint& a, const TPoint& b) noexcept {
  const int64_t dx = int64_t{b.X} - a.X;
  const int64_t dy = int64_t{b.Y} - a.Y;
  return dy != 0 && (dx == 0 || dx == dy || dx == -dy);
}

// ---- Text ----------------------------------------------------------------------------------

// Glyph pixels of one text, as runs Left..Right-1 on Row of the text cell.
struct TGlyphRun {
  int Row;
  int Left;
  int Right;
};

struct TTextImage {
  int Width = 0;
  std::vector<TGlyphRun> Runs;
};

// What a font name and height come to: the Qt pixel size, the baseline and the cell height,
// and the texts drawn so far. It holds no QFont, so the cache may outlive the application
// object without touching Qt's font database on the way out.
struct TFontFace {
  std::string Name;
  int Height = 0;
  QString Family;
  int PixelSize = 1;
  int Ascent = 0;
  int CellHeight = 0;
  std::map<std::string, TTextImage, std::less<>> Texts;
};

// Qt's font look-ups cost tens of microseconds; the chart writes the same few numbers every
// second. Both caches are bounded: when one is full it starts afresh.
constexpr std::size_t kMaxFaces = 16;
constexpr std::size_t kMaxTextsPerFace = 1024;
// Cell heights beyond this are treated as this (pixels); no screen text comes near it.
constexpr int kMaxCellHeight = 2000;
// The character height that Height 0 stands for: 8 points at 96 dpi, the desktop's usual size.
constexpr int kDefaultCharHeight = 11;

QFont MakeQFont(const QString& family, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setKerning(false);  // widths add up character by character, as the toolkit's do
  return font;
}

int QtCellHeight(const QString& family, int pixelSize) {
  const QFontMetrics metrics(MakeQFont(family, pixelSize));
  return metrics.ascent() + metrics.descent();
}

void Resolve(TFontFace& face) {
  if (!HaveGuiApplication()) throw Exception("Text needs the application object");
  face.Family = FromAnsi(face.Name);
  if (face.Height <= 0) {
    // The character height (em size) is Qt's pixel size; the cell is what the font makes of it.
    // Compared before negating: -INT_MIN does not exist.
    face.PixelSize = face.Height == 0                ? kDefaultCharHeight
                     : face.Height < -kMaxCellHeight ? kMaxCellHeight
                                                     : -face.Height;
    face.CellHeight = QtCellHeight(face.Family, face.PixelSize);
  } else {
    // The largest pixel size whose cell (ascent + descent) fits the height asked for; the cell
    // is that height, with any spare rows below the glyphs. Arial-like faces have a cell of
    // about 1.15 em, which gives the first guess.
    face.CellHeight = std::min(face.Height, kMaxCellHeight);
    int size = std::max(1, face.CellHeight * 100 / 115);
    while (size > 1 && QtCellHeight(face.Family, size) > face.CellHeight) --size;
    while (size < 2 * face.CellHeight && QtCellHeight(face.Family, size + 1) <= face.CellHeight) {
      ++size;
    }
    face.PixelSize = size;
  }
  face.Ascent = QFontMetrics(MakeQFont(face.Family, face.PixelSize)).ascent();
}

TFontFace& FaceOf(const TFont& font) {
  static std::vector<std::unique_ptr<TFontFace>> faces;
  for (const auto& face : faces) {
    if (face->Height == font.Height && face->Name == font.Name) return *face;
  }
  if (faces.size() >= kMaxFaces) faces.clear();
  auto face = std::make_unique<TFontFace>();
  face->Name = font.Name;
  face->Height = font.Height;
  Resolve(*face);
  faces.push_back(std::move(face));
  return *faces.back();
}

TTextImage Render(const TFontFace& face, std::string_view text) {
  if (!HaveGuiApplication()) throw Exception("Text needs the application object");
  const QFont font = MakeQFont(face.Family, face.PixelSize);
  const QString unicode = FromAnsi(text);
  TTextImage image;
  image.Width = QFontMetrics(font).horizontalAdvance(unicode);
  if (image.Width <= 0 || face.CellHeight <= 0) return image;
  // White on black; without anti-aliasing every pixel is either, and the threshold keeps the
  // result two-coloured even if a platform smooths anyway.
  QImage canvas(image.Width, face.CellHeight, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(0, face.Ascent), unicode);
  }
  for (int y = 0; y < canvas.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width();) {
      if (qGreen(line[x]) < 128) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < canvas.width() && qGreen(line[x]) >= 128) ++x;
      image.Runs.push_back({y, left, x});
    }
  }
  return image;
}

const TTextImage& TextImageOf(TFontFace& face, std::string_view text) {
  if (auto found = face.Texts.find(text); found != face.Texts.end()) return found->second;
  TTextImage image = Render(face, text);
  if (face.Texts.size() >= kMaxTextsPerFace) face.Texts.clear();
  return face.Texts.emplace(std::string(text), std::move(image)).first->second;
}

// ---- Copies --------------------------------------------------------------------------------

// Copies the pixels of dest (a rectangle of `to`) from the same-sized rectangle at (sourceLeft,
// sourceTop) of `from`, as far as both lie on their surfaces. One surface may be both.
void CopyPixels(const TPixelSurface& from, int64_t sourceLeft, int64_t sourceTop, const TRect& dest,
                TPixelSurface& to) noexcept {
  const int64_t offsetX = sourceLeft - dest.Left;  // source x = destination x + offsetX
  const int64_t offsetY = sourceTop - dest.Top;
  const int64_t left = std::max({int64_t{dest.Left}, int64_t{0}, -offsetX});
  const int64_t right =
      std::min({int64_t{dest.Right}, int64_t{to.Width()}, from.Width() - offsetX});
  const int64_t top = std::max({int64_t{dest.Top}, int64_t{0}, -offsetY});
  const int64_t bottom =
      std::min({int64_t{dest.Bottom}, int64_t{to.Height()}, from.Height() - offsetY});
  if (left >= right || top >= bottom) return;
  const auto count = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
  const auto row = [&](int64_t y) {
    std::memmove(to.Bits() + (y * to.Width() + left),
                 from.Bits() + ((y + offsetY) * from.Width() + left + offsetX), count);
  };
  // Within one surface, a copy downward goes bottom-up so that no row is read after it is written.
  if (&from == &to && offsetY < 0) {
    for (int64_t y = bottom - 1; y >= top; --y) row(y);
  } else {
    for (int64_t y = top; y < bottom; ++y) row(y);
  }
}

// Nearest neighbour: destination pixel i of a row takes source pixel floor((i + 1/2) * s / d).
void ScalePixels(const TPixelSurface& from, const TRect& source, const TRect& dest,
                 TPixelSurface& to) {
  const int64_t destWidth = int64_t{dest.Right} - dest.Left;
  const int64_t destHeight = int64_t{dest.Bottom} - dest.Top;
  const int64_t sourceWidth = int64_t{source.Right} - source.Left;
  const int64_t sourceHeight = int64_t{source.Bottom} - source.Top;
  // A copy within one surface reads from a snapshot of it.
  std::vector<std::uint32_t> snapshot;
  const std::uint32_t* bits = from.Bits();
  if (&from == &to) {
    snapshot.assign(from.Bits(), from.Bits() + static_cast<std::size_t>(from.Width()) *
                                                   static_cast<std::size_t>(from.Height()));
    bits = snapshot.data();
  }
  const int64_t top = std::max<int64_t>(dest.Top, 0);
  const int64_t bottom = std::min<int64_t>(dest.Bottom, to.Height());
  const int64_t left = std::max<int64_t>(dest.Left, 0);
  const int64_t right = std::min<int64_t>(dest.Right, to.Width());
  for (int64_t y = top; y < bottom; ++y) {
    const int64_t sy = source.Top + ((2 * (y - dest.Top) + 1) * sourceHeight) / (2 * destHeight);
    if (sy < 0 || sy >= from.Height()) continue;
    const std::uint32_t* in = bits + sy * from.Width();
    std::uint32_t* out = to.Bits() + y * to.Width();
    for (int64_t x = left; x < right; ++x) {
      const int64_t sx = source.Left + ((2 * (x - dest.Left) + 1) * sourceWidth) / (2 * destWidth);
      if (sx >= 0 && sx < from.Width()) out[x] = in[sx];
    }
  }
}

}  // namespace

TColor ColorToRGB(TColor color) noexcept {
  const std::uint32_t kind = color >> 24;
  if (kind == 0) return color;
  if (kind != 0xFF) return color & 0xFFFFFFu;
  const unsigned index = color & 0xFFu;
  const auto* entry = std::find_if(kSystemColors.begin(), kSystemColors.end(),
                                   [index](const TSystemColor& c) { return c.Index == index; });
  if (entry == kSystemColors.end()) return clBlack;
  if (!HaveGuiApplication()) return entry->Fallback;
  const QColor qt = QGuiApplication::palette().color(entry->Group, entry->Role);
  return static_cast<TColor>(qt.red()) | static_cast<TColor>(qt.green()) << 8 |
         static_cast<TColor>(qt.blue()) << 16;
}

double RelativeLuminance(TColor color) noexcept {
  const TColor rgb = ColorToRGB(color);
  // Each sRGB channel made linear (the sRGB transfer function, as WCAG 2 gives it), then
  // weighted by the eye's sensitivity to red, green and blue (ITU-R BT.709).
  const auto linear = [rgb](int shift) {
    const double value = static_cast<double>((rgb >> shift) & 0xFFu) / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(0) + 0.7152 * linear(8) + 0.0722 * linear(16);
}

double ContrastRatio(TColor a, TColor b) noexcept {
  const double first = RelativeLuminance(a);
  const double second = RelativeLuminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

TColor TextColorOn(TColor surface) noexcept {
  // On a tie (a luminance of about 0.18) black: the text colour of the light palettes.
  return ContrastRatio(clBlack, surface) >= ContrastRatio(clWhite, surface) ? clBlack : clWhite;
}

void TPixelSurface::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Both at most 2^31 - 1, so the product fits; a size past the vector's limit throws.
  FPixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  FWidth = width;
  FHeight = height;
}

void TCanvas::FillRect(const TRect& rect) {
  FillBlock(TRaster(FSurface), rect.Left, rect.Top, rect.Right, rect.Bottom,
            ToPixel(Brush.Color()));
}

void TCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  const TRaster raster(FSurface);
  const std::uint32_t pixel = ToPixel(Pen.Color);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    DrawLine(raster, points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, pixel);
  }
}

void TCanvas::LineTo(int x, int y) {
  DrawLine(TRaster(FSurface), FPenPos.X, FPenPos.Y, x, y, ToPixel(Pen.Color));
  FPenPos = {x, y};
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  const int64_t left = std::min(x1, x2);
  const int64_t right = std::max(x1, x2);
  const int64_t top = std::min(y1, y2);
  const int64_t bottom = std::max(y1, y2);
  if (left == right || top == bottom) return;
  const TRaster raster(FSurface);
  if (Brush.Style() == TBrushStyle::bsSolid) {
    FillBlock(raster, left + 1, top + 1, right - 1, bottom - 1, ToPixel(Brush.Color()));
  }
  const std::uint32_t pen = ToPixel(Pen.Color);
  FillBlock(raster, left, top, right, top + 1, pen);
  FillBlock(raster, left, bottom - 1, right, bottom, pen);
  FillBlock(raster, left, top + 1, left + 1, bottom - 1, pen);
  FillBlock(raster, right - 1, top + 1, right, bottom - 1, pen);
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  const std::size_t n = points.size();
  if (n < 2) return;
  const TRaster raster(FSurface);
  const bool filled = Brush.Style() == TBrushStyle::bsSolid && n >= 3;
  const std::uint32_t brush = ToPixel(Brush.Color());
  if (filled) FillPolygon(raster, points, brush);
  // Every edge, the closing one included, starts at its own vertex, so each vertex is set.
  const std::uint32_t pen = ToPixel(Pen.Color);
  const bool penIsBrush = filled && pen == brush;
  for (std::size_t i = 0; i < n; ++i) {
    const TPoint& a = points[i];
    const TPoint& b = points[i + 1 == n ? 0 : i + 1];
    if (penIsBrush && OnLattice(a, b)) {
      // The fill already holds every pixel of this edge on its rows but the lower end, which
      // the line sets only when it starts there; the chart's columns are all such edges.
      if (a.Y > b.Y) FillBlock(raster, a.X, a.Y, int64_t{a.X} + 1, int64_t{a.Y} + 1, pen);
      continue;
    }
    DrawLine(raster, a.X, a.Y, b.X, b.Y, pen);
  }
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  TFontFace& face = FaceOf(Font);
  const TTextImage& image = TextImageOf(face, text);
  const TRaster raster(FSurface);
  if (Brush.Style() == TBrushStyle::bsSolid) {
    FillBlock(raster, x, y, int64_t{x} + image.Width, int64_t{y} + face.CellHeight,
              ToPixel(Brush.Color()));
  }
  const std::uint32_t pixel = ToPixel(Font.Color);
  for (const TGlyphRun& run : image.Runs) {
    const int64_t row = int64_t{y} + run.Row;
    FillBlock(raster, int64_t{x} + run.Left, row, int64_t{x} + run.Right, row + 1, pixel);
  }
}

int TCanvas::TextWidth(std::string_view text) { return TextImageOf(FaceOf(Font), text).Width; }

int TCanvas::TextHeight(std::string_view /*text*/) { return FaceOf(Font).CellHeight; }

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  // SRCCOPY is the only copy mode there is.
  const int64_t destWidth = int64_t{dest.Right} - dest.Left;
  const int64_t destHeight = int64_t{dest.Bottom} - dest.Top;
  const int64_t sourceWidth = int64_t{sourceRect.Right} - sourceRect.Left;
  const int64_t sourceHeight = int64_t{sourceRect.Bottom} - sourceRect.Top;
  // Inverted rectangles would mirror; nothing here asks for that, so they copy nothing.
  if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  if (destWidth == sourceWidth && destHeight == sourceHeight) {
    CopyPixels(source.FSurface, sourceRect.Left, sourceRect.Top, dest, FSurface);
  } else {
    ScalePixels(source.FSurface, sourceRect, dest, FSurface);
  }
}

TColor TCanvas::Pixel(int x, int y) const noexcept {
  if (x < 0 || y < 0 || x >= FSurface.Width() || y >= FSurface.Height()) return clBlack;
  const auto index = static_cast<std::size_t>(y) * static_cast<std::size_t>(FSurface.Width()) +
                     static_cast<std::size_t>(x);
  return SwapRedBlue(FSurface.Bits()[index] & 0xFFFFFFu);
}

bool TBitmap::SaveToPngFile(const std::string& fileName) const {
  if (Width() == 0 || Height() == 0) return false;  // PNG has no empty picture
  const QImage image(reinterpret_cast<const uchar*>(FSurface.Bits()), Width(), Height(),
                     static_cast<qsizetype>(Width()) * 4, QImage::Format_RGB32);
  // File names are the file system's own bytes, not display text.
  return image.save(QFile::decodeName(QByteArray::fromStdString(fileName)), "PNG");
}

}  // namespace zelmora
