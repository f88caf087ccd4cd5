// Zelmora - network traffic monitor. Colours, and our own raster canvas over a 32-bit bitmap.
//
// The canvas draws exactly by the rules the chart relies on, with no anti-aliasing:
// fills and rectangles cover Left..Right-1 x Top..Bottom-1, lines leave out their end pixel,
// polygons fill by the alternate rule and draw every edge with the pen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// 0x00BBGGRR: red in the low byte. A value with the top byte 0xFF names a system colour by
// the index in its low byte.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0;
inline constexpr TColor clRed = 255;
inline constexpr TColor clGreen = 32768;
inline constexpr TColor clNavy = 8388608;
inline constexpr TColor clAqua = 16776960;
inline constexpr TColor clSilver = 12632256;
inline constexpr TColor clWhite = 16777215;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clHighlightText = 0xFF00000E;
inline constexpr TColor clBtnFace = 0xFF00000F;

// The RGB value (0x00BBGGRR) of a colour: system colours come from the desktop's palette.
[[nodiscard]] TColor ColorToRGB(TColor color) noexcept;

// The relative luminance of a colour (system colours resolved) as WCAG 2 defines it for sRGB:
// 0 for black to 1 for white.
[[nodiscard]] double RelativeLuminance(TColor color) noexcept;
// The WCAG 2 contrast ratio of two colours, (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1
// (the same) to 21 (black and white). Body text wants at least 4.5, graphics 3.
[[nodiscard]] double ContrastRatio(TColor a, TColor b) noexcept;
// Black or white, whichever stands further from surface: the colour for text on a surface that
// keeps its own colour under every palette (a chart's), where the palette's text colour may
// be as light as the surface.
[[nodiscard]] TColor TextColorOn(TColor surface) noexcept;

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TRect&) const = default;
};

class TPen {
 public:
  TColor Color = clBlack;
  int Width = 1;
};

enum class TBrushStyle : std::uint8_t { bsSolid, bsClear };

class TBrush {
 public:
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  // Giving the brush a colour makes it solid.
  void SetColor(TColor value) noexcept {
    FColor = value;
    FStyle = TBrushStyle::bsSolid;
  }
  [[nodiscard]] TBrushStyle Style() const noexcept { return FStyle; }
  void SetStyle(TBrushStyle value) noexcept { FStyle = value; }
  void Assign(const TBrush& source) noexcept { *this = source; }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = TBrushStyle::bsSolid;
};

class TFont {
 public:
  std::string Name = "Arial";
  // A positive height is the cell height in pixels (internal leading included); a negative
  // one the character height (without it).
  int Height = 8;
  TColor Color = clWindowText;
};

// The dialog face of the desktop the windows were designed on ("MS Shell Dlg 2", which
// DesktopFont maps to the desktop's own UI face), 8 points: 11 pixels at the 96 dpi the
// windows are laid out at.
[[nodiscard]] inline TFont DialogFont() {
  TFont font;
  font.Name = "MS Shell Dlg 2";
  font.Height = -11;
  return font;
}

enum class TCopyMode : std::uint8_t { cmSrcCopy };

// Pixels as 0x00RRGGBB, top row first: Qt's RGB32 layout but for the top byte, which stays 0
// (the panel sets it when it hands the picture to a window, which may have alpha). Note the
// channel order differs from TColor's.
class TPixelSurface {
 public:
  void SetSize(int width, int height);
  [[nodiscard]] int Width() const noexcept { return FWidth; }
  [[nodiscard]] int Height() const noexcept { return FHeight; }
  [[nodiscard]] const std::uint32_t* Bits() const noexcept { return FPixels.data(); }
  [[nodiscard]] std::uint32_t* Bits() noexcept { return FPixels.data(); }

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<std::uint32_t> FPixels;
};

class TCanvas {
 public:
  explicit TCanvas(TPixelSurface& surface) noexcept : FSurface(surface) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;      // a fresh canvas: solid black pen, width 1
  TBrush Brush;  // solid white
  TFont Font;    // colour clWindowText
  TCopyMode CopyMode = TCopyMode::cmSrcCopy;

  void FillRect(const TRect& rect);
  void Polyline(std::span<const TPoint> points);
  void MoveTo(int x, int y) noexcept { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  [[nodiscard]] TPoint PenPos() const noexcept { return FPenPos; }
  void Rectangle(int x1, int y1, int x2, int y2);
  void Polygon(std::span<const TPoint> points);
  void TextOut(int x, int y, std::string_view text);
  [[nodiscard]] int TextWidth(std::string_view text);
  [[nodiscard]] int TextHeight(std::string_view text);
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

  // The pixel at (x, y) as a TColor (0x00BBGGRR); clBlack outside the surface.
  [[nodiscard]] TColor Pixel(int x, int y) const noexcept;
  [[nodiscard]] const TPixelSurface& Surface() const noexcept { return FSurface; }

 private:
  TPixelSurface& FSurface;
  TPoint FPenPos;
};

// An off-screen picture with its own canvas. A new or resized bitmap is black.
class TBitmap {
 public:
  TBitmap() : FCanvas(FSurface) {}
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  [[nodiscard]] int Width() const noexcept { return FSurface.Width(); }
  [[nodiscard]] int Height() const noexcept { return FSurface.Height(); }
  void SetWidth(int value) { FSurface.SetSize(value, FSurface.Height()); }
  void SetHeight(int value) { FSurface.SetSize(FSurface.Width(), value); }
  [[nodiscard]] TCanvas& Canvas() noexcept { return FCanvas; }
  [[nodiscard]] const TCanvas& Canvas() const noexcept { return FCanvas; }

  // Writes the picture 1:1 as a PNG file; false when that fails.
  [[nodiscard]] bool SaveToPngFile(const std::string& fileName) const;

 private:
  TPixelSurface FSurface;
  TCanvas FCanvas;
};

}  // namespace zelmora
