// Zelmora - network traffic monitor. The desktop's light or dark preference, where Qt's
// platform theme leaves the palette to Qt.
#pragma once

namespace zelmora {

// Whether the application's palette is the one Qt falls back on when the platform theme gives
// none of its own: Qt 6's built-in light palette, which is the Fusion style's standard palette.
// A theme that reads a desktop's colours (KDE's reads kdeglobals, qt6ct its own scheme) gives
// its own palette, with the desktop's light or dark colours already in it; Qt 6.4's GNOME and
// generic themes give none, and know nothing of GNOME's dark preference. Asked at start, before
// the program sets a palette of its own.
[[nodiscard]] bool PaletteIsQtsFallback();

// Dark: the Fusion style with the program's dark palette, in GNOME's dark colours (Adwaita's
// dark variant), for every window, tooltip and dialog. Not dark: the style and palette the
// application had before the first call that made it dark.
void SetDarkScheme(bool dark);

}  // namespace zelmora
