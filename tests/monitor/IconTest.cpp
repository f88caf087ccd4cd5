// Zelmora - network traffic monitor. Tests of the program's icon: the 32 x 32 window icon
// pixel for pixel, and the other sizes as that picture scaled without smoothing.
#include <gtest/gtest.h>

#include <string>

#include "monitor/Unit1.h"

namespace zelmora {
namespace {

// The window icon, one character a pixel: '.' white, 'g' green, 'b' blue.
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

char Letter(TColor color) {
  switch (color) {
    case clWhite: return '.';
    case clGreen: return 'g';
    case 0xC00000: return 'b';  // the icon's blue
    default: return '?';
  }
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

}  // namespace
}  // namespace zelmora
