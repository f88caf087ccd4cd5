// Zelmora - network traffic monitor. File-system helpers.
#include "platform/FileUtils.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <new>

namespace zelmora {

namespace {

// Folders made for the settings are readable by everyone and writable by their owner only.
constexpr mode_t kFolderMode = 0755;

// The first readlink() try; a path that fills it is retried with twice the room.
constexpr std::size_t kFirstPathBuffer = 4096;  // PATH_MAX on Linux

[[nodiscard]] bool IsDirectory(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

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

std::string ExtractFilePath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

bool ForceDirectories(std::string_view dir) noexcept {
  // A NUL byte would end the path early at the system call: that folder is not dir.
  if (dir.empty() || dir.find('\0') != std::string_view::npos) return false;
  try {
    const std::string path(dir);
    if (IsDirectory(path)) return true;
    // Make each ancestor in turn, from the root down. A failure on the way (EEXIST for one
    // that is there, EACCES for one we may not make) is not looked at here: the final check
    // decides.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      (void)::mkdir(path.substr(0, slash).c_str(), kFolderMode);
    }
    (void)::mkdir(path.c_str(), kFolderMode);
    return IsDirectory(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace zelmora
