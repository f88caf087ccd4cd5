// Zelmora - network traffic monitor. What Qt offers no API for on X11: the hints and requests
// of the Extended Window Manager Hints (EWMH) and of startup notification, sent through xcb.
// Every function does nothing (or answers "no") where the application does not run on X11.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

namespace zelmora {

// True when the application runs on X11, XWayland included.
[[nodiscard]] bool X11Running();

// The X server's time now, from a property change on a connection of its own (Qt reads the
// events of its own connection on another thread); none without an X server.
[[nodiscard]] std::optional<std::uint32_t> X11ServerTime();

// Before the top-level window is first mapped: above other windows, without a taskbar or
// pager entry, on every workspace, and, where known, the time of the user's action that
// started it (so that window managers with focus-stealing prevention give it the focus).
void X11PrepareTopLevel(QWidget& window, std::optional<std::uint32_t> userTime);

// Asks the window manager to show the mapped window on every workspace.
void X11ShowOnAllWorkspaces(QWidget& window);

// Asks the window manager to make the mapped window the active one, for the user's action at
// that X server time (a window manager with focus-stealing prevention refuses when the user
// has acted elsewhere since).
void X11Activate(QWidget& window, std::uint32_t userTime);

// Gives the window the startup ID of the start it answers and tells the launcher that this
// start is complete (startup notification's "remove" message), so that its busy cursor or
// entry goes.
void X11CompleteStartup(QWidget& window, const std::string& startupId);

// True while the window manager keeps the window maximized (in either direction) or full
// screen: its geometry then is the window manager's, not the user's.
[[nodiscard]] bool X11Maximized(QWidget& window);

}  // namespace zelmora
