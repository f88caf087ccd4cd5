// Zelmora - network traffic monitor. File-system helpers.
#include "platform/FileUtils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace zelmora {

namespace {

// The first readlink() try; a path that fills it is retried with twice the room.
constexpr std::size_t kFirstPathBuffer = 4096;  // PATH_MAX on Linux

}  // namespace

std::string ExecutablePath() {
  std::string path(kFirstPathBuffer, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    // readlink() does not say whether it cut the path; a full buffer may have been cut.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::uint64_t> FileInode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_ino);
}

std::string ExtractFilePath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0 when it starts with none
// (a stray continuation byte, a cut or overlong sequence, a surrogate, a code above U+10FFFF).
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text) noexcept {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, narrower for some lead bytes
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string FileNameText(std::string_view name) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  std::string text;
  text.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = Utf8SequenceLength(name);
    text.append(length == 0 ? kReplacement : name.substr(0, length));
    name.remove_prefix(length == 0 ? 1 : length);
  }
  return text;
}

namespace {

[[nodiscard]] std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

[[nodiscard]] std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

TUserFolders TUserFolders::OfThisProcess() {
  TUserFolders user;
  // /proc/self/exe names the program with its links followed, so the folder it is compared
  // with is taken the same way (/bin is a link to /usr/bin on current Debian).
  const std::string configured = ZELMORA_INSTALL_BINDIR;
  char* real = ::realpath(configured.c_str(), nullptr);
  user.InstallBinDir = WithSlash(real != nullptr ? real : configured);
  std::free(real);
  user.ConfigHome = Environment("XDG_CONFIG_HOME");
  user.Home = Environment("HOME");
  user.StateHome = Environment("XDG_STATE_HOME");
  if (user.Home.empty() || user.Home.front() != '/') {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) user.Home = entry->pw_dir;
  }
  return user;
}

TSettingsFolder SettingsFolder(std::string_view programDir, const TUserFolders& user) {
  if (!programDir.empty() && programDir != user.InstallBinDir) {
    return {std::string(programDir) + "Config/", 0755};
  }
  std::string configHome = user.ConfigHome;
  if (configHome.empty() || configHome.front() != '/') {
    if (user.Home.empty() || user.Home.front() != '/') return {};
    configHome = WithSlash(user.Home) + ".config";
  }
  return {WithSlash(configHome) + "zelmora/", 0700};
}

std::string SettingsFileIn(std::string_view folder) {
  return folder.empty() ? std::string() : std::string(folder) + "Config.ini";
}

TSettingsFolder TotalsFolder(std::string_view programDir, const TUserFolders& user) {
  if (!programDir.empty() && programDir != user.InstallBinDir) {
    return SettingsFolder(programDir, user);
  }
  std::string stateHome = user.StateHome;
  if (stateHome.empty() || stateHome.front() != '/') {
    if (user.Home.empty() || user.Home.front() != '/') return {};
    stateHome = WithSlash(user.Home) + ".local/state";
  }
  return {WithSlash(stateHome) + "zelmora/", 0700};
}

}  // namespace zelmora
