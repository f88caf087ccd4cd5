// Zelmora - network traffic monitor. EWMH hints and requests and startup notification over
// xcb, on Qt's own connection (and, for the server's time, on one of our own).
#include "platform/desktop/X11Window.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace zelmora {

namespace {

// Frees what xcb hands out with malloc.
struct TFreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeDeleter>;

// EWMH: the desktop number that stands for all desktops, and the source indication of a
// request from an ordinary application (which window managers check against the user's time).
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kSourceApplication = 1;

xcb_connection_t* Connection() {
  const auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Atoms live as long as the server; the process has the one connection, so they are asked once.
xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
  static std::map<std::string, xcb_atom_t> known;
  if (const auto found = known.find(name); found != known.end()) return found->second;
  const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  if (!reply) return XCB_ATOM_NONE;
  known.emplace(name, reply->atom);
  return reply->atom;
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
  const TReply<xcb_get_geometry_reply_t> reply(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The window's X window, made (unmapped) if it does not exist yet.
xcb_window_t WindowOf(QWidget& window) { return static_cast<xcb_window_t>(window.winId()); }

std::vector<xcb_atom_t> AtomList(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property) {
  const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024),
      nullptr));
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return {};
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

void SetCardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                 std::uint32_t value) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1,
                      &value);
}

// A client message to the root window, as EWMH asks window managers to take requests.
void SendToRoot(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                const std::array<std::uint32_t, 5>& data) {
  const xcb_window_t root = RootOf(connection, window);
  if (root == XCB_WINDOW_NONE) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// Startup notification: a message of 8-bit text with its terminating zero, cut into client
// messages of 20 bytes to the root window, the first of type _NET_STARTUP_INFO_BEGIN.
void SendStartupMessage(xcb_connection_t* connection, xcb_window_t window,
                        const std::string& message) {
  const xcb_window_t root = RootOf(connection, window);
  if (root == XCB_WINDOW_NONE) return;
  const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
  const std::string text = message + '\0';
  for (std::size_t offset = 0; offset < text.size(); offset += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = offset == 0 ? begin : more;
    std::memcpy(event.data.data8, text.data() + offset,
                std::min<std::size_t>(20, text.size() - offset));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
}

// A value of a startup-notification message: quoted where it holds a blank, with a backslash
// before each quote and backslash.
std::string StartupValue(const std::string& value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

bool X11Running() { return Connection() != nullptr; }

std::optional<std::uint32_t> X11ServerTime() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(connection,
                                                                           xcb_disconnect);
  if (xcb_connection_has_error(connection) != 0) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) return std::nullopt;
  // An input-only window of our own that nobody sees: changing a property on it brings a
  // PropertyNotify that carries the server's time.
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, 0, nullptr);
  xcb_flush(connection);
  // The server sends the event at once; anything else that comes first is skipped. A server
  // that breaks the connection ends the wait.
  while (const TReply<xcb_generic_event_t> event{xcb_wait_for_event(connection)}) {
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
  }
  return std::nullopt;
}

void X11PrepareTopLevel(QWidget& window, std::optional<std::uint32_t> userTime) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return;
  const xcb_window_t id = WindowOf(window);
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  // Qt adds its own states to these when it maps the window. xfwm4 hides a window on all
  // desktops that does not say so by the sticky state too.
  std::vector<xcb_atom_t> states = AtomList(connection, id, state);
  for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
    const xcb_atom_t atom = Atom(connection, name);
    if (std::find(states.begin(), states.end(), atom) == states.end()) states.push_back(atom);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
  SetCardinal(connection, id, Atom(connection, "_NET_WM_DESKTOP"), kAllDesktops);
  if (userTime) SetCardinal(connection, id, Atom(connection, "_NET_WM_USER_TIME"), *userTime);
  xcb_flush(connection);
}

void X11ShowOnAllWorkspaces(QWidget& window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return;
  SendToRoot(connection, WindowOf(window), Atom(connection, "_NET_WM_DESKTOP"),
             {kAllDesktops, kSourceApplication, 0, 0, 0});
  xcb_flush(connection);
}

void X11Activate(QWidget& window, std::uint32_t userTime) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return;
  const xcb_window_t id = WindowOf(window);
  SetCardinal(connection, id, Atom(connection, "_NET_WM_USER_TIME"), userTime);
  SendToRoot(connection, id, Atom(connection, "_NET_ACTIVE_WINDOW"),
             {kSourceApplication, userTime, XCB_WINDOW_NONE, 0, 0});
  xcb_flush(connection);
}

void X11CompleteStartup(QWidget& window, const std::string& startupId) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || startupId.empty()) return;
  const xcb_window_t id = WindowOf(window);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_STARTUP_ID"),
                      Atom(connection, "UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(startupId.size()), startupId.data());
  SendStartupMessage(connection, id, "remove: ID=" + StartupValue(startupId));
  xcb_flush(connection);
}

bool X11Maximized(QWidget& window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || !window.testAttribute(Qt::WA_WState_Created)) return false;
  const std::vector<xcb_atom_t> states =
      AtomList(connection, WindowOf(window), Atom(connection, "_NET_WM_STATE"));
  for (const char* name : {"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_FULLSCREEN"}) {
    if (std::find(states.begin(), states.end(), Atom(connection, name)) != states.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace zelmora
