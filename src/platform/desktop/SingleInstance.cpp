// Zelmora - network traffic monitor. The single-instance marker (flock on a file in a private
// runtime folder) and the hand-over socket (AF_UNIX stream, served by a QSocketNotifier).
#include "platform/desktop/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kRequest = kHandOverRequest;
constexpr std::string_view kActivateRequest = kHandOverActivateRequest;
// The longest request: the second form with two tokens of the greatest length.
constexpr std::size_t kMaxRequest = kActivateRequest.size() + 2 * (1 + kMaxActivationToken);
constexpr std::string_view kNoToken = "-";
constexpr char kAck = '+';  // the running copy's answer: it took the request

// A second start must be over within one second, start-up included, so the client gives
// connect and send 100 ms each (they wait only when the listener's backlog is full) and the
// acknowledgement 300 ms: at most 0.5 s in all.
constexpr auto kSendTimeout = 100ms;
constexpr auto kAckTimeout = 300ms;

// A real second start sends its request right after connecting, microseconds before the
// running copy accepts; a peer that has not finished after 250 ms never will.
constexpr auto kRequestTimeout = 250ms;

// Connections served at once. A second start takes one for microseconds; more than a few at
// a time is nobody's start, and the cap keeps such peers from using up our descriptors.
constexpr int kMaxConnections = 8;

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
// Anything else may be someone else's trap for our lock file or socket.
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

// The socket's address: a path, as the folder check has made it safe to use one. The folder
// is ours alone and its parent is either ours too ($XDG_RUNTIME_DIR) or sticky (/tmp), so no
// other user can swap it between the check and the bind or connect. False when the path
// does not fit sun_path (108 bytes with its terminating zero).
bool SocketAddress(const std::string& dir, std::string_view fileName, sockaddr_un& address) {
  const std::string path = dir + '/' + std::string(fileName);
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::string SocketFileName(std::string_view title) { return std::string(title) + ".sock"; }

bool SetTimeout(int socket, int option, std::chrono::microseconds timeout) noexcept {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
  return ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof(value)) == 0;
}

bool PeerIsOurUser(int socket) noexcept {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         length == sizeof(peer) && peer.uid == ::geteuid();
}

// Whether the bytes so far may still become a request.
bool MayBecomeRequest(std::string_view soFar) noexcept {
  if (soFar.size() > kMaxRequest) return false;
  if (kRequest.starts_with(soFar) || kActivateRequest.starts_with(soFar)) return true;
  return soFar.starts_with(kActivateRequest) && soFar[kActivateRequest.size()] == ' ';
}

std::string_view NextWord(std::string_view& rest) noexcept {
  const std::size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return word;
}

// What a whole request carries; none for bytes that are no request.
std::optional<TActivation> ParseRequest(std::string_view bytes) {
  if (bytes == kRequest) return TActivation{};
  if (!bytes.starts_with(kActivateRequest) || bytes.size() < kActivateRequest.size() + 1 ||
      bytes[kActivateRequest.size()] != ' ') {
    return std::nullopt;
  }
  std::string_view rest = bytes.substr(kActivateRequest.size() + 1);
  const std::string_view startupId = NextWord(rest);
  const std::string_view waylandToken = NextWord(rest);
  const auto token = [](std::string_view word) {
    return word == kNoToken ? std::string() : std::string(word);
  };
  if (!rest.empty() || !IsActivationToken(startupId) || !IsActivationToken(waylandToken) ||
      bytes.back() == ' ') {
    return std::nullopt;
  }
  return TActivation{token(startupId), token(waylandToken)};
}

std::string RequestFor(const TActivation& activation) {
  const auto word = [](const std::string& token) {
    return IsActivationToken(token) && token != kNoToken ? std::string_view(token) : kNoToken;
  };
  if (word(activation.StartupId) == kNoToken && word(activation.WaylandToken) == kNoToken) {
    return std::string(kRequest);
  }
  return std::string(kActivateRequest) + ' ' + std::string(word(activation.StartupId)) + ' ' +
         std::string(word(activation.WaylandToken));
}

// One accepted connection of our user: reads at most one byte more than the request, without
// ever blocking, until the peer ends its side, and acts only on exactly the request. Dropped
// on anything else and when kRequestTimeout runs out. It is a child of the server's QObject,
// so the server's end takes every open connection with it.
class TConnection final : public QObject {
 public:
  TConnection(TFd fd, const std::function<void(const TActivation&)>& onRequest, int& openCount,
              QObject* parent)
      : QObject(parent),
        FFd(std::move(fd)),
        FNotifier(FFd.Get(), QSocketNotifier::Read),
        FOnRequest(onRequest),
        FOpenCount(openCount) {
    ++FOpenCount;
    QObject::connect(&FNotifier, &QSocketNotifier::activated, this, [this] { ReadSome(); });
    FDeadline.setSingleShot(true);
    QObject::connect(&FDeadline, &QTimer::timeout, this, [this] { Drop(); });
    FDeadline.start(kRequestTimeout);
  }

 private:
  // Each pass either takes at least one byte or ends the reading, so the loop is bounded by
  // the buffer's size. Nothing may touch this object after Answer: its handler may have
  // ended the server.
  void ReadSome() {
    while (FFd.Valid()) {
      const ssize_t received =
          ::recv(FFd.Get(), FBuffer.data() + FReceived, FBuffer.size() - FReceived, MSG_DONTWAIT);
      if (received > 0) {
        FReceived += static_cast<std::size_t>(received);
        const std::string_view soFar(FBuffer.data(), FReceived);
        // Other bytes, or more than a request can be.
        if (!MayBecomeRequest(soFar)) return Drop();
      } else if (received == 0) {
        const std::optional<TActivation> request =
            ParseRequest(std::string_view(FBuffer.data(), FReceived));
        return request ? Answer(*request) : Drop();
      } else if (errno != EINTR) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) Drop();
        return;
      }
    }
  }

  void Answer(const TActivation& activation) {
    // The peer may have gone already; its start ends either way, so the result is moot.
    [[maybe_unused]] const ssize_t sent = ::send(FFd.Get(), &kAck, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A copy, so that a handler which ends the server does not end the function it runs in.
    const std::function<void(const TActivation&)> onRequest = FOnRequest;
    Drop();
    Fire([&] { onRequest(activation); });
  }

  // Closes the connection at once and the object later: this may run inside the notifier's
  // own signal. The notifier is switched off before its descriptor is closed.
  void Drop() noexcept {
    if (!FFd.Valid()) return;
    FNotifier.setEnabled(false);
    FDeadline.stop();
    FFd.Reset();
    --FOpenCount;
    deleteLater();
  }

  TFd FFd;  // declared first, so it is closed after the notifier is gone
  QSocketNotifier FNotifier;
  QTimer FDeadline;
  const std::function<void(const TActivation&)>& FOnRequest;  // the server's, which outlives
                                                              // its connections
  int& FOpenCount;
  std::array<char, kMaxRequest + 1> FBuffer{};
  std::size_t FReceived = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string DefaultRuntimeDir(const std::string& userRuntimeRoot) {
  // XDG_RUNTIME_DIR is followed even when it is a symlink (the session manager set it), but
  // only when it is absolute and private; our own folder inside it is checked again on use.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
    const std::string base = WithoutTrailingSlashes(xdg);
    struct stat status {};
    if (::stat(base.c_str(), &status) == 0 && IsPrivateDir(status)) {
      return base + "/zelmora";
    }
  }
  // Where the copy started in the desktop session keeps its marker, since logind sets
  // XDG_RUNTIME_DIR to it. Made by logind alone, so nothing but the folder it makes counts:
  // no symlink, our user's, mode 0700.
  const std::string uid = std::to_string(::geteuid());
  const std::string session = WithoutTrailingSlashes(userRuntimeRoot) + "/" + uid;
  struct stat status {};
  if (::lstat(session.c_str(), &status) == 0 && IsPrivateDir(status) &&
      (status.st_mode & 07777) == 0700) {
    return session + "/zelmora";
  }
  return "/tmp/zelmora-" + uid;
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

// ---------------------------------------------------------------------------------------------

struct THandOverServer::TImpl {
  explicit TImpl(std::function<void(const TActivation&)> onRequest)
      : OnRequest(std::move(onRequest)) {}
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  ~TImpl() {
    // Remove the socket file only while it is still the one we bound.
    struct stat status {};
    if (Bound && ::lstat(Path.c_str(), &status) == 0 && status.st_dev == FileDevice &&
        status.st_ino == FileInode) {
      ::unlink(Path.c_str());
    }
  }

  bool Listen(std::string_view title, const std::string& runtimeDir);
  void AcceptPending();

  std::function<void(const TActivation&)> OnRequest;
  std::string Path;
  bool Bound = false;
  dev_t FileDevice = 0;
  ino_t FileInode = 0;
  TFd Listener;
  int OpenCount = 0;
  // The parent of the listener's notifier and of every open connection. Declared last, so
  // it goes first: no notifier outlives its descriptor.
  QObject Owner;
};

bool THandOverServer::TImpl::Listen(std::string_view title, const std::string& runtimeDir) {
  if (!IsPlainFileName(title)) return false;
  const std::string dir = WithoutTrailingSlashes(runtimeDir);
  const TFd folder = OpenPrivateDir(dir, true);
  sockaddr_un address{};
  const std::string fileName = SocketFileName(title);
  if (!folder.Valid() || !SocketAddress(dir, fileName, address)) return false;
  Path = address.sun_path;

  Listener = TFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!Listener.Valid()) return false;
  // What a copy that crashed left behind. We hold the marker, so no running copy uses it.
  if (::unlinkat(folder.Get(), fileName.c_str(), 0) != 0 && errno != ENOENT) return false;
  if (::bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  struct stat status {};
  if (::lstat(Path.c_str(), &status) != 0) return false;
  Bound = true;
  FileDevice = status.st_dev;
  FileInode = status.st_ino;
  // A backlog of a few: second starts come one at a time, by hand.
  if (::listen(Listener.Get(), 4) != 0) return false;

  auto* notifier = new QSocketNotifier(Listener.Get(), QSocketNotifier::Read, &Owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &Owner, [this] { AcceptPending(); });
  return true;
}

void THandOverServer::TImpl::AcceptPending() {
  // Bounded, so that a flood of connections cannot hold up the UI thread; what is left
  // wakes the notifier again.
  for (int i = 0; i < kMaxConnections; ++i) {
    TFd connection(::accept4(Listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.Valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (OpenCount >= kMaxConnections || !PeerIsOurUser(connection.Get())) continue;
    new TConnection(std::move(connection), OnRequest, OpenCount, &Owner);
  }
}

THandOverServer::THandOverServer(std::string_view title,
                                 std::function<void(const TActivation&)> onRequest,
                                 const std::string& runtimeDir)
    : FImpl(std::make_unique<TImpl>(std::move(onRequest))) {
  if (!FImpl->Listen(title, runtimeDir)) FImpl.reset();
}

THandOverServer::THandOverServer(std::string_view title, const std::function<void()>& onRequest,
                                 const std::string& runtimeDir)
    : THandOverServer(
          title, [onRequest](const TActivation&) { onRequest(); }, runtimeDir) {}

THandOverServer::~THandOverServer() = default;

bool THandOverServer::Listening() const noexcept { return FImpl != nullptr; }

// ---------------------------------------------------------------------------------------------

bool RequestHandOver(std::string_view title, const std::string& runtimeDir) {
  return RequestHandOver(title, StartActivation(), runtimeDir);
}

bool RequestHandOver(std::string_view title, const TActivation& activation,
                     const std::string& runtimeDir) {
  if (!IsPlainFileName(title)) return false;
  const std::string dir = WithoutTrailingSlashes(runtimeDir);
  sockaddr_un address{};
  if (!OpenPrivateDir(dir, false).Valid() || !SocketAddress(dir, SocketFileName(title), address)) {
    return false;
  }
  const TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid() || !SetTimeout(socket.Get(), SO_SNDTIMEO, kSendTimeout) ||
      !SetTimeout(socket.Get(), SO_RCVTIMEO, kAckTimeout)) {
    return false;
  }
  // Every call below gives up after its timeout; an interrupted one counts as a failure
  // rather than starting its timeout over.
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  // The request is shorter than any socket buffer: one send takes it whole or fails.
  const std::string request = RequestFor(activation);
  if (::send(socket.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size()) ||
      ::shutdown(socket.Get(), SHUT_WR) != 0) {
    return false;
  }
  char answer = 0;
  return ::recv(socket.Get(), &answer, 1, 0) == 1 && answer == kAck;
}

}  // namespace zelmora
