// Zelmora - network traffic monitor. Tests of the program's icon: the 32 x 32 window icon
// pixel for pixel, and the other sizes as that picture scaled without smoothing.
#include <gtest/gtest.h>

#include <string>

#include "monitor/ProgramIcon.h"

namespace zelmora {
namespace {

// The window icon, one character a pixel: '.' white, 'g' green, 'b' blue.
// clang-format off
constexpr const char* kWindowIcon[32] = {
    "................................",
    "................................",
    "........................gggg....",
    "................gggg....gggg....",
    "................gggg....gggg....",
    "........gggg....gggg....gggg....",
    "........gggg....gggggggggggg....",
    "........gggg....gggggggggggggggg",
    "....gggggggg....gggggggggggggggg",
    "....gggggggggggggggggggggggggggg",
    "....gggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggg",
    "................................",
    "................................",
    "................................",
    "............bbbb................",
    "....bbbb....bbbb................",
    "....bbbb....bbbb................",
    "....bbbb....bbbb............bbbb",
    "....bbbbbbbbbbbb............bbbb",
    "....bbbbbbbbbbbbbbbb........bbbb",
    "....bbbbbbbbbbbbbbbb....bbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbb....bbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbb....bbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "................................",
};
// clang-format on

char Letter(TColor color) {
  if (color == clWhite) return '.';
  if (color == clGreen) return 'g';
  return color == 0xC00000 ? 'b' : '?';  // the icon's blue
}

std::string Row(const TBitmap& icon, int y) {
  std::string row;
  for (int x = 0; x < icon.Width(); ++x) row += Letter(icon.Canvas().Pixel(x, y));
  return row;
}

TEST(IconTest, TheWindowIconIsTheDrawnPicture) {
  TBitmap icon;
  DrawIcon(icon);
  ASSERT_EQ(icon.Width(), 32);
  ASSERT_EQ(icon.Height(), 32);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(Row(icon, y), kWindowIcon[y]) << "row " << y;
}

// Every size a desktop asks for, each pixel the colour of the window icon's pixel under its
// centre, (x + 0.5) * 32 / size: no colour mixed in, every bar edge as sharp as at 32, a
// bar edge that falls on a pixel's centre going to the bar right of (below) it.
TEST(IconTest, EverySizeIsTheWindowIconScaledWithoutSmoothing) {
  TBitmap windowIcon;
  DrawIcon(windowIcon);
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(testing::Message() << size << " x " << size);
    TBitmap icon;
    DrawIcon(icon, size);
    ASSERT_EQ(icon.Width(), size);
    ASSERT_EQ(icon.Height(), size);
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const TColor expected =
            windowIcon.Canvas().Pixel((2 * x + 1) * 16 / size, (2 * y + 1) * 16 / size);
        if (icon.Canvas().Pixel(x, y) != expected && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace zelmora
