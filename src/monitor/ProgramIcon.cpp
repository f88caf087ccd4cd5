// Zelmora - network traffic monitor. The program's icon.
#include "monitor/ProgramIcon.h"

namespace zelmora {

std::vector<TIconShape> IconShapes() {
  // A green profile of stepped bars standing on row 15 and a blue one standing on row 31;
  // the bar heights rise and fall like traffic.
  constexpr int kHeights[] = {4, 7, 10, 6, 12, 9, 13, 8};  // units, one bar every 4 columns
  constexpr TColor kBlue = 0xC00000;
  std::vector<TIconShape> shapes{{{0, 0, kIconGrid, kIconGrid}, clWhite}};
  for (int bar = 0; bar < 8; ++bar) {
    const int left = bar * 4;
    shapes.push_back({{left, 15 - kHeights[bar], left + 4, 15}, clGreen});
    const int blueTop = kIconGrid - 1 - kHeights[(bar + 3) % 8];
    shapes.push_back({{left, blueTop, left + 4, kIconGrid - 1}, kBlue});
  }
  return shapes;
}

void DrawIcon(TBitmap& icon, int size) {
  // A grid line at unit u becomes the first pixel whose centre, (x + 0.5) * 32 / size units,
  // lies at or past u: x = ceil((u * size - 16) / 32). At size 32 that is u itself.
  const auto pixel = [size](int unit) { return (unit * size + kIconGrid / 2 - 1) / kIconGrid; };
  icon.SetHeight(size);
  icon.SetWidth(size);
  TCanvas& canvas = icon.Canvas();
  for (const TIconShape& shape : IconShapes()) {
    const TRect& r = shape.Rect;
    canvas.Brush.SetColor(shape.Color);
    canvas.FillRect({pixel(r.Left), pixel(r.Top), pixel(r.Right), pixel(r.Bottom)});
  }
}

void SetProgramIcon(TForm& form) {
  TBitmap icon;
  DrawIcon(icon);
  form.SetIcon(icon);
}

}  // namespace zelmora
