// Zelmora - network traffic monitor. A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace zelmora {

// Owns at most one descriptor, with -1 for none; a move empties the source, so two objects never
// close the same one.
class TFd {
 public:
  TFd() noexcept = default;
  explicit TFd(int fd) noexcept : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and leave the object empty.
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
  // The caller must close what this returns.
  [[nodiscard]] int Release() noexcept { return std::exchange(FFd, -1); }
  void Reset() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
};

}  // namespace zelmora
