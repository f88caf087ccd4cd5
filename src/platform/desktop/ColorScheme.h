// Zelmora - network traffic monitor. The desktop's light or dark preference, where Qt's
// platform theme leaves the palette to Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The values of the desktop portal's colour scheme (org.freedesktop.appearance color-scheme).
inline constexpr std::uint32_t kNoPreference = 0;
inline constexpr std::uint32_t kPreferDark = 1;
inline constexpr std::uint32_t kPreferLight = 2;

// How long the start waits for the desktop's answer: long enough for a portal that runs to
// answer (a few milliseconds), short enough that a slow one does not hold the window back.
inline constexpr std::chrono::milliseconds kColorSchemeWait{200};

// Follows GNOME's dark preference where the platform theme leaves the palette to Qt
// (PaletteIsQtsFallback): reads the colour scheme from the desktop portal
// (org.freedesktop.portal.Settings.Read of org.freedesktop.appearance color-scheme, on the
// session bus) and follows its SettingChanged signal for as long as it lives; "prefer dark"
// makes the program dark (SetDarkScheme), anything else gives it its light look back. Without
// a bus, or a portal, or that setting, the look stays as it is. Nothing here ever blocks: the
// bus is reached over a TBusLink of its own (Notifications.h), whose handshake is bounded in
// time, and the portal is asked without waiting for its reply, which is taken whenever it
// comes, on the thread that made the object. Needs the widget application.
class TDesktopColorScheme {
 public:
  // The environment's session bus (SessionNotificationBusAddress).
  TDesktopColorScheme();
  // The bus that NotificationBusAddress(addressList, runtimeDir) gives, with that bound for
  // its handshake; tests give a private one.
  TDesktopColorScheme(std::string_view addressList, const std::string& runtimeDir,
                      std::chrono::milliseconds answerBound);
  TDesktopColorScheme(const TDesktopColorScheme&) = delete;
  TDesktopColorScheme& operator=(const TDesktopColorScheme&) = delete;
  // Never waits for the bus.
  ~TDesktopColorScheme();

  // Decides whether to follow the desktop at all (the palette must still be Qt's own), asks the
  // portal, and serves the event loop until the portal answered, or told that it has no
  // answer, or wait is over. A later answer is taken when it comes.
  void Start(std::chrono::milliseconds wait = kColorSchemeWait);
  // Whether Start found the palette left to Qt, and so follows the desktop.
  [[nodiscard]] bool Follows() const noexcept;
  // The colour scheme last heard from the portal; none so far.
  [[nodiscard]] std::optional<std::uint32_t> Preference() const noexcept;
  // How many SettingChanged signals came, of any setting (the colour scheme's or another's).
  [[nodiscard]] int SettingChanges() const noexcept;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zelmora
