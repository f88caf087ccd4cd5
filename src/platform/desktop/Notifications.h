// Zelmora - network traffic monitor. Desktop notifications, sent without ever waiting for the
// desktop.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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

// How long the connecting thread waits for the bus daemon's first answer before it takes the
// bus for missing. A daemon answers as soon as its main loop reads the request, within a
// millisecond when idle; 2 s leave room for one that a session's start keeps busy, and are
// all that the program's end waits should it come while the thread waits.
inline constexpr std::chrono::milliseconds kBusAnswerBound{2000};

// NotificationBusAddress of the environment: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR.
[[nodiscard]] std::string SessionNotificationBusAddress();

// Whether the bus daemon at address (one that NotificationBusAddress gives) answers the first
// step of a D-Bus handshake within bound: only then may Qt connect to it without the risk of
// waiting for ever (see the .cpp). Blocks for up to bound: call it on a thread of its own.
[[nodiscard]] bool BusDaemonAnswers(const std::string& address, std::chrono::milliseconds bound);

// Shows desktop notifications through the freedesktop.org notification service
// (org.freedesktop.Notifications.Notify on the session bus), as the program's desktop entry:
// its name, icon and entry name go with every notification; the desktop's own timeout applies.
//
// Notify never waits and never shows an error: a notification is sent without asking for a
// reply, so a service that is missing, refuses or never answers costs nothing; one that
// cannot be sent (no bus, a bus that cannot be reached) is dropped with at most a debug line.
// The bus connection is a private one, made at the first Notify on a thread of its own, and
// only after the bus daemon answered a first handshake step within kBusAnswerBound: even a
// bus socket that takes the connection may leave the handshake unanswered, which Qt would
// wait for without end (see the .cpp). Notifications made meanwhile go out once it is made,
// or are dropped if it fails. It is made once: a bus that goes away later drops what follows.
//
// Notify may be called from any thread. Needs the application object (any Qt application).
class TDesktopNotifier {
 public:
  // The environment's session bus (SessionNotificationBusAddress).
  TDesktopNotifier();
  // The bus that NotificationBusAddress(addressList, runtimeDir) gives, with the given bound
  // for its first answer; tests give a private one.
  TDesktopNotifier(std::string_view addressList, const std::string& runtimeDir,
                   std::chrono::milliseconds answerBound = kBusAnswerBound);
  TDesktopNotifier(const TDesktopNotifier&) = delete;
  TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;
  // Waits for the connecting thread if it still runs: at most the answer bound.
  ~TDesktopNotifier();

  // summary and body in UTF-8 (a byte that is no UTF-8 shows as U+FFFD). The service reads
  // the body as simple markup where it supports it.
  void Notify(const std::string& summary, const std::string& body);

  // The bus address in use (NotificationBusAddress); empty when notifications are dropped for
  // want of a bus.
  [[nodiscard]] const std::string& BusAddress() const noexcept { return FAddress; }

 private:
  struct TLink;

  std::string FAddress;
  std::chrono::milliseconds FAnswerBound;
  std::shared_ptr<TLink> FLink;  // shared with the connecting thread
  std::thread FConnector;        // makes the connection; started by the first Notify
};

}  // namespace zelmora
