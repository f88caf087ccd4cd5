// Zelmora - network traffic monitor. The text of the program's windows.
#include "monitor/WindowText.h"

namespace zelmora {

TFont WindowFont() { return DialogFont(); }

void LoadWindowLabel(TLabel& label, TForm& parent, int top, const char* caption) {
  label.SetParent(&parent);
  label.SetBounds(0, top, label.Width(), label.Height());
  label.SetFont(WindowFont());
  label.SetCaption(caption);
  label.SetColor(clWindow);
  label.SetTransparent(false);
}

}  // namespace zelmora
