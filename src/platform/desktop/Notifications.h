// Zelmora - network traffic monitor. The session bus, reached without ever waiting for it, and
// the desktop notifications sent over it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// The one bus address, out of a D-Bus address list as DBUS_SESSION_BUS_ADDRESS holds it, that
// notifications may use: the first entry that names a local stream socket, "unix:path=P" whose
// P is a socket now, or "unix:abstract=N", given back whole (with its guid, if any). When the
// list is empty, "unix:path=<runtimeDir>/bus" if that is a socket (where libdbus looks, and
// where a systemd user session keeps its bus). Empty when there is no such socket: no
// "autolaunch:" (it would start a bus daemon that outlives the program), no "tcp:" (a connect
// to a host that does not answer waits for the network), nothing else.
[[nodiscard]] std::string NotificationBusAddress(std::string_view addressList,
                                                 const std::string& runtimeDir);

// How long a bus has for each answer it owes before it counts as stalled: the handshake (the
// authentication and the bus's Hello) and, for the notifications, the bus's answer to the
// question sent after each one. A daemon answers as soon as its main loop reads the request,
// within a millisecond when idle; 2 s leave room for one that a session's start keeps busy.
inline constexpr std::chrono::milliseconds kBusAnswerBound{2000};

// NotificationBusAddress of the environment: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR.
[[nodiscard]] std::string SessionNotificationBusAddress();

// ---------------------------------------------------------------------------------------
// The part of the D-Bus wire format (version 1) that the desktop services speak.

// A message as read off the bus: its header's fields and its body.
struct TBusMessage {
  enum class TType : std::uint8_t {
    kOther = 0,
    kMethodCall = 1,
    kReturn = 2,
    kError = 3,
    kSignal = 4
  };
  static constexpr std::uint8_t kNoReplyExpected = 0x1;

  TType Type = TType::kOther;
  std::uint8_t Flags = 0;
  std::uint32_t Serial = 0;
  std::optional<std::uint32_t> ReplySerial;
  std::string Path;
  std::string Interface;
  std::string Member;
  std::string ErrorName;
  std::string Destination;
  std::string Sender;
  std::string Signature;  // the body's
  std::string Body;       // its bytes, in the message's byte order
  bool BigEndian = false;
};

// The whole length of the message that bytes begin with, once its fixed header (16 bytes) is
// in; 0 while it is not. Nothing when the bytes are no message: another byte order mark or
// protocol version, or a length beyond kBusMessageLimit.
[[nodiscard]] std::optional<std::size_t> BusMessageLength(std::string_view bytes);
// The message that is exactly bytes; nothing when it is malformed.
[[nodiscard]] std::optional<TBusMessage> ParseBusMessage(std::string_view bytes);
// The most a message from the bus may take. The replies and signals the desktop services get
// are a few hundred bytes; the wire format's own limit (128 MiB) is no size to buffer.
inline constexpr std::size_t kBusMessageLimit = 1 << 20;

// Writes values in the wire format, little-endian. Alignment counts from the start of what it
// writes, which must stand at a multiple of 8 in its message (as a body does).
class TBusWriter {
 public:
  void Byte(std::uint8_t value);
  void Uint32(std::uint32_t value);
  void Int32(std::int32_t value);
  // A string or object path ("s", "o"): UTF-8 without NUL.
  void String(std::string_view value);
  // A signature ("g").
  void Signature(std::string_view value);
  // An array: Begin writes its length's place and the padding before its first element;
  // End writes the length of what came since.
  struct TArray {
    std::size_t LengthAt;
    std::size_t ElementsAt;
  };
  [[nodiscard]] TArray BeginArray(std::size_t elementAlignment);
  void EndArray(const TArray& array);
  void Align(std::size_t alignment);
  [[nodiscard]] const std::string& Bytes() const noexcept { return FBytes; }

 private:
  std::string FBytes;
};

// Reads values of the wire format out of bytes that stand at a multiple of 8 in their message
// (a body, or a whole message). Every read checks its bounds and gives nothing past them.
class TBusReader {
 public:
  TBusReader(std::string_view bytes, bool bigEndian, std::size_t at = 0) noexcept
      : FBytes(bytes), FBigEndian(bigEndian), FAt(at) {}
  [[nodiscard]] std::optional<std::uint8_t> Byte();
  [[nodiscard]] std::optional<std::uint32_t> Uint32();
  [[nodiscard]] std::optional<std::string> String();     // "s", "o"
  [[nodiscard]] std::optional<std::string> Signature();  // "g"
  // Steps over one value of the complete type that signature begins with, and takes that type
  // off signature; false when the type or the value is malformed.
  bool Skip(std::string_view& signature, int depth = 0);
  // A variant ("v") that holds an unsigned 32-bit number ("u"), also when it is wrapped in up
  // to nested more variants; nothing when it holds anything else.
  [[nodiscard]] std::optional<std::uint32_t> VariantUint32(int nested = 2);
  bool Align(std::size_t alignment);
  [[nodiscard]] std::size_t Position() const noexcept { return FAt; }

 private:
  bool Advance(std::size_t size);

  std::string_view FBytes;
  bool FBigEndian;
  std::size_t FAt;
};

// A method call to send: where it goes, and its body as a TBusWriter wrote it.
struct TBusCall {
  std::string Destination;
  std::string Path;
  std::string Interface;
  std::string Member;
  std::string Signature;  // of Body
  std::string Body;
};

// The bytes of the method call with that serial (not 0).
[[nodiscard]] std::string BusMethodCallBytes(const TBusCall& call, std::uint32_t serial,
                                             bool wantsReply);

// A connection to the bus at address (one that NotificationBusAddress gives), made and served
// by a thread of its own that never waits for the bus without bound: the connect to a local
// socket does not wait, every read and write is non-blocking, and the handshake (the
// authentication, then the bus's Hello) must be over within answerBound or the link fails.
// Calls made before the handshake is over go out once it is. A link that failed stays so: it
// is closed, and its handlers have been told. Its end stops the thread, which at most finishes
// the step it is in, and closes the connection; no handler runs after it.
//
// Handlers run on the link's thread: they must not wait for the link's owner, nor end the
// link; they hand what they got over to their own thread (QMetaObject::invokeMethod).
class TBusLink {
 public:
  // The reply to a call; nullptr when none will come: the link failed (the bus closed the
  // connection, answered nonsense, or owed an answer beyond the bound) before it came.
  using TReplyHandler = std::function<void(const TBusMessage* reply)>;
  // Every signal that comes (as the bus's match rules let them).
  using TSignalHandler = std::function<void(const TBusMessage& signal)>;

  // Connects at once, on the link's thread.
  TBusLink(std::string address, std::chrono::milliseconds answerBound,
           TSignalHandler onSignal = {});
  TBusLink(const TBusLink&) = delete;
  TBusLink& operator=(const TBusLink&) = delete;
  ~TBusLink();

  // Sends the call. With a handler the call asks for a reply, which the handler gets; bounded:
  // the bus owes that reply within the answer bound from when the call went out, as it owes
  // an answer of its own (a call to the bus daemon, not to a service that may be slow), and
  // the link fails without it. On a link that failed already, the handler gets nullptr at once,
  // on the caller's thread. Any thread may call.
  void Call(const TBusCall& call, TReplyHandler handler = {}, bool bounded = false);

  // Whether the link failed (and so is closed).
  [[nodiscard]] bool Failed() const noexcept;

 private:
  struct TImpl;
  std::shared_ptr<TImpl> FImpl;
};

// ---------------------------------------------------------------------------------------

// Shows desktop notifications through the freedesktop.org notification service
// (org.freedesktop.Notifications.Notify on the session bus), as the program's desktop entry:
// its name, icon and entry name go with every notification; the desktop's own timeout applies.
//
// Notify never waits and never shows an error: a notification goes out over a TBusLink,
// without asking the service for a reply, so a service that is missing, refuses or never
// answers costs nothing. Right after it the notifier asks the bus daemon a question of its
// own (GetId); the bus answers in the order it reads, so its answer tells that the bus took
// the notification. A notification that no answering bus took (no bus; one that cannot be
// reached, fails the handshake, closes the connection, or leaves that question unanswered for
// kBusAnswerBound) is dropped with a debug line, and the caller's dropped runs, so that it may
// try again. The link is made at the first Notify; one that failed is made anew at the next.
//
// Notify may be called from any thread. Make and end the notifier on a thread that serves a Qt
// event loop (the GUI thread): dropped runs there. Needs the application object.
class TDesktopNotifier {
 public:
  // The environment's session bus (SessionNotificationBusAddress).
  TDesktopNotifier();
  // The bus that NotificationBusAddress(addressList, runtimeDir) gives, with the given bound
  // for each of its answers; tests give a private one.
  TDesktopNotifier(std::string_view addressList, const std::string& runtimeDir,
                   std::chrono::milliseconds answerBound = kBusAnswerBound);
  TDesktopNotifier(const TDesktopNotifier&) = delete;
  TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;
  // Never waits for the bus; a dropped that has not run by now never will.
  ~TDesktopNotifier();

  // summary and body in UTF-8 (a byte that is no UTF-8 shows as U+FFFD). The service reads
  // the body as simple markup where it supports it.
  // dropped runs on the notifier's owning (GUI) thread, through the event loop, when this
  // notification was not handed to a bus that answered (no bus, a bus that failed or stalled).
  void Notify(const std::string& summary, const std::string& body,
              std::function<void()> dropped = {});

  // The bus address in use (NotificationBusAddress); empty when notifications are dropped for
  // want of a bus.
  [[nodiscard]] const std::string& BusAddress() const noexcept { return FAddress; }

 private:
  struct TImpl;

  std::string FAddress;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zelmora
