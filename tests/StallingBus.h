// Zelmora - network traffic monitor. A session bus that stalls, for tests: a socket in a
// temporary folder, served by a thread of its own that speaks just enough D-Bus to take a
// client part of the way, and then no further.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Files.h"
#include "platform/linux/Fd.h"

namespace zelmora::test {

class TStallingBus {
 public:
  enum class TStall {
    // Authenticates every connection; its Hello never gets a reply.
    kNeverAnswersHello,
    // Answers the first authentication, and nothing more after it, on any connection: a
    // daemon stopped between a client's two steps (or between a check and a connection).
    kStopsAfterFirstAuthentication,
    // Answers every connection's handshake (the authentication and the Hello), and then
    // nothing: no call of a client ever gets a reply.
    kSilentAfterHello,
  };

  explicit TStallingBus(TStall stall) : FStall(stall) {
    const std::string path = FFolder.Path() + "/bus";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    FListener = TFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!FListener.Valid() || !FWake.Valid() ||
        ::bind(FListener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
            0 ||
        ::listen(FListener.Get(), 16) != 0) {
      return;
    }
    FAddress = "unix:path=" + path;
    FThread = std::thread([this] { Serve(); });
  }
  TStallingBus(const TStallingBus&) = delete;
  TStallingBus& operator=(const TStallingBus&) = delete;
  ~TStallingBus() {
    LetGo();
    if (FThread.joinable()) FThread.join();
  }

  // "unix:path=..."; empty when the socket could not be made.
  [[nodiscard]] const std::string& Address() const noexcept { return FAddress; }
  // How many authentications it answered, and how many Hellos it was sent.
  [[nodiscard]] int Authentications() const noexcept { return FAuthentications; }
  [[nodiscard]] int Hellos() const noexcept { return FHellos; }

  // Closes every connection and the socket: a client that waits for the bus sees the end.
  // Any thread may call it, more than once.
  void LetGo() {
    FLetGo = true;
    const std::uint64_t one = 1;
    const ssize_t written = ::write(FWake.Get(), &one, sizeof(one));
    (void)written;
  }
  [[nodiscard]] bool LetGoCalled() const noexcept { return FLetGo; }

 private:
  struct TPeer {
    TFd Fd;
    std::string In;
    bool Authenticated = false;
  };

  static std::uint32_t Uint32At(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);  // the clients here are little-endian
    return value;
  }

  // The length of the message that bytes begin with; 0 while its fixed header is not in.
  static std::size_t MessageLength(std::string_view bytes) {
    if (bytes.size() < 16) return 0;
    return (16 + Uint32At(bytes, 12) + 7) / 8 * 8 + Uint32At(bytes, 4);
  }

  // The member header field (code 3) of a message, and its serial.
  static std::string MemberOf(std::string_view message) {
    const std::size_t end = 16 + Uint32At(message, 12);
    std::size_t at = 16;
    while (at < end) {
      at = (at + 7) / 8 * 8;
      const auto code = static_cast<unsigned char>(message[at]);
      const auto signatureLength = static_cast<unsigned char>(message[at + 1]);
      const char type = message[at + 2];
      at += 3 + signatureLength;
      if (type == 's' || type == 'o') {
        at = (at + 3) / 4 * 4;
        const std::uint32_t length = Uint32At(message, at);
        if (code == 3) return std::string(message.substr(at + 4, length));
        at += 5 + length;
      } else if (type == 'g') {
        at += 2 + std::size_t{static_cast<unsigned char>(message[at])};
      } else {
        at = (at + 3) / 4 * 4 + 4;
      }
    }
    return {};
  }

  // The bus's reply to a Hello with that serial: the client's unique name, ":1.1".
  static std::string HelloReply(std::uint32_t serial) {
    const std::string name = ":1.1";
    const auto u32 = [](std::uint32_t value) {
      std::string bytes(4, '\0');
      std::memcpy(bytes.data(), &value, 4);
      return bytes;
    };
    std::string fields;
    fields += std::string("\x05\x01u\0", 4) + u32(serial);                                 // 16..24
    fields += std::string("\x06\x01s\0", 4) + u32(4) + name + std::string("\0\0\0\0", 4);  // ..40
    fields += std::string("\x08\x01g\0\x01s\0", 7);                                        // ..47
    const std::string body = u32(4) + name + std::string(1, '\0');
    std::string message = std::string("l\x02\x01\x01", 4) +
                          u32(static_cast<std::uint32_t>(body.size())) + u32(1) +
                          u32(static_cast<std::uint32_t>(fields.size())) + fields;
    message.resize((message.size() + 7) / 8 * 8, '\0');
    return message + body;
  }

  bool Answers() const {
    return FStall != TStall::kStopsAfterFirstAuthentication || FAuthentications == 0;
  }

  static void Send(const TPeer& peer, const std::string& bytes) {
    const ssize_t sent = ::send(peer.Fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)sent;  // a few dozen bytes into an empty socket buffer
  }

  // Takes what the peer sent; false when it is done with.
  bool Take(TPeer& peer) {
    char bytes[4096];
    const ssize_t got = ::recv(peer.Fd.Get(), bytes, sizeof(bytes), MSG_DONTWAIT);
    if (got <= 0) return got < 0 && errno == EAGAIN;
    peer.In.append(bytes, static_cast<std::size_t>(got));
    while (!peer.Authenticated) {
      if (!peer.In.empty() && peer.In[0] == '\0') peer.In.erase(0, 1);
      const std::size_t end = peer.In.find("\r\n");
      if (end == std::string::npos) return true;
      const std::string line = peer.In.substr(0, end);
      peer.In.erase(0, end + 2);
      if (line == "BEGIN") {
        peer.Authenticated = true;
      } else if (!Answers()) {
        continue;
      } else if (line.rfind("AUTH", 0) == 0) {
        Send(peer, "OK 0123456789abcdef0123456789abcdef\r\n");
        ++FAuthentications;
      } else {
        Send(peer, line == "NEGOTIATE_UNIX_FD" ? "AGREE_UNIX_FD\r\n" : "ERROR\r\n");
      }
    }
    for (std::size_t length = MessageLength(peer.In); length != 0 && peer.In.size() >= length;
         length = MessageLength(peer.In)) {
      const std::string message = peer.In.substr(0, length);
      peer.In.erase(0, length);
      if (MemberOf(message) != "Hello") continue;
      ++FHellos;
      if (FStall == TStall::kSilentAfterHello) Send(peer, HelloReply(Uint32At(message, 8)));
    }
    return true;
  }

  void Serve() {
    std::vector<TPeer> peers;
    while (!FLetGo) {
      std::vector<pollfd> fds{{FWake.Get(), POLLIN, 0}, {FListener.Get(), POLLIN, 0}};
      for (const TPeer& peer : peers) fds.push_back({peer.Fd.Get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (FLetGo) break;
      for (std::size_t i = peers.size(); i-- > 0;) {
        if (fds[i + 2].revents != 0 && !Take(peers[i]))
          peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if ((fds[1].revents & POLLIN) != 0) {
        TFd fd(::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd.Valid()) peers.push_back(TPeer{std::move(fd), {}, false});
      }
    }
    peers.clear();
    FListener.Reset();
  }

  const TStall FStall;
  TTempFolder FFolder;
  TFd FListener;
  TFd FWake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::string FAddress;
  std::atomic<int> FAuthentications{0};
  std::atomic<int> FHellos{0};
  std::atomic<bool> FLetGo{false};
  std::thread FThread;
};

// Runs end (an object's end) on this thread, as the program does. Should it take longer than
// boundMs, a watchdog lets the bus's clients go, which ends any wait for the bus: a failure
// then shows in the result rather than in a hang. True when end did not need that.
inline bool EndsWithoutWaiting(const std::function<void()>& end, TStallingBus& bus,
                               int boundMs = 5000) {
  std::mutex lock;
  std::condition_variable over;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    if (!over.wait_for(guard, std::chrono::milliseconds(boundMs), [&] { return done; })) {
      bus.LetGo();
    }
  });
  end();
  {
    const std::lock_guard guard(lock);
    done = true;
  }
  over.notify_one();
  watchdog.join();
  return !bus.LetGoCalled();
}

}  // namespace zelmora::test
