// Zelmora - network traffic monitor. Desktop notifications, sent without ever waiting for the
// desktop.
//
// How the bus connection is made, and why so. QDBusConnection connects synchronously: Qt's
// D-Bus thread opens the socket and runs libdbus's handshake (the SASL authentication, then
// the bus's Hello call) while the calling thread waits. A connect to a local socket succeeds
// or fails at once, but a socket that is there and whose daemon no longer serves it (stopped,
// hung) takes the connection into its backlog and never answers. libdbus (1.14) then waits
// for the authentication without any timeout: the caller, and Qt's D-Bus thread with every
// other D-Bus connection of the process (the accessibility bridge's), wait forever, and so
// does the program's exit. A daemon that authenticates and leaves the Hello unanswered costs
// 25 s (libdbus's reply timeout), and QDBusConnection::sessionBus() waits the same way; with
// no DBUS_SESSION_BUS_ADDRESS, libdbus would even "autolaunch" a bus daemon of its own.
// So:
// - Notify never connects: the first one hands the connecting to a thread of its own, which
//   sends what came meanwhile once the bus answered.
// - Only local sockets are tried at all (NotificationBusAddress).
// - That thread first asks the daemon for the authentication's first answer itself, within
//   kBusAnswerBound, and hands the address to Qt only when it came: a daemon that answers
//   that serves its socket. Else the bus counts as missing, and Qt never waits on it.
// The connection is a private one, not Qt's shared session bus connection that the
// accessibility bridge may hold, so that each notifier talks to the bus it was given.
#include "platform/desktop/Notifications.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtDebug>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/Fd.h"

namespace zelmora {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Zelmora";
// The desktop entry's name without ".desktop", which is also its Icon= name.
constexpr const char* kAppId = ZELMORA_APP_ID;
constexpr qint32 kServerTimeout = -1;  // expire_timeout: the notification server decides

// Notifications made while the connection is still being made; the usage warnings come one at
// a time, so a few are plenty, and a bus that hangs cannot make the queue grow.
constexpr std::size_t kMaxWaiting = 8;

// A value of a D-Bus address with its %XX escapes undone, or nothing when an escape is broken.
[[nodiscard]] std::optional<std::string> Unescaped(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      bytes += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(value[i + 1]);
    const int low = hex(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

[[nodiscard]] bool IsSocket(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A local stream socket that an address names: a path, or a name in the abstract namespace.
struct TLocalSocket {
  bool Abstract = false;
  std::string Name;
};

// The local socket that one entry of an address list names, if the entry is "unix:" with a
// path that is a socket now, or with an abstract name.
[[nodiscard]] std::optional<TLocalSocket> LocalSocketOf(std::string_view entry) {
  constexpr std::string_view kUnix = "unix:";
  if (entry.substr(0, kUnix.size()) != kUnix) return std::nullopt;
  std::string_view keys = entry.substr(kUnix.size());
  while (!keys.empty()) {
    const std::size_t comma = keys.find(',');
    const std::string_view pair = keys.substr(0, comma);
    keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    std::optional<std::string> value = Unescaped(pair.substr(equals + 1));
    if (!value.has_value() || value->empty()) return std::nullopt;
    // A connect to an abstract name cannot wait either: it is there or it is refused.
    if (key == "abstract") return TLocalSocket{true, std::move(*value)};
    if (key == "path") {
      if (!IsSocket(*value)) return std::nullopt;
      return TLocalSocket{false, std::move(*value)};
    }
  }
  return std::nullopt;
}

// Whether the daemon at socket answers the first step of a D-Bus handshake within bound: the
// credentials byte and "AUTH EXTERNAL <our uid in hex of its decimal digits>", to which a bus
// daemon says "OK <guid>" (or REJECTED; either is an answer from a daemon that serves its
// socket, and Qt's own handshake then finds out which).
[[nodiscard]] bool BusAnswers(const TLocalSocket& socket, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = socket.Abstract ? 1 : 0;  // an abstract name starts with a NUL
  if (socket.Name.size() + offset >= sizeof(address.sun_path)) return false;
  socket.Name.copy(address.sun_path + offset, socket.Name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             socket.Name.size() + (socket.Abstract ? 0 : 1));
  const TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // A local connect does not wait: it is taken (into the backlog) or refused, or fails with
  // EAGAIN when the backlog is full, which a daemon that serves its socket does not let happen.
  if (!fd.Valid() ||
      ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    return false;
  }
  std::string request(1, '\0');
  request += "AUTH EXTERNAL ";
  for (const char digit : std::to_string(::geteuid())) {
    constexpr char kHex[] = "0123456789abcdef";
    request += kHex[static_cast<unsigned char>(digit) >> 4];
    request += kHex[static_cast<unsigned char>(digit) & 0xF];
  }
  request += "\r\n";
  // A few dozen bytes into a new connection's empty buffer go in one send.
  if (::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::string answer;
  while (answer.find("\r\n") == std::string::npos && answer.size() < 512) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd.Get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
      return false;
    }
    char bytes[128];
    const ssize_t got = ::recv(fd.Get(), bytes, sizeof(bytes), 0);
    if (got <= 0) return false;
    answer.append(bytes, static_cast<std::size_t>(got));
  }
  return answer.rfind("OK ", 0) == 0 || answer.rfind("REJECTED", 0) == 0;
}

[[nodiscard]] std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

[[nodiscard]] QDBusMessage NotifyMessage(const std::string& summary, const std::string& body) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  QVariantMap hints;  // a{sv}
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId));
  message << QString::fromLatin1(kAppName) << quint32{0}  // replaces_id: a new notification
          << QString::fromLatin1(kAppId)                  // app_icon: the icon's theme name
          << QString::fromStdString(summary) << QString::fromStdString(body)
          << QStringList{}  // actions: none
          << hints << kServerTimeout;
  return message;
}

}  // namespace

std::string NotificationBusAddress(std::string_view addressList, const std::string& runtimeDir) {
  if (addressList.empty()) {
    const std::string path = runtimeDir.empty() ? std::string() : runtimeDir + "/bus";
    // An address's value escapes every byte outside [-0-9A-Za-z_/.*].
    if (!IsSocket(path)) return {};
    std::string address = "unix:path=";
    for (const char c : path) {
      const auto byte = static_cast<unsigned char>(c);
      const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                         (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '_' ||
                         byte == '/' || byte == '.' || byte == '*';
      if (plain) {
        address += c;
      } else {
        constexpr char kHex[] = "0123456789abcdef";
        address += '%';
        address += kHex[byte >> 4];
        address += kHex[byte & 0xF];
      }
    }
    return address;
  }
  while (!addressList.empty()) {
    const std::size_t semicolon = addressList.find(';');
    const std::string_view entry = addressList.substr(0, semicolon);
    if (LocalSocketOf(entry).has_value()) return std::string(entry);
    addressList = semicolon == std::string_view::npos ? std::string_view{}
                                                      : addressList.substr(semicolon + 1);
  }
  return {};
}

bool BusDaemonAnswers(const std::string& address, std::chrono::milliseconds bound) {
  const std::optional<TLocalSocket> socket = LocalSocketOf(address);
  return socket.has_value() && BusAnswers(*socket, bound);
}

std::string SessionNotificationBusAddress() {
  return NotificationBusAddress(Environment("DBUS_SESSION_BUS_ADDRESS"),
                                Environment("XDG_RUNTIME_DIR"));
}

// What the caller's thread and the connecting thread share.
struct TDesktopNotifier::TLink {
  enum class TState { kNoBus, kIdle, kConnecting, kConnected };

  std::mutex Lock;
  TState State = TState::kIdle;
  QString Name;                               // the private connection's name with Qt
  bool Named = false;                         // Qt holds a connection by that name
  std::optional<QDBusConnection> Connection;  // once connected
  std::vector<QDBusMessage> Waiting;          // made while connecting

  // Runs on the connecting thread.
  void Connect(const std::string& address, std::chrono::milliseconds answerBound) {
    std::optional<QDBusConnection> connection;
    if (BusDaemonAnswers(address, answerBound)) {
      connection = QDBusConnection::connectToBus(QString::fromStdString(address), Name);
    }
    const std::lock_guard lock(Lock);
    Named = connection.has_value();
    if (!connection.has_value() || !connection->isConnected()) {
      qDebug() << "Notifications dropped: the session bus does not answer"
               << (connection.has_value() ? connection->lastError().message() : QString());
      State = TState::kNoBus;
      Waiting.clear();
      return;
    }
    State = TState::kConnected;
    Connection = std::move(connection);
    for (const QDBusMessage& message : Waiting) Send(message);
    Waiting.clear();
  }

  // Without a reply: Qt marks the call as one that wants none, and the bus drops it when no
  // service takes it.
  void Send(const QDBusMessage& message) {
    if (!Connection->send(message)) qDebug() << "Notification dropped: the session bus is gone";
  }
};

TDesktopNotifier::TDesktopNotifier()
    : TDesktopNotifier(Environment("DBUS_SESSION_BUS_ADDRESS"), Environment("XDG_RUNTIME_DIR")) {}

TDesktopNotifier::TDesktopNotifier(std::string_view addressList, const std::string& runtimeDir,
                                   std::chrono::milliseconds answerBound)
    : FAddress(NotificationBusAddress(addressList, runtimeDir)),
      FAnswerBound(answerBound),
      FLink(std::make_shared<TLink>()) {
  static std::atomic<unsigned> made{0};
  FLink->Name = QStringLiteral("zelmora-notifications-%1").arg(made++);
  if (FAddress.empty()) FLink->State = TLink::TState::kNoBus;
}

TDesktopNotifier::~TDesktopNotifier() {
  if (!FConnector.joinable()) return;  // no connection was tried
  FConnector.join();
  FLink->Connection.reset();
  if (FLink->Named) QDBusConnection::disconnectFromBus(FLink->Name);
}

void TDesktopNotifier::Notify(const std::string& summary, const std::string& body) {
  QDBusMessage message = NotifyMessage(summary, body);
  const std::lock_guard lock(FLink->Lock);
  switch (FLink->State) {
    case TLink::TState::kNoBus:
      qDebug() << "Notification dropped: no session bus";
      return;
    case TLink::TState::kConnected:
      FLink->Send(message);
      return;
    case TLink::TState::kConnecting:
      if (FLink->Waiting.size() < kMaxWaiting) {
        FLink->Waiting.push_back(std::move(message));
      } else {
        qDebug() << "Notification dropped: the session bus does not answer";
      }
      return;
    case TLink::TState::kIdle:
      FLink->State = TLink::TState::kConnecting;
      FLink->Waiting.push_back(std::move(message));
      FConnector = std::thread([link = FLink, address = FAddress, bound = FAnswerBound] {
        link->Connect(address, bound);
      });
      return;
  }
}

}  // namespace zelmora
