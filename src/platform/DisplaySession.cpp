// Zelmora - network traffic monitor. Which display server the toolkit talks to.
#include "platform/DisplaySession.h"

#include <cstdlib>
#include <string_view>

namespace zelmora {

namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool HasPlatformArgument(int argc, const char* const* argv) {
  // Qt takes the argument after "-platform" as the plugin's name, and reads "--platform" as
  // "-platform"; a "-platform" with nothing after it chooses nothing.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-platform" || argument == "--platform") return true;
  }
  return false;
}

TDisplayEnvironment CurrentDisplayEnvironment(int argc, const char* const* argv) {
  TDisplayEnvironment environment;
  environment.QtPlatform = EnvironmentValue("QT_QPA_PLATFORM");
  environment.WaylandDisplay = EnvironmentValue("WAYLAND_DISPLAY");
  environment.X11Display = EnvironmentValue("DISPLAY");
  environment.PlatformArgument = HasPlatformArgument(argc, argv);
  return environment;
}

std::string ChooseQtPlatform(const TDisplayEnvironment& environment) {
  // Qt, too, takes an empty variable for an unset one.
  if (!environment.QtPlatform.empty() || environment.PlatformArgument) return {};
  if (environment.WaylandDisplay.empty()) return {};
  return environment.X11Display.empty() ? "wayland" : "xcb;wayland";
}

}  // namespace zelmora
