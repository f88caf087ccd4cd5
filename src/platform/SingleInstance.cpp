// Zelmora - network traffic monitor. The single-instance marker: flock on a file in a private
// runtime folder.
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace zelmora {

namespace {

class TFd {
 public:
  TFd() noexcept = default;
  explicit TFd(int fd) noexcept : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Reset();
      FFd = std::exchange(other.FFd, -1);
    }
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }

  [[nodiscard]] int Get() const noexcept { return FFd; }
  [[nodiscard]] bool Valid() const noexcept { return FFd >= 0; }
  [[nodiscard]] int Release() noexcept { return std::exchange(FFd, -1); }
  void Reset() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
};

// "dir/" and "dir" name the same folder, but a trailing slash makes open() follow a symlink
// even under O_NOFOLLOW.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A name that stays one entry inside the runtime folder.
bool IsPlainFileName(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Ours alone: a directory of our effective user that group and others may not enter.
// Anything else may be someone else's trap for our lock file.
bool IsPrivateDir(const struct stat& status) noexcept {
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// Opens the runtime folder, making it first (mode 0700) when create is set, and checks the
// folder it actually opened: O_NOFOLLOW refuses a symlink, fstat sees the same directory
// that later openat calls use. Gives an invalid descriptor for a folder that is not ours.
TFd OpenPrivateDir(const std::string& dir, bool create) {
  if (dir.empty()) return {};
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  TFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0 || !IsPrivateDir(status)) return {};
  return folder;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string DefaultRuntimeDir() {
  // XDG_RUNTIME_DIR is followed even when it is a symlink (the session manager set it), but
  // only when it is absolute and private; our own folder inside it is checked again on use.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    const std::string base = WithoutTrailingSlashes(xdg);
    struct stat status {};
    if (::stat(base.c_str(), &status) == 0 && IsPrivateDir(status)) {
      return base + "/zelmora";
    }
  }
  return "/tmp/zelmora-" + std::to_string(::geteuid());
}

TInstanceMarker::TInstanceMarker(TInstanceMarker&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)),
      FValid(std::exchange(other.FValid, false)),
      FAlreadyExists(std::exchange(other.FAlreadyExists, false)) {}

TInstanceMarker& TInstanceMarker::operator=(TInstanceMarker&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = std::exchange(other.FFd, -1);
    FValid = std::exchange(other.FValid, false);
    FAlreadyExists = std::exchange(other.FAlreadyExists, false);
  }
  return *this;
}

TInstanceMarker::~TInstanceMarker() { Close(); }

TInstanceMarker TInstanceMarker::Create(std::string_view name, const std::string& runtimeDir) {
  if (!IsPlainFileName(name)) return {};
  const TFd folder = OpenPrivateDir(WithoutTrailingSlashes(runtimeDir), true);
  if (!folder.Valid()) return {};
  const std::string fileName = std::string(name) + ".lock";
  TFd file(
      ::openat(folder.Get(), fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat status {};
  if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  for (;;) {
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) return {file.Release(), false};
    // Someone holds it: a valid marker that holds nothing, so the file is closed again.
    if (errno == EWOULDBLOCK) return {-1, true};
    if (errno != EINTR) return {};
  }
}

void TInstanceMarker::Close() noexcept {
  // A plain close, never LOCK_UN: the lock belongs to the open file, which a forked child
  // may share, and the kernel drops it with the last descriptor.
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FValid = false;
  FAlreadyExists = false;
}

}  // namespace zelmora
