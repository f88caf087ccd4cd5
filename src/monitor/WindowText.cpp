// Zelmora - network traffic monitor. The text of the program's windows.
#include "monitor/WindowText.h"

namespace zelmora {

TFont WindowFont() { return DialogFont(); }

TFont ScaleFont() {
  TFont font = WindowFont();
  font.Name = "Terminal";
  return font;
}

void LoadWindowLabel(TLabel& label, TForm& parent, int top, const std::string& caption) {
  label.SetParent(&parent);
  label.SetBounds(0, top, label.Width(), label.Height());
  label.SetFont(WindowFont());
  label.SetCaption(caption);
  label.SetColor(clWindow);
  label.SetTransparent(false);
}

void LoadScaleLabel(TLabel& label, TQuiloTrend& chart, const std::string& caption) {
  chart.SetScaleLabel(&label);
  label.SetParent(&chart);
  label.SetBounds(0, 0, label.Width(), label.Height());
  // In black or white by the chart's surface, not in the window's text colour: the chart keeps
  // its white surface under a dark palette, whose light text would vanish on it.
  TFont font = ScaleFont();
  font.Color = TextColorOn(chart.BackGroundColor());
  label.SetFont(font);
  label.SetCaption(caption);
  label.SetColor(clHighlightText);
  label.SetTransparent(true);
}

}  // namespace zelmora
