// Zelmora - network traffic monitor. The desktop font for a font of a form description.
#pragma once

#include <QFont>

#include "platform/Graphics.h"

namespace zelmora {

// "MS Shell Dlg 2" is the dialog font of the desktop the window was designed on: it maps to
// the desktop's own UI face. "Terminal" was a fixed-pitch bitmap face: it maps to the
// system's monospace face. Other names are asked of fontconfig as they stand. A negative
// height is the character height (em size) in pixels; a positive one the cell height.
QFont DesktopFont(const TFont& font);

}  // namespace zelmora
