// Zelmora - network traffic monitor. The session bus, reached without ever waiting for it, and
// the desktop notifications sent over it.
//
// Why the desktop services speak D-Bus themselves rather than through Qt's QDBusConnection.
// Qt connects synchronously: its D-Bus thread runs libdbus's handshake (the authentication,
// then the bus's Hello) while it holds the lock of every D-Bus connection of the process, and
// the caller waits. libdbus (1.14) waits for the authentication without any bound, and for
// the Hello 25 s; after those 25 s Qt drops the connection without closing it, which libdbus,
// for a private connection, takes for a bug of the program and aborts it (SIGABRT). Meanwhile
// every other user of Qt's D-Bus waits too: the accessibility bridge, which asks for Qt's
// session bus connection on the GUI thread when the first window is made, and the program's
// exit, which waits for Qt's D-Bus thread. A check of the bus before Qt connects does not
// help: the bus may stop answering between the check and Qt's connection. So each service
// here has a TBusLink: a connection of its own, on a thread of its own that never blocks, whose
// handshake and every answer it waits for from the bus daemon are bounded in time. Only local
// sockets are tried at all (NotificationBusAddress): a connect to one does not wait.
#include "platform/desktop/Notifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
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
constexpr std::int32_t kServerTimeout = -1;  // expire_timeout: the notification server decides

// Notifications that wait for the bus's answer; the usage warnings come one at a time, so a
// few are plenty, and a bus that hangs cannot make the queue grow.
constexpr int kMaxWaiting = 8;

// Whether a trouble with the bus was told since the bus last took a notification. A warning
// that no bus took is tried again at the next tick: a bus that stays away gets one debug line,
// not one every few seconds.
std::atomic<bool> BusTroubleTold{false};

void TellBusTrouble(const QString& line) {
  if (!BusTroubleTold.exchange(true)) qDebug().noquote() << line;
}

// The bus daemon's own name, object and interface.
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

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

[[nodiscard]] std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The header fields of the wire format.
enum TField : std::uint8_t {
  kFieldPath = 1,
  kFieldInterface = 2,
  kFieldMember = 3,
  kFieldErrorName = 4,
  kFieldReplySerial = 5,
  kFieldDestination = 6,
  kFieldSender = 7,
  kFieldSignature = 8,
};

// The bytes of a message with these header fields (the string ones that are not empty) and
// that body.
struct THeader {
  TBusMessage::TType Type = TBusMessage::TType::kMethodCall;
  std::uint8_t Flags = 0;
  std::uint32_t Serial = 0;
  std::optional<std::uint32_t> ReplySerial;
  std::string_view Path;
  std::string_view Interface;
  std::string_view Member;
  std::string_view ErrorName;
  std::string_view Destination;
  std::string_view Signature;
};

[[nodiscard]] std::string MessageBytes(const THeader& header, std::string_view body) {
  TBusWriter writer;
  writer.Byte('l');  // little-endian
  writer.Byte(static_cast<std::uint8_t>(header.Type));
  writer.Byte(header.Flags);
  writer.Byte(1);  // the protocol's version
  writer.Uint32(static_cast<std::uint32_t>(body.size()));
  writer.Uint32(header.Serial);
  const TBusWriter::TArray fields = writer.BeginArray(8);
  const auto field = [&writer](TField code, const char* signature) {
    writer.Align(8);
    writer.Byte(code);
    writer.Signature(signature);
  };
  const auto text = [&](TField code, const char* signature, std::string_view value) {
    if (value.empty()) return;
    field(code, signature);
    writer.String(value);
  };
  text(kFieldPath, "o", header.Path);
  text(kFieldInterface, "s", header.Interface);
  text(kFieldMember, "s", header.Member);
  text(kFieldErrorName, "s", header.ErrorName);
  text(kFieldDestination, "s", header.Destination);
  if (header.ReplySerial) {
    field(kFieldReplySerial, "u");
    writer.Uint32(*header.ReplySerial);
  }
  if (!header.Signature.empty()) {
    field(kFieldSignature, "g");
    writer.Signature(header.Signature);
  }
  writer.EndArray(fields);
  writer.Align(8);
  return writer.Bytes() + std::string(body);
}

// The alignment of a type's values, by its first character; 0 for no type.
[[nodiscard]] std::size_t AlignmentOf(char type) {
  switch (type) {
    case 'y':
    case 'g':
    case 'v':
      return 1;
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
      return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 0;
  }
}

// The wire format nests arrays and structures at most 32 deep each, so 64 in all.
constexpr int kMostDepth = 64;

// The length of the complete type that signature begins with; 0 when it begins with none.
[[nodiscard]] std::size_t CompleteTypeLength(std::string_view signature, int depth = 0) {
  if (signature.empty() || depth > kMostDepth) return 0;
  const char first = signature.front();
  if (first == 'a') {
    const std::size_t element = CompleteTypeLength(signature.substr(1), depth + 1);
    return element == 0 ? 0 : element + 1;
  }
  if (first == '(' || first == '{') {
    const char close = first == '(' ? ')' : '}';
    std::size_t at = 1;
    int members = 0;
    while (at < signature.size() && signature[at] != close) {
      const std::size_t member = CompleteTypeLength(signature.substr(at), depth + 1);
      if (member == 0) return 0;
      at += member;
      ++members;
    }
    if (at >= signature.size() || members == 0) return 0;
    // A dictionary entry holds a key of a basic type and a value.
    if (first == '{' && (members != 2 || AlignmentOf(signature[1]) == 0 ||
                         std::string_view("av({").find(signature[1]) != std::string_view::npos)) {
      return 0;
    }
    return at + 1;
  }
  return AlignmentOf(first) == 0 ? 0 : 1;
}

// A valid D-Bus string: UTF-8 without NUL. A byte that is no UTF-8, and a NUL, become U+FFFD.
[[nodiscard]] std::string BusText(const std::string& utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
  return text.toUtf8().toStdString();
}

[[nodiscard]] TBusCall BusDaemonCall(const char* member) {
  return TBusCall{kBusName, kBusPath, kBusName, member, {}, {}};
}

[[nodiscard]] TBusCall NotifyCall(const std::string& summary, const std::string& body) {
  TBusWriter writer;
  writer.String(kAppName);
  writer.Uint32(0);       // replaces_id: a new notification
  writer.String(kAppId);  // app_icon: the icon's theme name
  writer.String(BusText(summary));
  writer.String(BusText(body));
  writer.EndArray(writer.BeginArray(4));  // actions: none
  const TBusWriter::TArray hints = writer.BeginArray(8);
  writer.Align(8);  // a dictionary entry
  writer.String("desktop-entry");
  writer.Signature("s");
  writer.String(kAppId);
  writer.EndArray(hints);
  writer.Int32(kServerTimeout);
  return TBusCall{kService, kPath, kInterface, "Notify", "susssasa{sv}i", writer.Bytes()};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The wire format

void TBusWriter::Align(std::size_t alignment) {
  FBytes.resize((FBytes.size() + alignment - 1) / alignment * alignment, '\0');
}

void TBusWriter::Byte(std::uint8_t value) { FBytes += static_cast<char>(value); }

void TBusWriter::Uint32(std::uint32_t value) {
  Align(4);
  for (int shift = 0; shift < 32; shift += 8) FBytes += static_cast<char>((value >> shift) & 0xFF);
}

void TBusWriter::Int32(std::int32_t value) { Uint32(static_cast<std::uint32_t>(value)); }

void TBusWriter::String(std::string_view value) {
  Uint32(static_cast<std::uint32_t>(value.size()));
  FBytes.append(value);
  FBytes += '\0';
}

void TBusWriter::Signature(std::string_view value) {
  Byte(static_cast<std::uint8_t>(value.size()));
  FBytes.append(value);
  FBytes += '\0';
}

TBusWriter::TArray TBusWriter::BeginArray(std::size_t elementAlignment) {
  Uint32(0);
  const std::size_t lengthAt = FBytes.size() - 4;
  Align(elementAlignment);
  return TArray{lengthAt, FBytes.size()};
}

void TBusWriter::EndArray(const TArray& array) {
  const auto length = static_cast<std::uint32_t>(FBytes.size() - array.ElementsAt);
  for (int i = 0; i < 4; ++i) {
    FBytes[array.LengthAt + static_cast<std::size_t>(i)] =
        static_cast<char>((length >> (8 * i)) & 0xFF);
  }
}

bool TBusReader::Align(std::size_t alignment) {
  const std::size_t aligned = (FAt + alignment - 1) / alignment * alignment;
  if (aligned > FBytes.size()) return false;
  // The padding is zeros; anything else is no message of the wire format.
  for (std::size_t i = FAt; i < aligned; ++i) {
    if (FBytes[i] != '\0') return false;
  }
  FAt = aligned;
  return true;
}

bool TBusReader::Advance(std::size_t size) {
  if (!Align(size) || FBytes.size() - FAt < size) return false;
  FAt += size;
  return true;
}

std::optional<std::uint8_t> TBusReader::Byte() {
  if (FAt >= FBytes.size()) return std::nullopt;
  return static_cast<std::uint8_t>(FBytes[FAt++]);
}

std::optional<std::uint32_t> TBusReader::Uint32() {
  if (!Align(4) || FBytes.size() - FAt < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(FBytes[FAt + i]));
    value |= byte << (FBigEndian ? 8 * (3 - i) : 8 * i);
  }
  FAt += 4;
  return value;
}

std::optional<std::string> TBusReader::String() {
  const std::optional<std::uint32_t> length = Uint32();
  if (!length || FBytes.size() - FAt <= *length || FBytes[FAt + *length] != '\0') {
    return std::nullopt;
  }
  std::string value(FBytes.substr(FAt, *length));
  if (value.find('\0') != std::string::npos) return std::nullopt;
  FAt += *length + 1;
  return value;
}

std::optional<std::string> TBusReader::Signature() {
  const std::optional<std::uint8_t> length = Byte();
  if (!length || FBytes.size() - FAt <= *length || FBytes[FAt + *length] != '\0') {
    return std::nullopt;
  }
  std::string value(FBytes.substr(FAt, *length));
  FAt += std::size_t{*length} + 1;
  return value;
}

bool TBusReader::Skip(std::string_view& signature, int depth) {
  const std::size_t length = CompleteTypeLength(signature);
  if (length == 0 || depth > kMostDepth) return false;
  const std::string_view type = signature.substr(0, length);
  signature.remove_prefix(length);
  switch (type.front()) {
    case 'y':
      return Byte().has_value();
    case 'n':
    case 'q':
      return Advance(2);
    case 'b':
    case 'i':
    case 'u':
    case 'h':
      return Advance(4);
    case 'x':
    case 't':
    case 'd':
      return Advance(8);
    case 's':
    case 'o':
      return String().has_value();
    case 'g':
      return Signature().has_value();
    case 'v': {
      const std::optional<std::string> inner = Signature();
      if (!inner) return false;
      std::string_view rest = *inner;
      return Skip(rest, depth + 1) && rest.empty();
    }
    case 'a': {
      const std::optional<std::uint32_t> bytes = Uint32();
      const std::string_view element = type.substr(1);
      // The wire format's own limit for an array: 64 MiB.
      if (!bytes || *bytes > (64U << 20) || !Align(AlignmentOf(element.front())) ||
          FBytes.size() - FAt < *bytes) {
        return false;
      }
      const std::size_t end = FAt + *bytes;
      while (FAt < end) {
        std::string_view one = element;
        if (!Skip(one, depth + 1)) return false;
      }
      return FAt == end;
    }
    default: {  // a structure or a dictionary entry
      if (!Align(8)) return false;
      std::string_view members = type.substr(1, type.size() - 2);
      while (!members.empty()) {
        if (!Skip(members, depth + 1)) return false;
      }
      return true;
    }
  }
}

std::optional<std::uint32_t> TBusReader::VariantUint32(int nested) {
  const std::optional<std::string> signature = Signature();
  if (!signature) return std::nullopt;
  if (*signature == "u") return Uint32();
  if (*signature == "v" && nested > 0) return VariantUint32(nested - 1);
  return std::nullopt;
}

std::optional<std::size_t> BusMessageLength(std::string_view bytes) {
  if (bytes.size() < 16) return 0;
  const bool bigEndian = bytes[0] == 'B';
  if ((bytes[0] != 'l' && !bigEndian) || bytes[3] != 1) return std::nullopt;
  TBusReader reader(bytes, bigEndian, 4);
  const std::uint32_t body = reader.Uint32().value_or(0);
  reader = TBusReader(bytes, bigEndian, 12);
  const std::uint32_t fields = reader.Uint32().value_or(0);
  if (body > kBusMessageLimit || fields > kBusMessageLimit) return std::nullopt;
  const std::size_t length = (16 + std::size_t{fields} + 7) / 8 * 8 + body;
  if (length > kBusMessageLimit) return std::nullopt;
  return length;
}

std::optional<TBusMessage> ParseBusMessage(std::string_view bytes) {
  const std::optional<std::size_t> length = BusMessageLength(bytes);
  if (!length || *length == 0 || *length != bytes.size()) return std::nullopt;
  TBusMessage message;
  message.BigEndian = bytes[0] == 'B';
  const auto type = static_cast<std::uint8_t>(bytes[1]);
  // A type of a later version of the protocol is to be ignored: kOther.
  if (type >= 1 && type <= 4) message.Type = static_cast<TBusMessage::TType>(type);
  message.Flags = static_cast<std::uint8_t>(bytes[2]);
  TBusReader reader(bytes, message.BigEndian, 4);
  const std::uint32_t body = reader.Uint32().value_or(0);
  message.Serial = reader.Uint32().value_or(0);
  const std::optional<std::uint32_t> fields = reader.Uint32();
  if (message.Serial == 0 || !fields) return std::nullopt;
  const std::size_t fieldsEnd = 16 + *fields;
  while (reader.Position() < fieldsEnd) {
    if (!reader.Align(8)) return std::nullopt;
    const std::optional<std::uint8_t> code = reader.Byte();
    const std::optional<std::string> signature = reader.Signature();
    if (!code || !signature) return std::nullopt;
    // The known fields each have their one type; an unknown field is to be ignored.
    const auto text = [&](const char* expected, std::string& into) {
      if (*signature != expected) return false;
      std::optional<std::string> value = reader.String();
      if (!value) return false;
      into = std::move(*value);
      return true;
    };
    bool read = true;
    switch (*code) {
      case kFieldPath:
        read = text("o", message.Path);
        break;
      case kFieldInterface:
        read = text("s", message.Interface);
        break;
      case kFieldMember:
        read = text("s", message.Member);
        break;
      case kFieldErrorName:
        read = text("s", message.ErrorName);
        break;
      case kFieldDestination:
        read = text("s", message.Destination);
        break;
      case kFieldSender:
        read = text("s", message.Sender);
        break;
      case kFieldReplySerial:
        message.ReplySerial = *signature == "u" ? reader.Uint32() : std::nullopt;
        read = message.ReplySerial.has_value();
        break;
      case kFieldSignature: {
        std::optional<std::string> value =
            *signature == "g" ? reader.Signature() : std::optional<std::string>();
        read = value.has_value();
        if (read) message.Signature = std::move(*value);
        break;
      }
      default: {
        std::string_view rest = *signature;
        read = reader.Skip(rest) && rest.empty();
        break;
      }
    }
    if (!read || reader.Position() > fieldsEnd) return std::nullopt;
  }
  if (reader.Position() != fieldsEnd || !reader.Align(8) ||
      bytes.size() - reader.Position() != body) {
    return std::nullopt;
  }
  message.Body = std::string(bytes.substr(reader.Position()));
  return message;
}

std::string BusMethodCallBytes(const TBusCall& call, std::uint32_t serial, bool wantsReply) {
  THeader header;
  header.Type = TBusMessage::TType::kMethodCall;
  header.Flags = wantsReply ? 0 : TBusMessage::kNoReplyExpected;
  header.Serial = serial;
  header.Path = call.Path;
  header.Interface = call.Interface;
  header.Member = call.Member;
  header.Destination = call.Destination;
  header.Signature = call.Signature;
  return MessageBytes(header, call.Body);
}

// ---------------------------------------------------------------------------------------
// The link

struct TBusLink::TImpl {
  using TClock = std::chrono::steady_clock;

  // A call waiting for its reply.
  struct TPending {
    TReplyHandler Handler;
    bool Bounded = false;
    std::optional<TClock::time_point> Deadline;  // set once the call went out, when bounded
  };
  // A call handed over by Call, not yet taken by the thread.
  struct TNewCall {
    TBusCall Call;
    TReplyHandler Handler;
    bool Bounded = false;
  };
  enum class TStep { kAuthenticating, kGreeting, kOpen };
  // The serial of the Hello, the first message of every connection.
  static constexpr std::uint32_t kHelloSerial = 1;

  TImpl(std::string address, std::chrono::milliseconds bound, TSignalHandler onSignal)
      : Address(std::move(address)), Bound(bound), OnSignal(std::move(onSignal)) {}

  // Set before the thread starts.
  const std::string Address;
  const std::chrono::milliseconds Bound;
  const TSignalHandler OnSignal;
  TFd Wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // Call and the end wake the thread

  // Shared with the callers.
  std::mutex Lock;
  bool Stopping = false;           // under Lock
  std::vector<TNewCall> NewCalls;  // under Lock
  std::atomic<bool> HasFailed{false};

  // The thread's own.
  TFd Socket;
  TStep Step = TStep::kAuthenticating;
  std::string In;       // read, not yet taken
  std::string Out;      // to write
  std::string Waiting;  // calls made before the handshake was over
  std::map<std::uint32_t, TPending> Pending;
  std::uint32_t NextSerial = kHelloSerial + 1;
  TClock::time_point HandshakeDeadline;

  void WakeUp() const {
    const std::uint64_t one = 1;
    const ssize_t written = ::write(Wake.Get(), &one, sizeof(one));
    (void)written;  // a counter that is not 0 wakes the thread already
  }

  // The thread. Returns when the link failed, or when its end asks.
  void Run() {
    if (!Wake.Valid()) return Fail("no eventfd");
    HandshakeDeadline = TClock::now() + Bound;
    if (!Connect()) return Fail("the bus's socket does not take the connection");
    // The credentials byte, then EXTERNAL authentication as our user id: its decimal digits in
    // hex. The bus reads who we are from the socket (SO_PEERCRED).
    Out.assign(1, '\0');
    Out += "AUTH EXTERNAL ";
    for (const char digit : std::to_string(::geteuid())) {
      constexpr char kHex[] = "0123456789abcdef";
      Out += kHex[static_cast<unsigned char>(digit) >> 4];
      Out += kHex[static_cast<unsigned char>(digit) & 0xF];
    }
    Out += "\r\n";
    while (!HasFailed) {
      if (!TakeNewCalls()) {  // the end asks
        Socket.Reset();
        return;
      }
      if (!Flush()) return;
      const auto now = TClock::now();
      if (const std::optional<std::string> late = Overdue(now)) return Fail(*late);
      int timeout = -1;
      if (const std::optional<TClock::time_point> next = NextDeadline()) {
        timeout = static_cast<int>(std::clamp<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(*next - now).count(), 0, 60'000));
      }
      pollfd fds[2] = {
          {Socket.Get(), static_cast<short>(POLLIN | (Out.empty() ? 0 : POLLOUT)), 0},
          {Wake.Get(), POLLIN, 0},
      };
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return Fail("poll failed");
      if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        const ssize_t got = ::read(Wake.Get(), &count, sizeof(count));
        (void)got;
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read();
    }
  }

  [[nodiscard]] bool Connect() {
    const std::optional<TLocalSocket> socket = LocalSocketOf(Address);
    if (!socket) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = socket->Abstract ? 1 : 0;  // an abstract name starts with a NUL
    if (socket->Name.size() + offset >= sizeof(address.sun_path)) return false;
    socket->Name.copy(address.sun_path + offset, socket->Name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               socket->Name.size() + (socket->Abstract ? 0 : 1));
    Socket = TFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A local connect does not wait: it is taken (into the backlog) or refused, or fails with
    // EAGAIN when the backlog is full, which a daemon that serves its socket does not let
    // happen.
    return Socket.Valid() &&
           ::connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }

  // Takes the calls that Call handed over; false when the end asks for the thread's.
  [[nodiscard]] bool TakeNewCalls() {
    std::vector<TNewCall> calls;
    {
      const std::lock_guard lock(Lock);
      if (Stopping) return false;
      calls.swap(NewCalls);
    }
    for (TNewCall& call : calls) {
      const std::uint32_t serial = NextSerial++;
      const std::string bytes = BusMethodCallBytes(call.Call, serial, call.Handler != nullptr);
      if (call.Handler) {
        TPending pending{std::move(call.Handler), call.Bounded, std::nullopt};
        if (Step == TStep::kOpen && call.Bounded) pending.Deadline = TClock::now() + Bound;
        Pending.emplace(serial, std::move(pending));
      }
      (Step == TStep::kOpen ? Out : Waiting) += bytes;
    }
    return true;
  }

  // Writes what the socket takes now; false when the link failed.
  [[nodiscard]] bool Flush() {
    while (!Out.empty()) {
      const ssize_t sent =
          ::send(Socket.Get(), Out.data(), Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        Out.erase(0, static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;  // the rest when the socket takes more
      } else {
        Fail("the bus's connection broke");
        return false;
      }
    }
    return true;
  }

  void Read() {
    char bytes[16384];
    while (!HasFailed) {
      const ssize_t got = ::recv(Socket.Get(), bytes, sizeof(bytes), MSG_DONTWAIT);
      if (got > 0) {
        In.append(bytes, static_cast<std::size_t>(got));
        Take();
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        return Fail("the bus closed the connection");
      }
    }
  }

  // Takes what was read: the authentication's answer, then whole messages.
  void Take() {
    while (Step == TStep::kAuthenticating && !HasFailed) {
      const std::size_t end = In.find("\r\n");
      if (end == std::string::npos) {
        // The answer is a line of a few dozen bytes.
        if (In.size() > 1024) Fail("the bus answered the authentication with nonsense");
        return;
      }
      const std::string line = In.substr(0, end);
      In.erase(0, end + 2);
      if (line.rfind("OK ", 0) != 0) {
        return Fail("the bus refused the authentication: " + line.substr(0, 80));
      }
      // BEGIN, and the Hello right behind it, as the wire format allows.
      Out += "BEGIN\r\n";
      Out += BusMethodCallBytes(BusDaemonCall("Hello"), kHelloSerial, true);
      Step = TStep::kGreeting;
    }
    while (Step != TStep::kAuthenticating && !HasFailed) {
      const std::optional<std::size_t> length = BusMessageLength(In);
      if (!length) return Fail("the bus sent no message of the wire format");
      if (*length == 0 || In.size() < *length) return;
      const std::optional<TBusMessage> message =
          ParseBusMessage(std::string_view(In).substr(0, *length));
      In.erase(0, *length);
      if (!message) return Fail("the bus sent a malformed message");
      Dispatch(*message);
    }
  }

  void Dispatch(const TBusMessage& message) {
    using TType = TBusMessage::TType;
    const bool reply = message.Type == TType::kReturn || message.Type == TType::kError;
    if (Step == TStep::kGreeting) {
      // A bus sends nothing before the Hello's reply; should one, it is not for us yet.
      if (!reply || message.ReplySerial != kHelloSerial) return;
      if (message.Type == TType::kError) return Fail("the bus refused the Hello");
      Step = TStep::kOpen;
      Out += Waiting;
      Waiting.clear();
      for (auto& [serial, pending] : Pending) {
        if (pending.Bounded) pending.Deadline = TClock::now() + Bound;
      }
      return;
    }
    if (reply && message.ReplySerial) {
      const auto found = Pending.find(*message.ReplySerial);
      if (found == Pending.end()) return;
      const TReplyHandler handler = std::move(found->second.Handler);
      Pending.erase(found);
      handler(&message);
    } else if (message.Type == TType::kSignal) {
      if (OnSignal) OnSignal(message);
    } else if (message.Type == TType::kMethodCall &&
               (message.Flags & TBusMessage::kNoReplyExpected) == 0) {
      // Nothing here serves calls; the caller learns so at once rather than after its timeout.
      THeader error;
      error.Type = TType::kError;
      error.Flags = TBusMessage::kNoReplyExpected;
      error.Serial = NextSerial++;
      error.ReplySerial = message.Serial;
      error.Destination = message.Sender;
      error.ErrorName = "org.freedesktop.DBus.Error.UnknownMethod";
      Out += MessageBytes(error, {});
    }
  }

  // Why the link fails now: the handshake or a bounded reply is late.
  [[nodiscard]] std::optional<std::string> Overdue(TClock::time_point now) const {
    const auto bound = std::to_string(Bound.count()) + " ms";
    if (Step != TStep::kOpen && now >= HandshakeDeadline) {
      return "the bus did not finish the handshake within " + bound;
    }
    for (const auto& [serial, pending] : Pending) {
      if (pending.Deadline && now >= *pending.Deadline) {
        return "the bus did not answer within " + bound;
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<TClock::time_point> NextDeadline() const {
    std::optional<TClock::time_point> next;
    if (Step != TStep::kOpen) next = HandshakeDeadline;
    for (const auto& [serial, pending] : Pending) {
      if (pending.Deadline && (!next || *pending.Deadline < *next)) next = pending.Deadline;
    }
    return next;
  }

  // Closes the connection and tells every handler still waiting, and those of the calls not
  // yet taken, that no reply will come; later calls are told at once, by Call.
  void Fail(const std::string& why) {
    std::vector<TNewCall> calls;
    {
      const std::lock_guard lock(Lock);
      HasFailed = true;
      calls.swap(NewCalls);
    }
    Socket.Reset();
    TellBusTrouble("Session bus link closed: " + QString::fromStdString(why));
    std::map<std::uint32_t, TPending> pending;
    pending.swap(Pending);
    for (auto& [serial, waiting] : pending) waiting.Handler(nullptr);
    for (TNewCall& call : calls) {
      if (call.Handler) call.Handler(nullptr);
    }
  }

  std::thread Thread;
};

TBusLink::TBusLink(std::string address, std::chrono::milliseconds answerBound,
                   TSignalHandler onSignal)
    : FImpl(std::make_shared<TImpl>(std::move(address), answerBound, std::move(onSignal))) {
  // The thread holds the state too: should it ever be left to run on (an end on its own
  // thread), nothing it uses goes away under it.
  FImpl->Thread = std::thread([impl = FImpl] { impl->Run(); });
}

TBusLink::~TBusLink() {
  {
    const std::lock_guard lock(FImpl->Lock);
    FImpl->Stopping = true;
  }
  FImpl->WakeUp();
  // The thread never waits for the bus, only in poll() for the socket or the wake-up: it ends
  // within the step it is in. Ended from one of its own handlers, it is left to end alone.
  if (FImpl->Thread.get_id() == std::this_thread::get_id()) {
    FImpl->Thread.detach();
  } else {
    FImpl->Thread.join();
  }
}

void TBusLink::Call(const TBusCall& call, TReplyHandler handler, bool bounded) {
  {
    const std::lock_guard lock(FImpl->Lock);
    if (!FImpl->HasFailed) {
      FImpl->NewCalls.push_back(TImpl::TNewCall{call, std::move(handler), bounded});
      handler = nullptr;
    }
  }
  if (handler) {
    handler(nullptr);
    return;
  }
  FImpl->WakeUp();
}

bool TBusLink::Failed() const noexcept { return FImpl->HasFailed; }

// ---------------------------------------------------------------------------------------
// The notifier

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

std::string SessionNotificationBusAddress() {
  return NotificationBusAddress(Environment("DBUS_SESSION_BUS_ADDRESS"),
                                Environment("XDG_RUNTIME_DIR"));
}

// The owning thread's part; the link's handlers reach it only while the link lives, which
// ends first.
struct TDesktopNotifier::TImpl {
  TImpl(std::string address, std::chrono::milliseconds bound)
      : Address(std::move(address)), Bound(bound) {}
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;
  // Ended on another thread, Context goes on its own, through its event loop: the owning
  // thread may be handing it an event at this moment.
  ~TImpl() {
    *Alive = false;
    if (Context->thread() == QThread::currentThread()) {
      delete Context;
    } else {
      Context->deleteLater();
    }
  }

  // Hands dropped to the owning thread's event loop, through Context: it never runs once the
  // notifier is gone (Context, and what was posted to it, go with it; Alive covers an end on
  // another thread).
  void Drop(std::function<void()> dropped) {
    if (!dropped) return;
    QMetaObject::invokeMethod(
        Context,
        [alive = Alive, dropped = std::move(dropped)] {
          if (*alive) dropped();
        },
        Qt::QueuedConnection);
  }

  const std::string Address;
  const std::chrono::milliseconds Bound;
  QObject* const Context = new QObject;  // lives on the owning thread
  const std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);
  std::mutex Lock;
  std::unique_ptr<TBusLink> Link;  // under Lock; made at the first Notify
  std::atomic<int> Waiting{0};     // notifications that wait for the bus's answer
};

TDesktopNotifier::TDesktopNotifier()
    : TDesktopNotifier(Environment("DBUS_SESSION_BUS_ADDRESS"), Environment("XDG_RUNTIME_DIR")) {}

TDesktopNotifier::TDesktopNotifier(std::string_view addressList, const std::string& runtimeDir,
                                   std::chrono::milliseconds answerBound)
    : FAddress(NotificationBusAddress(addressList, runtimeDir)),
      FImpl(std::make_unique<TImpl>(FAddress, answerBound)) {}

TDesktopNotifier::~TDesktopNotifier() {
  std::unique_ptr<TBusLink> link;
  {
    const std::lock_guard lock(FImpl->Lock);
    link = std::move(FImpl->Link);
  }
  link.reset();  // no handler runs after this
  FImpl.reset();
}

void TDesktopNotifier::Notify(const std::string& summary, const std::string& body,
                              std::function<void()> dropped) {
  if (FAddress.empty()) {
    TellBusTrouble(QStringLiteral("Notification dropped: no session bus"));
    FImpl->Drop(std::move(dropped));
    return;
  }
  const TBusCall notify = NotifyCall(summary, body);
  const std::lock_guard lock(FImpl->Lock);
  if (FImpl->Waiting >= kMaxWaiting) {
    TellBusTrouble(QStringLiteral("Notification dropped: the session bus does not answer"));
    FImpl->Drop(std::move(dropped));
    return;
  }
  // A link that failed is closed; the bus may answer a new one. The old one's thread has
  // ended: its end does not wait.
  if (FImpl->Link == nullptr || FImpl->Link->Failed()) {
    FImpl->Link = std::make_unique<TBusLink>(FImpl->Address, FImpl->Bound);
  }
  ++FImpl->Waiting;
  // Without a reply: a service that is missing or never answers costs nothing.
  FImpl->Link->Call(notify);
  // The bus reads a connection's messages in order: its answer to this call means that it
  // took the notification, and handed it on to the service if there is one.
  FImpl->Link->Call(
      BusDaemonCall("GetId"),
      [impl = FImpl.get(), dropped = std::move(dropped)](const TBusMessage* reply) mutable {
        --impl->Waiting;
        if (reply == nullptr) {
          TellBusTrouble(QStringLiteral("Notification dropped: the session bus did not take it"));
          impl->Drop(std::move(dropped));
        } else {
          BusTroubleTold = false;
        }
      },
      true);
}

}  // namespace zelmora
