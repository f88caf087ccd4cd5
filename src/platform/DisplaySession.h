// Zelmora - network traffic monitor. Which display server the toolkit talks to.
#pragma once

#include <string>

namespace zelmora {

// What the program can tell about the desktop session before the toolkit starts.
struct TDisplayEnvironment {
  std::string QtPlatform;         // QT_QPA_PLATFORM: the user's choice of Qt platform plugin
  std::string WaylandDisplay;     // WAYLAND_DISPLAY: a Wayland compositor runs the session
  std::string X11Display;         // DISPLAY: an X server, in a Wayland session XWayland
  bool PlatformArgument = false;  // a "-platform NAME" argument, Qt's other way to choose
};

// Reads the environment variables above and looks for Qt's -platform argument.
[[nodiscard]] TDisplayEnvironment CurrentDisplayEnvironment(int argc, const char* const* argv);

// True when argv holds "-platform NAME" (or "--platform NAME"), as Qt reads it.
[[nodiscard]] bool HasPlatformArgument(int argc, const char* const* argv);

// The Qt platform plugins to ask for, in Qt's "first;fallback" form, or empty to leave the
// choice to Qt. A window can keep itself on top and take a stored position only under X11,
// so a Wayland session that offers XWayland gets "xcb;wayland" (native Wayland should
// XWayland fail to answer); one without XWayland gets "wayland". A choice the user made
// stands, and so does Qt's own choice outside Wayland sessions.
[[nodiscard]] std::string ChooseQtPlatform(const TDisplayEnvironment& environment);

}  // namespace zelmora
