// Zelmora - network traffic monitor. The single-instance marker and the hand-over by which a
// second start asks the running copy to come to the front.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop/Activation.h"

namespace zelmora {

// The per-user folder that holds the marker's lock file and the hand-over socket:
// $XDG_RUNTIME_DIR/zelmora when XDG_RUNTIME_DIR names a folder of ours that nobody else may
// enter; else <userRuntimeRoot>/<uid>/zelmora when that folder is a real directory of ours
// with mode 0700 (logind's /run/user/<uid>, which a start outside the session's environment
// must meet too: after `su`, from cron, under `env -i`); else /tmp/zelmora-<uid>. Only the
// name is worked out here; the folder is made and checked where it is used.
[[nodiscard]] std::string DefaultRuntimeDir(const std::string& userRuntimeRoot = "/run/user");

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

// The requests that the hand-over socket accepts, each ended by the end of the peer's side:
// the plain one, and the one that carries the second start's startup ID and activation token
// (each a word of IsActivationToken, or "-" for none) after a blank each. The trailing digit
// numbers the request's form, so that a later program can tell forms apart.
inline constexpr std::string_view kHandOverRequest = "ZELMORA/RAISE/1";
inline constexpr std::string_view kHandOverActivateRequest = "ZELMORA/RAISE/2";

// The running copy's end of the hand-over: listens on the stream socket "<title>.sock" in the
// runtime folder and serves it in the Qt event loop of the thread that made it, never
// blocking that thread. A peer of our user id that sends one request and then ends its side
// gets a one-byte acknowledgement, and onRequest runs through the handler dispatcher with
// what the request carried. Every other peer, and every other content (other bytes, more
// bytes, a request not complete within a quarter second), is dropped without effect. Make it
// only while holding the instance marker: it removes whatever socket file an earlier copy
// left behind. The socket file goes when the server goes. Needs the application object (any
// Qt application).
class THandOverServer {
 public:
  THandOverServer(std::string_view title, std::function<void(const TActivation&)> onRequest,
                  const std::string& runtimeDir = DefaultRuntimeDir());
  // For a handler that has no use for the startup ID and token.
  THandOverServer(std::string_view title, const std::function<void()>& onRequest,
                  const std::string& runtimeDir = DefaultRuntimeDir());
  THandOverServer(const THandOverServer&) = delete;
  THandOverServer& operator=(const THandOverServer&) = delete;
  ~THandOverServer();

  // False when the socket could not be set up (an unsafe folder, a path too long for a
  // socket address, a failed bind); the program then runs on without the hand-over.
  [[nodiscard]] bool Listening() const noexcept;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The second start's end: sends the request, with the startup ID and token of activation
// (those that are tokens; the others as none), to the copy that listens under title and
// returns whether that copy acknowledged it. Returns false, without a message, when none
// listens or it does not answer; gives up within about half a second on every path.
[[nodiscard]] bool RequestHandOver(std::string_view title, const TActivation& activation,
                                   const std::string& runtimeDir = DefaultRuntimeDir());
// The same with this start's own (StartActivation).
[[nodiscard]] bool RequestHandOver(std::string_view title,
                                   const std::string& runtimeDir = DefaultRuntimeDir());

}  // namespace zelmora
