// Zelmora - network traffic monitor. The start's startup ID and activation token.
#include "platform/desktop/Activation.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/desktop/X11Window.h"

namespace zelmora {

namespace {

struct TCaptured {
  bool Done = false;
  TActivation Activation;
};

TCaptured& Captured() {
  static TCaptured captured;
  return captured;
}

std::string TokenFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && IsActivationToken(value) ? std::string(value) : std::string();
}

}  // namespace

bool IsActivationToken(std::string_view token) noexcept {
  return !token.empty() && token.size() <= kMaxActivationToken &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::optional<std::uint32_t> StartupIdTime(std::string_view startupId) noexcept {
  constexpr std::string_view kMark = "_TIME";
  const std::size_t mark = startupId.rfind(kMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startupId.substr(mark + kMark.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // X server times are 32-bit milliseconds; 0 means "now" in requests and is no time.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || time == 0) {
    return std::nullopt;
  }
  return time;
}

void CaptureStartActivation() {
  TCaptured& captured = Captured();
  if (captured.Done) return;
  captured.Done = true;
  captured.Activation = {TokenFromEnvironment("DESKTOP_STARTUP_ID"),
                         TokenFromEnvironment("XDG_ACTIVATION_TOKEN")};
}

TActivation StartActivation() {
  TActivation activation = Captured().Activation;
  if (activation.StartupId.empty() && X11Running()) {
    // An ID of our own in the form launchers use: unique, and ending in the time.
    if (const std::optional<std::uint32_t> now = X11ServerTime()) {
      activation.StartupId =
          "zelmora-" + std::to_string(::getpid()) + "_TIME" + std::to_string(*now);
    }
  }
  return activation;
}

}  // namespace zelmora
