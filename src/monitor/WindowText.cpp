// Zelmora - network traffic monitor. The text of the program's windows.
#include "monitor/WindowText.h"

namespace zelmora {

TFont WindowFont() {
  TFont font;
  font.Name = "MS Shell Dlg 2";
  font.Height = -11;
  font.Color = clWindowText;
  return font;
}

void LoadWindowLabel(TLabel& label, TForm& parent, int top, const char* caption) {
  label.SetParent(&parent);
  label.SetBounds(0, top, label.Width(), label.Height());
  label.SetFont(WindowFont());
  label.SetCaption(caption);
  label.SetColor(clWindow);
  label.SetTransparent(false);
}

}  // namespace zelmora
