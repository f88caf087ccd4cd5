// Zelmora - network traffic monitor. Tests of the desktop notifications: what reaches the
// notification service, and that no bus, no service or a silent one never holds the caller.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "Files.h"
#include "PrivateBus.h"
#include "StallingBus.h"
#include "platform/desktop/Notifications.h"
#include "platform/linux/Fd.h"

namespace zelmora {
namespace {

using test::ServeEventsFor;
using test::ServeEventsUntil;
using test::TPrivateBus;
using test::TStallingBus;
using test::TTempFolder;

// How long a test waits for what should come at once; a bound, not a measurement.
constexpr int kBoundMs = 5000;

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  return address;
}

// A stream socket listening at path that never accepts and never answers: what a bus daemon
// that hangs (stopped, deadlocked) leaves its clients. Empty Fd when it cannot be made.
TFd Listen(const std::string& path) {
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = AddressOf(path);
  if (!fd.Valid() ||
      ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.Get(), 8) != 0) {
    return {};
  }
  return fd;
}

// A socket file with nobody listening: what a daemon that was killed leaves behind.
void LeaveStaleSocket(const std::string& path) { (void)Listen(path); }

// A notification service on a connection of its own to a bus: takes the service's name and
// object path and keeps every call it gets. One that answers replies to a Notify at once with
// a notification id; a silent one keeps the call unanswered until Release.
class TFakeNotificationServer final : public QDBusVirtualObject {
 public:
  TFakeNotificationServer(const std::string& busAddress, bool answers)
      : FName(QStringLiteral("zelmora-test-server-%1").arg(++FMade)),
        FConnection(QDBusConnection::connectToBus(QString::fromStdString(busAddress), FName)),
        FAnswers(answers) {
    Registered =
        FConnection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
        FConnection.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  TFakeNotificationServer(const TFakeNotificationServer&) = delete;
  TFakeNotificationServer& operator=(const TFakeNotificationServer&) = delete;
  ~TFakeNotificationServer() override {
    FConnection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(FName);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    Calls.push_back(message);
    if (FAnswers) {
      connection.send(message.createReply(QVariant::fromValue(quint32(Calls.size()))));
    } else {
      FHeld.push_back(message);
    }
    return true;
  }
  [[nodiscard]] QString introspect(const QString& /*path*/) const override { return {}; }

  // From now on answers every call, the ones held so far too: a caller that waits for its
  // reply is let go.
  void Release() {
    FAnswers = true;
    for (const QDBusMessage& message : FHeld) {
      FConnection.send(message.createReply(QVariant::fromValue(quint32{1})));
    }
    FHeld.clear();
  }

  [[nodiscard]] std::size_t Held() const noexcept { return FHeld.size(); }

  bool Registered = false;
  std::vector<QDBusMessage> Calls;

 private:
  static inline int FMade = 0;
  QString FName;
  QDBusConnection FConnection;
  bool FAnswers;
  std::vector<QDBusMessage> FHeld;
};

// The next peer that connects to the listener, once it began a D-Bus handshake (its first
// byte is a NUL, the credentials byte); empty when none comes. Reads what it sent so far.
TFd AcceptHandshake(int listener) {
  pollfd incoming{listener, POLLIN, 0};
  if (::poll(&incoming, 1, kBoundMs) != 1) return {};
  TFd peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  pollfd data{peer.Get(), POLLIN, 0};
  char bytes[256];
  if (!peer.Valid() || ::poll(&data, 1, kBoundMs) != 1 ||
      ::recv(peer.Get(), bytes, sizeof(bytes), 0) <= 0 || bytes[0] != '\0') {
    return {};
  }
  return peer;
}

// Takes every connection waiting at the listener and closes it: a peer that waits for its
// handshake sees the end.
void CloseWaiting(int listener) {
  pollfd incoming{listener, POLLIN, 0};
  for (int i = 0; i < 100 && ::poll(&incoming, 1, 0) == 1; ++i) {
    const TFd peer(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  }
}

// Whether the peer has closed its end by now (at once or within the bound when wait), after
// whatever more it sent.
bool PeerClosed(int peer, bool wait) {
  pollfd data{peer, POLLIN, 0};
  char bytes[256];
  while (::poll(&data, 1, wait ? kBoundMs : 0) == 1) {
    if (::recv(peer, bytes, sizeof(bytes), 0) <= 0) return true;
  }
  return false;
}

// What the caller hands over, and how the service must see summary and body.
struct TNote {
  const char* summary;
  const char* body;
  QString shownSummary;
  QString shownBody;
};

const TNote kNotes[] = {
    {"Usage at 80 %", "enp3s0: 8.0 GB of 10.0 GB this month", QStringLiteral("Usage at 80 %"),
     QStringLiteral("enp3s0: 8.0 GB of 10.0 GB this month")},
    // UTF-8 passes as it is.
    {"Nutzung bei 90 %", "F\xC3\xBCr diesen Monat: 9,0 GB von 10,0 GB \xE2\x80\x94 Bal\xC5\x91",
     QStringLiteral("Nutzung bei 90 %"),
     QStringLiteral(u"F\u00FCr diesen Monat: 9,0 GB von 10,0 GB \u2014 Bal\u0151")},
    // A byte that is no UTF-8 would make the whole message invalid for D-Bus; it shows as
    // the replacement character instead.
    {"Usage at 100 %", "enp3s0 \xE4 10.0 GB", QStringLiteral("Usage at 100 %"),
     QStringLiteral(u"enp3s0 \uFFFD 10.0 GB")},
};
constexpr int kNoteCount = static_cast<int>(std::size(kNotes));

// A Notify call as the freedesktop.org notification service takes it, with the arguments that
// make it ours: the desktop entry's name, icon and entry name, the server's own timeout.
void ExpectNotifyCall(const QDBusMessage& call, const TNote& note) {
  EXPECT_EQ(call.path(), QStringLiteral("/org/freedesktop/Notifications"));
  EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.Notifications"));
  EXPECT_EQ(call.member(), QStringLiteral("Notify"));
  ASSERT_EQ(call.signature(), QStringLiteral("susssasa{sv}i"));
  const QList<QVariant> arguments = call.arguments();
  EXPECT_EQ(arguments[0].toString(), QStringLiteral("Zelmora"));  // app_name
  EXPECT_EQ(arguments[1].toUInt(), 0U);                           // replaces_id: a new one
  EXPECT_EQ(arguments[2].toString(), QStringLiteral(ZELMORA_APP_ID)) << "the desktop icon";
  EXPECT_EQ(arguments[3].toString(), note.shownSummary);
  EXPECT_EQ(arguments[4].toString(), note.shownBody);
  EXPECT_TRUE(qdbus_cast<QStringList>(arguments[5]).isEmpty()) << "no actions";
  const QVariantMap hints = qdbus_cast<QVariantMap>(arguments[6]);
  EXPECT_EQ(hints.keys(), QStringList{QStringLiteral("desktop-entry")});
  EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral(ZELMORA_APP_ID));
  EXPECT_EQ(arguments[7].toInt(), -1) << "the server's own timeout";
}

enum class TBus {
  kNone,          // no address at all
  kStaleSocket,   // a socket file nobody listens on
  kSilentSocket,  // a socket that takes the connection and never answers
  kDaemon,        // a working bus daemon
};
enum class TService { kNone, kAnswers, kSilent };

struct TCase {
  const char* name;
  TBus bus;
  TService service;
};

// Each case sends the three notes from a caller thread of its own while this thread serves
// the event loop (and with it the fake service). A Notify that waited for the bus or for the
// service's reply would still not have returned when the service got the call and held its
// reply, or when the silent socket held the handshake: the count of calls returned shows it.
TEST(DesktopNotifier, NeverHoldsTheCallerAndSendsWhatTheServiceExpects) {
  const TCase cases[] = {
      {"service answers", TBus::kDaemon, TService::kAnswers},
      {"service never answers", TBus::kDaemon, TService::kSilent},
      {"bus without the service", TBus::kDaemon, TService::kNone},
      {"no bus", TBus::kNone, TService::kNone},
      {"stale bus socket", TBus::kStaleSocket, TService::kNone},
      {"bus that never answers", TBus::kSilentSocket, TService::kNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Gone last: its end waits for a handshake still under way, which closing the silent
    // socket first ends.
    std::optional<TDesktopNotifier> notifier;
    TTempFolder folder;  // no "bus" in it: the runtime folder's bus is not used
    std::optional<TPrivateBus> daemon;
    std::optional<TFakeNotificationServer> service;
    TFd silent;
    std::string address;
    switch (c.bus) {
      case TBus::kNone:
        break;
      case TBus::kStaleSocket:
        address = "unix:path=" + folder.Path() + "/stale";
        LeaveStaleSocket(folder.Path() + "/stale");
        break;
      case TBus::kSilentSocket:
        address = "unix:path=" + folder.Path() + "/silent";
        silent = Listen(folder.Path() + "/silent");
        ASSERT_TRUE(silent.Valid());
        break;
      case TBus::kDaemon:
        daemon.emplace();
        address = daemon->Address();
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        break;
    }
    if (c.service != TService::kNone) {
      service.emplace(address, c.service == TService::kAnswers);
      ASSERT_TRUE(service->Registered);
    }
    notifier.emplace(address, folder.Path());
    EXPECT_EQ(notifier->BusAddress().empty(), c.bus == TBus::kNone);

    std::atomic<int> returned{0};
    std::thread caller([&] {
      for (const TNote& note : kNotes) {
        notifier->Notify(note.summary, note.body);
        ++returned;
      }
    });
    const std::size_t arriving = c.service == TService::kNone ? 0 : kNoteCount;
    int boxes = 0;
    ServeEventsUntil(
        [&] {
          if (QWidget* box = QApplication::activeModalWidget()) {
            ++boxes;
            box->close();
          }
          return returned == kNoteCount && (!service || service->Calls.size() >= arriving);
        },
        kBoundMs);
    EXPECT_EQ(returned, kNoteCount) << "a Notify waited";
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window opened";
    if (service) {
      // No ASSERT before the caller thread is joined.
      EXPECT_EQ(service->Calls.size(), arriving);
      for (std::size_t i = 0; i < std::min(arriving, service->Calls.size()); ++i) {
        ExpectNotifyCall(service->Calls[i], kNotes[i]);
      }
      if (c.service == TService::kSilent) {
        EXPECT_EQ(service->Held(), arriving);
      }
    }
    if (silent.Valid()) {
      const TFd peer = AcceptHandshake(silent.Get());
      EXPECT_TRUE(peer.Valid()) << "the bus was not tried";
      EXPECT_FALSE(PeerClosed(peer.Get(), false)) << "still waits for the bus's answer";
    }

    // Lets a caller that waits go, so that a failure ends here rather than in a hang.
    if (service) service->Release();
    if (silent.Valid()) CloseWaiting(silent.Get());
    silent.Reset();
    ServeEventsUntil([&] { return returned == kNoteCount; }, 12 * kBoundMs);
    caller.join();
  }
}

// A bus daemon that takes the connection and never answers: the notifier asks it for a first
// answer within a bound of its own and gives up then, closing its connection. It never hands
// such a bus to Qt, whose handshake would wait without end (and the notifier's end with it).
TEST(DesktopNotifier, GivesUpOnABusThatNeverAnswers) {
  TTempFolder folder;
  std::optional<TDesktopNotifier> notifier;
  TFd silent = Listen(folder.Path() + "/silent");
  ASSERT_TRUE(silent.Valid());
  notifier.emplace("unix:path=" + folder.Path() + "/silent", folder.Path(),
                   std::chrono::milliseconds(20));
  notifier->Notify(kNotes[0].summary, kNotes[0].body);
  TFd peer = AcceptHandshake(silent.Get());
  ASSERT_TRUE(peer.Valid()) << "the bus was not tried";
  EXPECT_TRUE(PeerClosed(peer.Get(), true)) << "the notifier still waits for the bus";

  std::atomic<bool> gone{false};
  std::thread ending([&] {
    notifier.reset();
    gone = true;
  });
  EXPECT_TRUE(ServeEventsUntil([&] { return gone.load(); }, kBoundMs)) << "its end waits";
  // Lets a notifier that waits go, so that a failure ends here rather than in a hang.
  peer.Reset();
  silent.Reset();
  ending.join();
}

// Notifications that come while the connection is still being made go out once it is, in
// their order; the connection is made once and serves every later Notify.
TEST(DesktopNotifier, SendsWhatCameWhileConnectingAndLaterCallsOnTheSameConnection) {
  TTempFolder folder;
  TPrivateBus daemon;
  ASSERT_FALSE(daemon.Address().empty()) << "dbus-daemon did not start";
  TFakeNotificationServer service(daemon.Address(), true);
  ASSERT_TRUE(service.Registered);
  TDesktopNotifier notifier(daemon.Address(), folder.Path());
  notifier.Notify(kNotes[0].summary, kNotes[0].body);
  notifier.Notify(kNotes[1].summary, kNotes[1].body);
  ASSERT_TRUE(ServeEventsUntil([&] { return service.Calls.size() >= 2; }, kBoundMs));
  notifier.Notify(kNotes[2].summary, kNotes[2].body);
  ASSERT_TRUE(ServeEventsUntil([&] { return service.Calls.size() >= 3; }, kBoundMs));
  ASSERT_EQ(service.Calls.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) ExpectNotifyCall(service.Calls[i], kNotes[i]);
  EXPECT_EQ(service.Calls[0].service(), service.Calls[2].service()) << "one connection";
}

// What the desktop services take from the bus: a message of the wire format whole, and nothing
// that is not one, byte by byte. Each row is a message made from a good one (a call as the
// colour scheme sends it, or a reply as a bus sends it) with one fault, or none.
TEST(BusWireFormat, TakesWholeMessagesAndNothingMalformed) {
  TBusWriter body;
  body.String("org.freedesktop.appearance");
  body.String("color-scheme");
  const TBusCall read{"org.freedesktop.portal.Desktop",
                      "/org/freedesktop/portal/desktop",
                      "org.freedesktop.portal.Settings",
                      "Read",
                      "ss",
                      body.Bytes()};
  const std::string call = BusMethodCallBytes(read, 7, true);
  // A reply as a big-endian peer sends it: no body, the reply serial 9 as its one field.
  const std::string bigEndian(
      "B\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x08"
      "\x05\x01u\x00\x00\x00\x00\x09",
      24);
  // A field of a later version of the protocol (code 200, an array of pairs of strings) before
  // the reply serial: to be stepped over.
  TBusWriter unknown;
  for (const char c : std::string("l\x02\x00\x01", 4)) unknown.Byte(static_cast<std::uint8_t>(c));
  unknown.Uint32(0);  // body
  unknown.Uint32(3);  // serial
  const TBusWriter::TArray fields = unknown.BeginArray(8);
  unknown.Align(8);
  unknown.Byte(200);
  unknown.Signature("a(ss)");
  const TBusWriter::TArray pairs = unknown.BeginArray(8);
  unknown.Align(8);
  unknown.String("a");
  unknown.String("b");
  unknown.EndArray(pairs);
  unknown.Align(8);
  unknown.Byte(5);
  unknown.Signature("u");
  unknown.Uint32(11);
  unknown.EndArray(fields);
  unknown.Align(8);
  const std::string withUnknownField = unknown.Bytes();

  const auto edited = [](std::string bytes, std::size_t at, std::string_view with) {
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  const std::size_t member = call.find("Read");
  struct TRow {
    const char* name;
    std::string bytes;
    bool taken;
  };
  const TRow rows[] = {
      {"a call", call, true},
      {"a big-endian reply", bigEndian, true},
      {"a field of a later version", withUnknownField, true},
      {"one byte short", call.substr(0, call.size() - 1), false},
      {"one byte more", call + '\0', false},
      {"a string without its NUL", edited(call, member + 4, "x"), false},
      {"padding that is not zero", edited(call, member + 5, "x"), false},
      {"serial 0", edited(call, 8, std::string(4, '\0')), false},
      {"another byte order mark", edited(call, 0, "X"), false},
      {"protocol version 2", edited(call, 3, "\x02"), false},
      {"header fields beyond the limit", edited(call, 12, "\xF0\xFF\xFF\x7F"), false},
      {"a reply serial that is a string", edited(bigEndian, 18, "s"), false},
      {"an array longer than the fields", edited(withUnknownField, 24, "\x40"), false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<std::size_t> length = BusMessageLength(row.bytes);
    const std::optional<TBusMessage> message = ParseBusMessage(row.bytes);
    EXPECT_EQ(message.has_value(), row.taken);
    if (row.taken) {
      EXPECT_EQ(length, row.bytes.size()) << "the length of what it takes";
    }
    // Less than the fixed header: not known yet.
    EXPECT_EQ(BusMessageLength(std::string_view(row.bytes).substr(0, 15)), 0U);
  }

  const TBusMessage parsed = ParseBusMessage(call).value_or(TBusMessage{});
  EXPECT_EQ(parsed.Type, TBusMessage::TType::kMethodCall);
  EXPECT_EQ(parsed.Serial, 7U);
  EXPECT_EQ(parsed.Flags, 0) << "it asks for a reply";
  EXPECT_EQ(parsed.Destination, read.Destination);
  EXPECT_EQ(parsed.Path, read.Path);
  EXPECT_EQ(parsed.Interface, read.Interface);
  EXPECT_EQ(parsed.Member, read.Member);
  EXPECT_EQ(parsed.Signature, "ss");
  TBusReader strings(parsed.Body, parsed.BigEndian);
  EXPECT_EQ(strings.String(), "org.freedesktop.appearance");
  EXPECT_EQ(strings.String(), "color-scheme");
  EXPECT_EQ(strings.String(), std::nullopt) << "past the end";
  EXPECT_EQ(ParseBusMessage(BusMethodCallBytes(read, 7, false)).value_or(TBusMessage{}).Flags,
            TBusMessage::kNoReplyExpected);
  const TBusMessage reply = ParseBusMessage(bigEndian).value_or(TBusMessage{});
  EXPECT_TRUE(reply.BigEndian);
  EXPECT_EQ(reply.Type, TBusMessage::TType::kReturn);
  EXPECT_EQ(reply.Serial, 5U);
  EXPECT_EQ(reply.ReplySerial, 9U);
  EXPECT_EQ(ParseBusMessage(withUnknownField).value_or(TBusMessage{}).ReplySerial, 11U);
}

// The colour scheme's number, in as many variants as the portal wraps it in, and nothing else.
TEST(BusWireFormat, FindsTheNumberInAVariant) {
  struct TRow {
    const char* name;
    std::vector<std::string> wrappers;  // the signatures around the value, outermost first
    bool number;                        // a "u" inside, or a string
    std::optional<std::uint32_t> read;
  };
  const TRow rows[] = {
      {"a number in one variant (SettingChanged)", {"u"}, true, 1U},
      {"a number in two variants (Read)", {"v", "u"}, true, 1U},
      {"a number in three variants", {"v", "v", "u"}, true, 1U},
      {"a number in four variants", {"v", "v", "v", "u"}, true, std::nullopt},
      {"a string", {"s"}, false, std::nullopt},
      {"a string in two variants", {"v", "s"}, false, std::nullopt},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TBusWriter writer;
    for (const std::string& signature : row.wrappers) writer.Signature(signature);
    if (row.number) {
      writer.Uint32(1);
    } else {
      writer.String("prefer-dark");
    }
    EXPECT_EQ(TBusReader(writer.Bytes(), false).VariantUint32(), row.read);
  }
}

// What the caller's dropped learns, bus by bus. It runs once for each notification that no
// answering bus took: none there, none that takes the connection, or one that stalls at any
// step (the handshake, or the question the notifier asks after the notification). It never
// runs for one that a bus took, whether a service got it or not (the service's answer is not
// waited for). It runs on the notifier's thread through its event loop: never inside Notify,
// never on the caller's thread when that is another; and never once the notifier is gone.
// That end never waits for a bus that stalls (the program ends the notifier, with the usage
// window, before it gives up the single-instance marker): it comes while the link made for
// the last notification is still in its handshake.
TEST(DesktopNotifier, ReportsBackWhatNoAnsweringBusTook) {
  using TStall = TStallingBus::TStall;
  enum class TKind { kNone, kStaleSocket, kStalling, kDaemon };
  struct TRow {
    const char* name;
    TKind kind;
    TStall stall;
    TService service;
    bool dropped;
  };
  const TRow rows[] = {
      {"no bus", TKind::kNone, {}, TService::kNone, true},
      {"stale bus socket", TKind::kStaleSocket, {}, TService::kNone, true},
      {"bus that never answers Hello", TKind::kStalling, TStall::kNeverAnswersHello,
       TService::kNone, true},
      {"bus that stops after the authentication", TKind::kStalling,
       TStall::kStopsAfterFirstAuthentication, TService::kNone, true},
      {"bus that answers nothing after Hello", TKind::kStalling, TStall::kSilentAfterHello,
       TService::kNone, true},
      {"service answers", TKind::kDaemon, {}, TService::kAnswers, false},
      {"service never answers", TKind::kDaemon, {}, TService::kSilent, false},
      {"bus without the service", TKind::kDaemon, {}, TService::kNone, false},
  };
  // The bound for the bus's answers: an idle daemon answers within a millisecond. Past it, a
  // link that failed has told every notification it held.
  constexpr std::chrono::milliseconds kBound{500};
  constexpr int kPastTheBoundMs = static_cast<int>(kBound.count()) + 200;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Gone last after a failed ASSERT: should its end wait for the bus, the bus's end lets it go.
    std::optional<TDesktopNotifier> notifier;
    TTempFolder folder;
    std::optional<TPrivateBus> daemon;
    std::optional<TFakeNotificationServer> service;
    std::optional<TStallingBus> stalling;
    std::string address;
    switch (row.kind) {
      case TKind::kNone:
        break;
      case TKind::kStaleSocket:
        address = "unix:path=" + folder.Path() + "/stale";
        LeaveStaleSocket(folder.Path() + "/stale");
        break;
      case TKind::kStalling:
        stalling.emplace(row.stall);
        address = stalling->Address();
        ASSERT_FALSE(address.empty());
        break;
      case TKind::kDaemon:
        daemon.emplace();
        address = daemon->Address();
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        break;
    }
    if (row.service != TService::kNone) {
      service.emplace(address, row.service == TService::kAnswers);
      ASSERT_TRUE(service->Registered);
    }
    notifier.emplace(address, folder.Path(), kBound);

    int dropped = 0;
    bool elsewhere = false;  // a dropped that ran on another thread than this one
    const auto count = [&] {
      elsewhere = elsewhere || QThread::currentThread() != QApplication::instance()->thread();
      ++dropped;
    };
    notifier->Notify(kNotes[0].summary, kNotes[0].body, count);
    EXPECT_EQ(dropped, 0) << "dropped ran inside Notify";
    std::thread caller([&] { notifier->Notify(kNotes[1].summary, kNotes[1].body, count); });
    caller.join();
    const int expected = row.dropped ? 2 : 0;
    if (row.dropped) {
      EXPECT_TRUE(ServeEventsUntil([&] { return dropped >= expected; }, kBoundMs));
    } else {
      if (service) {
        EXPECT_TRUE(ServeEventsUntil([&] { return service->Calls.size() >= 2; }, kBoundMs));
      }
      // The bus's answer comes within the bound, or dropped would run at its end.
      ServeEventsFor(kPastTheBoundMs);
    }
    EXPECT_EQ(dropped, expected);
    EXPECT_FALSE(elsewhere) << "dropped ran on the caller's thread";

    // A notification whose dropped has not run when the notifier ends: it never will.
    notifier->Notify(kNotes[2].summary, kNotes[2].body, count);
    const auto end = [&] { notifier.reset(); };
    if (stalling) {
      EXPECT_TRUE(test::EndsWithoutWaiting(end, *stalling)) << "the notifier's end waited";
    } else {
      end();
    }
    ServeEventsFor(kPastTheBoundMs);
    EXPECT_EQ(dropped, expected) << "dropped ran after the notifier's end";
  }
}

// Which bus address notifications use, out of a D-Bus address list and the runtime folder.
TEST(DesktopNotifier, UsesOnlyABusOnALocalSocket) {
  TTempFolder folder;
  const std::string dir = folder.Path();
  std::filesystem::create_directory(dir + "/run");
  std::filesystem::create_directory(dir + "/run time");
  std::filesystem::create_directory(dir + "/empty");
  std::filesystem::create_directory(dir + "/plain");
  test::Put(dir + "/plain/bus", "not a socket");
  LeaveStaleSocket(dir + "/run/bus");
  LeaveStaleSocket(dir + "/run time/bus");
  LeaveStaleSocket(dir + "/my bus");
  test::Put(dir + "/file", "not a socket");
  const std::string socket = dir + "/run/bus";
  struct TRow {
    std::string list;
    std::string runtimeDir;
    std::string used;
  };
  const TRow rows[] = {
      // The runtime folder's bus, as libdbus finds it, only without an address list.
      {"", dir + "/run", "unix:path=" + socket},
      {"", dir + "/run time", "unix:path=" + dir + "/run%20time/bus"},
      {"", dir + "/empty", ""},
      {"", "", ""},
      {"", dir + "/plain", ""},
      {"unix:path=" + dir + "/file", dir + "/run", ""},
      // The first entry on a local socket, whole.
      {"unix:path=" + socket + ",guid=0123456789abcdef", "",
       "unix:path=" + socket + ",guid=0123456789abcdef"},
      {"unix:guid=01,path=" + socket, "", "unix:guid=01,path=" + socket},
      {"unix:abstract=/tmp/dbus-Zx1,guid=01", "", "unix:abstract=/tmp/dbus-Zx1,guid=01"},
      {"unix:path=" + dir + "/my%20bus", "", "unix:path=" + dir + "/my%20bus"},
      {"autolaunch:;tcp:host=localhost,port=1;unix:path=" + socket, "", "unix:path=" + socket},
      // Nothing else, and never the runtime folder's bus instead.
      {"unix:path=" + dir + "/missing", dir + "/run", ""},
      {"unix:path=" + dir + "/file", "", ""},
      {"unix:path=" + dir + "/my bus%2", "", ""},
      {"unix:path=" + dir + "/my%2xbus", "", ""},
      {"unix:path=", "", ""},
      {"unix:tmpdir=/tmp", "", ""},
      {"autolaunch:", dir + "/run", ""},
      {"tcp:host=localhost,port=1", "", ""},
      {"unixexec:path=/bin/true", "", ""},
      {"unix", "", ""},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(NotificationBusAddress(row.list, row.runtimeDir), row.used)
        << "'" << row.list << "' with '" << row.runtimeDir << "'";
  }
}

// The program's notifier takes its bus from the environment.
TEST(DesktopNotifier, TakesTheSessionBusOfTheEnvironment) {
  struct TSaved {
    const char* name;
    std::optional<std::string> value;
  };
  TSaved saved[] = {{"DBUS_SESSION_BUS_ADDRESS", {}}, {"XDG_RUNTIME_DIR", {}}};
  for (TSaved& s : saved) {
    if (const char* value = std::getenv(s.name)) s.value = value;
  }
  TTempFolder folder;
  LeaveStaleSocket(folder.Path() + "/bus");
  LeaveStaleSocket(folder.Path() + "/listed");
  ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(TDesktopNotifier().BusAddress(), "unix:path=" + folder.Path() + "/bus");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.Path() + "/listed").c_str(), 1);
  EXPECT_EQ(TDesktopNotifier().BusAddress(), "unix:path=" + folder.Path() + "/listed");
  EXPECT_EQ(SessionNotificationBusAddress(), "unix:path=" + folder.Path() + "/listed");
  for (const TSaved& s : saved) {
    if (s.value) {
      ::setenv(s.name, s.value->c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

}  // namespace
}  // namespace zelmora
