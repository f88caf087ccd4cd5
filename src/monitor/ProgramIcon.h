// Zelmora - network traffic monitor. The program's icon, which every window of the program
// shows and the install lays out at each size.
#pragma once

#include <vector>

#include "platform/Forms.h"
#include "platform/Graphics.h"

namespace zelmora {

// The icon is designed on a grid of kIconGrid x kIconGrid units: two stepped bar profiles,
// green above and blue below, on white. Every shape is a rectangle of the grid, so the icon
// scales to any size without mixing colours and writes out as vector graphics.
inline constexpr int kIconGrid = 32;
struct TIconShape {
  TRect Rect;  // grid units
  TColor Color;
};
// Back to front: the white field first.
[[nodiscard]] std::vector<TIconShape> IconShapes();
// The icon at size x size pixels; at 32 (the window's icon) a unit is a pixel. Every pixel
// takes the colour of the shape under its centre.
void DrawIcon(TBitmap& icon, int size = kIconGrid);
// Gives form the program's icon at the window icon's size, as every window of the program has.
void SetProgramIcon(TForm& form);

}  // namespace zelmora
