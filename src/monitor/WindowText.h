// Zelmora - network traffic monitor. The text of the program's windows: the dialog font and
// the plain labels set in it, shared by the monitor window and the usage window.
#pragma once

#include "platform/Forms.h"
#include "platform/StdCtrls.h"

namespace zelmora {

// The windows' font: the dialog font, in the window text colour.
[[nodiscard]] TFont WindowFont();

// Puts label on parent at top, in the dialog font, with caption, opaque on the window's
// colour; its width and height follow the caption.
void LoadWindowLabel(TLabel& label, TForm& parent, int top, const char* caption);

}  // namespace zelmora
