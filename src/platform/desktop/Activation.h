// Zelmora - network traffic monitor. How the desktop asked for a start: the startup ID of X11
// startup notification and the token of Wayland's xdg-activation, which a launcher passes in
// the environment and a window uses to become the active one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

struct TActivation {
  std::string StartupId;     // DESKTOP_STARTUP_ID; empty: none
  std::string WaylandToken;  // XDG_ACTIVATION_TOKEN; empty: none

  bool operator==(const TActivation&) const = default;
};

// The longest token that is passed on; launchers make IDs of a few dozen characters.
inline constexpr std::size_t kMaxActivationToken = 255;

// A token that can travel as one word: 1 to kMaxActivationToken printable ASCII characters
// without blanks. Anything else is no token of a launcher we know, and is not used.
[[nodiscard]] bool IsActivationToken(std::string_view token) noexcept;

// The X server time at which the launcher acted, from a startup ID that ends in
// "_TIME<decimal>" (the form of the startup-notification protocol); none without it.
[[nodiscard]] std::optional<std::uint32_t> StartupIdTime(std::string_view startupId) noexcept;

// Reads both variables and keeps them; a malformed one is dropped. Call it before the toolkit
// sets itself up: Qt takes them out of the environment for the first window it shows, which
// is how a first start uses them. A second call changes nothing.
void CaptureStartActivation();

// What CaptureStartActivation kept. For a start without a startup ID on X11 it is one made
// from the X server's time now, as desktops make for programs started from a terminal: the
// moment of this start is a user's action that the running copy's window may answer.
[[nodiscard]] TActivation StartActivation();

}  // namespace zelmora
