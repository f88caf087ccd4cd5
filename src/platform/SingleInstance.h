// Zelmora - network traffic monitor. The single-instance marker.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// The per-user folder that holds the marker's lock file: $XDG_RUNTIME_DIR/zelmora when
// XDG_RUNTIME_DIR names a folder of ours that nobody else may enter, else /tmp/zelmora-<uid>. Only
// the name is worked out here; the folder is made and checked where it is used.
[[nodiscard]] std::string DefaultRuntimeDir();

// A named marker that one process of the user holds until it ends: an exclusive flock on
// "<name>.lock" in the runtime folder. The kernel drops the lock with the holder's last
// descriptor, so a copy that crashed or was killed leaves nothing that blocks the next start.
// Creating it never waits. The runtime folder is used only when it is a real directory
// (no symlink) of our user with no access for group or others; it is made with mode 0700
// when missing (its parent must exist).
class TInstanceMarker {
 public:
  TInstanceMarker() noexcept = default;  // an empty marker, as a failed creation gives
  TInstanceMarker(TInstanceMarker&& other) noexcept;
  TInstanceMarker& operator=(TInstanceMarker&& other) noexcept;
  TInstanceMarker(const TInstanceMarker&) = delete;
  TInstanceMarker& operator=(const TInstanceMarker&) = delete;
  ~TInstanceMarker();

  // Takes the marker, or finds that another holder has it (AlreadyExists). Every failure
  // (an unsafe or missing folder, a name that is no plain file name, a lock that cannot be
  // taken) gives a marker that is not Valid; the program then runs without a guard.
  [[nodiscard]] static TInstanceMarker Create(std::string_view name,
                                              const std::string& runtimeDir = DefaultRuntimeDir());

  // False when the marker could not be created, or after Close.
  [[nodiscard]] bool Valid() const noexcept { return FValid; }
  // True when another holder had the marker already. Such a marker is valid but holds
  // nothing.
  [[nodiscard]] bool AlreadyExists() const noexcept { return FAlreadyExists; }

  // Gives the marker up (if held) and leaves an empty marker; a second Close does nothing.
  void Close() noexcept;

 private:
  TInstanceMarker(int fd, bool alreadyExists) noexcept
      : FFd(fd), FValid(true), FAlreadyExists(alreadyExists) {}

  int FFd = -1;  // the locked file's descriptor while the marker is held, else -1
  bool FValid = false;
  bool FAlreadyExists = false;
};

}  // namespace zelmora
