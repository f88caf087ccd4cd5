// Zelmora - network traffic monitor. Which display server the toolkit talks to.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

// What the program can tell about the desktop session before the toolkit starts.
struct TDisplayEnvironment {
  std::string QtPlatform;            // QT_QPA_PLATFORM: the user's choice of Qt platform plugin
  std::string WaylandDisplay;        // WAYLAND_DISPLAY: a Wayland compositor runs the session
  std::string X11Display;            // DISPLAY: an X server, in a Wayland session XWayland
  bool PlatformArgument = false;     // a "-platform NAME" argument, Qt's other way to choose
  std::string PlatformName = {};     // the NAME of the last "-platform NAME", as Qt takes it
  std::string DisplayArgument = {};  // "-display NAME": the X display, before DISPLAY
  std::string RuntimeDir = {};       // XDG_RUNTIME_DIR: where a relative WAYLAND_DISPLAY lies
  std::string SessionType = {};      // XDG_SESSION_TYPE: "x11", "wayland", ... (Qt's default)
  std::string Desktop = {};          // XDG_CURRENT_DESKTOP and XDG_SESSION_DESKTOP, joined
  bool PluginPathGiven = false;      // Qt also looks for plugins where the user said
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

// How the program finds out whether a display answers, before the toolkit tries (and, when
// it fails, aborts). Tests hand in their own.
struct TDisplayProbes {
  std::function<bool(const std::string& display)> X11Opens;         // an X display name
  std::function<bool(const std::string& socketPath)> WaylandOpens;  // the compositor's socket
  std::function<bool(const std::string& platform)> PluginMissing;   // certainly not installed
};

// How long a start waits for a display server that does not answer (one stopped with
// SIGSTOP, or too hung to take a connection) before it says so, as for one that is not there:
// about 2 s in all, short enough that a start from a terminal ends before one wonders whether
// it hangs, and many times what a working server needs. An X server gets the most of it: its
// answer takes a round trip, which over ssh's X forwarding may take several hundred
// milliseconds; a Wayland compositor is local and answers the probe's one request as soon as
// its event loop reads it, within a millisecond when idle, and 0.5 s leaves room for one busy
// with a frame (17 ms at 60 Hz) many times over.
inline constexpr std::chrono::milliseconds kX11AnswerBound{1500};
inline constexpr std::chrono::milliseconds kWaylandAnswerBound{500};

// The bounds of the system's probes, each for connect and answer together; tests give
// shorter ones.
struct TDisplayProbeBounds {
  std::chrono::milliseconds X11Answer = kX11AnswerBound;
  std::chrono::milliseconds WaylandAnswer = kWaylandAnswerBound;
};

// The probes of this system: an X connection (xcb_connect, with the X authority), a round
// trip to the Wayland compositor (wl_display.sync), and Qt's plugin folder. A display server
// that has not answered within its bound counts as one that cannot be opened.
[[nodiscard]] TDisplayProbes SystemDisplayProbes(const TDisplayProbeBounds& bounds = {});

// The Qt platform plugins that Qt tries, in order, for this environment: the -platform
// argument, else QT_QPA_PLATFORM, else Qt's default for the session ("xcb", "wayland;xcb" in
// a Wayland session other than GNOME's), each without its ":options".
[[nodiscard]] std::vector<std::string> QtPlatformsTried(const TDisplayEnvironment& environment);

// Why none of the platforms that Qt tries can start, as one line without the program's name,
// for example "cannot open display ':9' (set DISPLAY or WAYLAND_DISPLAY)"; nothing when one
// of them may start. Platforms other than X11 and Wayland (offscreen, vnc, eglfs, ...) are
// left to Qt.
[[nodiscard]] std::optional<std::string> DisplayProblem(const TDisplayEnvironment& environment,
                                                        const TDisplayProbes& probes);

// What the check of the display before a start found.
struct TDisplayCheck {
  std::optional<std::string> Problem;  // as DisplayProblem says it: the start ends with it
  std::string QtPlatform = {};         // for QT_QPA_PLATFORM; empty: the user's or Qt's choice
};

// The check above with the platforms that the program asks Qt for (ChooseQtPlatform) in place
// of an unset QT_QPA_PLATFORM, probing each display server at most once. Of the program's own
// choice, those before the first that may start are left out: a display server that did not
// answer the probe would not answer Qt either, and Qt's xcb_connect waits for an X server for
// good. A choice of the user's stands as it was made.
[[nodiscard]] TDisplayCheck CheckDisplay(const TDisplayEnvironment& environment,
                                         const TDisplayProbes& probes);

// The check above for this process, with the system's probes.
[[nodiscard]] TDisplayCheck CheckDisplay(int argc, const char* const* argv);

}  // namespace zelmora
