// Zelmora - network traffic monitor. Which display server the toolkit talks to.
#include "platform/desktop/DisplaySession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QFileInfo>
#include <QLibraryInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/Language.h"
#include "platform/linux/Fd.h"

namespace zelmora {

namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The value of Qt's option name ("-platform", also "--platform") when argv holds it; Qt takes
// the last one.
std::string QtOptionValue(int argc, const char* const* argv, std::string_view name) {
  std::string value;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view argument = argv[i];
    if (StartsWith(argument, "--")) argument.remove_prefix(1);
    if (argument == name) value = argv[++i];
  }
  return value;
}

std::vector<std::string> SplitPlatforms(std::string_view list) {
  // "xcb;wayland", each name perhaps with ":option=value,..." after it.
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(';'), list.size());
    const std::string_view entry = list.substr(0, end);
    const std::string_view name = entry.substr(0, std::min(entry.find(':'), entry.size()));
    if (!name.empty()) names.emplace_back(name);
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return names;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Whether fd has something to read (or its end) within bound.
bool Readable(int fd, std::chrono::milliseconds bound) {
  pollfd wanted{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const std::int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
    const int ready = ::poll(&wanted, 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

// Whether the Wayland compositor at socketPath answers within bound, connect and answer
// together. A compositor that does not take connections fills its socket's backlog, and
// connect() then waits for room; one that was stopped still has room, so the connect
// succeeds and only a request shows whether anybody is there: wl_display.sync, the round
// trip that Qt's Wayland plugin waits for first, which a compositor answers with
// wl_callback.done and wl_display.delete_id.
bool WaylandAnswers(const std::string& socketPath, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return false;
  // Linux bounds the wait of connect() for room in the backlog by the send timeout; one of
  // zero would be none at all, so at least 1 us.
  const std::int64_t us = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(bound).count(), 1);
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(us / 1'000'000);
  timeout.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  if (::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) return false;
  // The standard layout of sockaddr_un makes this cast the usual one for connect().
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  // The wire format of libwayland: native-endian 32-bit words; a header of the object's id,
  // then the message's size in bytes (upper 16 bits) and the opcode (lower 16); then the
  // arguments. wl_display is object 1, sync its request 0, whose one argument is the id of
  // the new wl_callback, the first free one: 2.
  constexpr std::uint32_t kDisplayId = 1;
  constexpr std::uint32_t kSyncOpcode = 0;
  constexpr std::uint32_t kCallbackId = 2;
  constexpr std::uint32_t kSyncSize = 3 * sizeof(std::uint32_t);  // 12 bytes
  const std::uint32_t sync[] = {kDisplayId, (kSyncSize << 16) | kSyncOpcode, kCallbackId};
  // MSG_NOSIGNAL: no SIGPIPE from a compositor that closed the connection already.
  if (::send(fd.Get(), sync, kSyncSize, MSG_NOSIGNAL) != static_cast<ssize_t>(kSyncSize)) {
    return false;
  }
  // Any bytes count as the answer; the connection's end without them does not.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  char answer[24];  // the two events of 12 bytes each
  return Readable(fd.Get(), left) && ::recv(fd.Get(), answer, sizeof answer, MSG_DONTWAIT) > 0;
}

// Whether the X server of display answers within bound. xcb_connect waits for the
// server's answer without a bound and cannot be called off, so it runs in a child process,
// which is killed when it has not told by then (a thread would stay blocked for good).
bool X11Answers(const std::string& display, std::chrono::milliseconds bound) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const TFd readEnd(ends[0]);
  TFd writeEnd(ends[1]);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The child must not outlive the program: one ended during the wait (a SIGTERM, say)
    // would leave it blocked on the server. The kernel kills it when the thread that forked
    // it ends (that thread waits for it, below); a parent that ended before this call shows
    // as another parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
    // The connection Qt's xcb plugin makes, with the X authority it would use.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const char opened = xcb_connection_has_error(connection) == 0 ? 1 : 0;
    const bool told = ::write(writeEnd.Get(), &opened, 1) == 1;
    ::_exit(told ? 0 : 1);  // no exit handlers of the parent's in the child
  }
  writeEnd.Reset();  // a child that ends without a word then shows as the pipe's end
  char opened = 0;
  const bool told = Readable(readEnd.Get(), bound) && ::read(readEnd.Get(), &opened, 1) == 1;
  if (!told) ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return told && opened == 1;
}

}  // namespace

bool HasPlatformArgument(int argc, const char* const* argv) {
  // Qt takes the argument after "-platform" as the plugin's name, and reads "--platform" as
  // "-platform"; a "-platform" with nothing after it chooses nothing.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-platform" || argument == "--platform") return true;
  }
  return false;
}

TDisplayEnvironment CurrentDisplayEnvironment(int argc, const char* const* argv) {
  TDisplayEnvironment environment;
  environment.QtPlatform = EnvironmentValue("QT_QPA_PLATFORM");
  environment.WaylandDisplay = EnvironmentValue("WAYLAND_DISPLAY");
  environment.X11Display = EnvironmentValue("DISPLAY");
  environment.PlatformArgument = HasPlatformArgument(argc, argv);
  environment.PlatformName = QtOptionValue(argc, argv, "-platform");
  environment.DisplayArgument = QtOptionValue(argc, argv, "-display");
  environment.RuntimeDir = EnvironmentValue("XDG_RUNTIME_DIR");
  environment.SessionType = EnvironmentValue("XDG_SESSION_TYPE");
  environment.Desktop =
      EnvironmentValue("XDG_CURRENT_DESKTOP") + ":" + EnvironmentValue("XDG_SESSION_DESKTOP");
  environment.PluginPathGiven = !QtOptionValue(argc, argv, "-platformpluginpath").empty() ||
                                !EnvironmentValue("QT_PLUGIN_PATH").empty() ||
                                !EnvironmentValue("QT_QPA_PLATFORM_PLUGIN_PATH").empty();
  return environment;
}

std::string ChooseQtPlatform(const TDisplayEnvironment& environment) {
  // Qt, too, takes an empty variable for an unset one.
  if (!environment.QtPlatform.empty() || environment.PlatformArgument) return {};
  if (environment.WaylandDisplay.empty()) return {};
  return environment.X11Display.empty() ? "wayland" : "xcb;wayland";
}

std::vector<std::string> QtPlatformsTried(const TDisplayEnvironment& environment) {
  if (!environment.PlatformName.empty()) return SplitPlatforms(environment.PlatformName);
  if (!environment.QtPlatform.empty()) return SplitPlatforms(environment.QtPlatform);
  // Qt's own default (QGuiApplicationPrivate::createPlatformIntegration in Qt 6): X11, but
  // Wayland first in a Wayland session, except under GNOME, whose XWayland Qt prefers.
  if (environment.SessionType == "wayland") {
    std::string desktop = environment.Desktop;
    for (char& c : desktop) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (desktop.find("gnome") == std::string::npos) return {"wayland", "xcb"};
  }
  return {"xcb"};
}

namespace {

// The platforms that Qt tries, checked in order up to the first that may start.
struct TPlatformsChecked {
  std::vector<std::string> Platforms;
  std::size_t First = 0;  // the first that may start; Platforms.size() when none may
  std::optional<std::string> Problem;
};

TPlatformsChecked CheckPlatforms(const TDisplayEnvironment& environment,
                                 const TDisplayProbes& probes) {
  TPlatformsChecked checked;
  checked.Platforms = QtPlatformsTried(environment);
  std::vector<std::string> problems;
  bool onlyPlugins = true;  // every platform failed for want of its plugin
  for (; checked.First < checked.Platforms.size(); ++checked.First) {
    const std::string& platform = checked.Platforms[checked.First];
    if (platform == "xcb") {
      const std::string display = !environment.DisplayArgument.empty() ? environment.DisplayArgument
                                                                       : environment.X11Display;
      if (display.empty()) {
        problems.push_back(TrUtf8("CommandLine", "cannot open display: DISPLAY is not set"));
      } else if (!probes.X11Opens(display)) {
        problems.push_back(
            Substitute(TrUtf8("CommandLine", "cannot open display %1"), {Quoted(display)}));
      } else {
        return checked;
      }
      onlyPlugins = false;
    } else if (StartsWith(platform, "wayland")) {
      if (!environment.PluginPathGiven && probes.PluginMissing(platform)) {
        problems.push_back(Substitute(
            TrUtf8("CommandLine",
                   "Qt's Wayland platform plugin %1 is not installed (package qt6-wayland)"),
            {Quoted(platform)}));
        continue;
      }
      onlyPlugins = false;
      // libwayland-client's rule: WAYLAND_DISPLAY, "wayland-0" when unset, inside
      // XDG_RUNTIME_DIR unless it is an absolute path.
      const std::string name =
          environment.WaylandDisplay.empty() ? "wayland-0" : environment.WaylandDisplay;
      if (name.front() != '/' && environment.RuntimeDir.empty()) {
        problems.push_back(
            Substitute(TrUtf8("CommandLine",
                              "cannot connect to Wayland display %1: XDG_RUNTIME_DIR is not set"),
                       {Quoted(name)}));
      } else if (!probes.WaylandOpens(name.front() == '/' ? name
                                                          : environment.RuntimeDir + "/" + name)) {
        problems.push_back(Substitute(TrUtf8("CommandLine", "cannot connect to Wayland display %1"),
                                      {Quoted(name)}));
      } else {
        return checked;
      }
    } else {
      return checked;  // offscreen, vnc, eglfs and the rest: for Qt to try
    }
  }
  if (problems.empty()) return checked;
  std::string line;
  for (const std::string& problem : problems) {
    line =
        line.empty() ? problem : Substitute(TrUtf8("CommandLine", "%1, and %2"), {line, problem});
  }
  if (!onlyPlugins) line += TrUtf8("CommandLine", " (set DISPLAY or WAYLAND_DISPLAY)");
  checked.Problem = line;
  return checked;
}

}  // namespace

std::optional<std::string> DisplayProblem(const TDisplayEnvironment& environment,
                                          const TDisplayProbes& probes) {
  return CheckPlatforms(environment, probes).Problem;
}

TDisplayCheck CheckDisplay(const TDisplayEnvironment& environment, const TDisplayProbes& probes) {
  const std::string chosen = ChooseQtPlatform(environment);
  if (chosen.empty()) return {DisplayProblem(environment, probes)};
  TDisplayEnvironment asked = environment;
  asked.QtPlatform = chosen;
  const TPlatformsChecked checked = CheckPlatforms(asked, probes);
  if (checked.Problem) return {checked.Problem};
  // Those before the first that may start did not answer (or lack their plugin); the ones
  // after it stay Qt's fallbacks.
  std::string platforms;
  for (std::size_t i = checked.First; i < checked.Platforms.size(); ++i) {
    platforms += (platforms.empty() ? "" : ";") + checked.Platforms[i];
  }
  return {std::nullopt, platforms};
}

TDisplayProbes SystemDisplayProbes(const TDisplayProbeBounds& bounds) {
  TDisplayProbes probes;
  probes.X11Opens = [bound = bounds.X11Answer](const std::string& display) {
    return X11Answers(display, bound);
  };
  probes.WaylandOpens = [bound = bounds.WaylandAnswer](const std::string& socketPath) {
    return WaylandAnswers(socketPath, bound);
  };
  probes.PluginMissing = [](const std::string& platform) {
    // Debian's qt6-wayland holds these two; other variants are left to Qt.
    QString file;
    if (platform == "wayland") {
      file = QStringLiteral("libqwayland-generic.so");
    } else if (platform == "wayland-egl") {
      file = QStringLiteral("libqwayland-egl.so");
    } else {
      return false;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/";
    return QFileInfo::exists(folder) && !QFileInfo::exists(folder + file);
  };
  return probes;
}

TDisplayCheck CheckDisplay(int argc, const char* const* argv) {
  return CheckDisplay(CurrentDisplayEnvironment(argc, argv), SystemDisplayProbes());
}

}  // namespace zelmora
