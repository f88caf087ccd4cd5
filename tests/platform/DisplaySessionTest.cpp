// Zelmora - network traffic monitor. Tests of the choice of display server and of window
// positions where the display server keeps them to itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ControlsPrivate.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/desktop/DisplaySession.h"
#include "platform/linux/Fd.h"

namespace zelmora {
namespace {

TEST(DisplaySessionTest, AWaylandSessionWithXWaylandRunsUnderX11UnlessTheUserChose) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    const char* Expected;
  };
  const TCase cases[] = {
      {"X11", {"", "", ":0", false}, ""},
      {"Wayland with XWayland", {"", "wayland-0", ":0", false}, "xcb;wayland"},
      {"Wayland alone", {"", "wayland-0", "", false}, "wayland"},
      {"Wayland with XWayland, QT_QPA_PLATFORM", {"wayland", "wayland-0", ":0", false}, ""},
      {"Wayland alone, QT_QPA_PLATFORM", {"offscreen", "wayland-0", "", false}, ""},
      {"Wayland with XWayland, -platform", {"", "wayland-0", ":0", true}, ""},
      {"no display at all", {"", "", "", false}, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ChooseQtPlatform(c.Environment), c.Expected) << c.Session;
  }
}

TEST(DisplaySessionTest, PlatformArgumentAsQtReadsIt) {
  struct TCase {
    std::vector<const char*> Arguments;
    bool Expected;
  };
  const TCase cases[] = {
      {{"zelmora"}, false},
      {{"zelmora", "-platform", "wayland"}, true},
      {{"zelmora", "--platform", "xcb"}, true},
      {{"zelmora", "-style", "fusion", "-platform", "xcb"}, true},
      {{"zelmora", "-platform"}, false},  // no name: Qt chooses as before
      {{"zelmora", "-platformtheme", "gtk3"}, false},
      {{"-platform", "xcb"}, false},  // argv[0] is the program, whatever its name
  };
  for (const TCase& c : cases) {
    std::string line;
    for (const char* argument : c.Arguments) line += std::string(argument) + " ";
    EXPECT_EQ(HasPlatformArgument(static_cast<int>(c.Arguments.size()), c.Arguments.data()),
              c.Expected)
        << line;
  }
}

// Probes that answer from sets of names and record what was asked.
struct TFakeDisplays {
  std::set<std::string> X11Displays;     // displays that answer
  std::set<std::string> WaylandSockets;  // socket paths that answer
  std::set<std::string> MissingPlugins;  // platforms whose plugin is not installed
  std::vector<std::string> Asked = {};

  TDisplayProbes Probes() {
    return {[this](const std::string& display) {
              Asked.push_back("x11 " + display);
              return X11Displays.count(display) > 0;
            },
            [this](const std::string& socket) {
              Asked.push_back("wayland " + socket);
              return WaylandSockets.count(socket) > 0;
            },
            [this](const std::string& platform) { return MissingPlugins.count(platform) > 0; }};
  }
};

TEST(DisplaySessionTest, ADisplayThatCannotBeOpenedIsOneLineSayingWhatWasTried) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    TFakeDisplays Displays;
    std::optional<std::string> Expected;
    std::vector<std::string> Asked;
  };
  const std::string hint = " (set DISPLAY or WAYLAND_DISPLAY)";
  TDisplayEnvironment x11;
  x11.X11Display = ":0";
  TDisplayEnvironment xwayland;  // as the program asks for it in a Wayland session
  xwayland.QtPlatform = "xcb;wayland";
  xwayland.X11Display = ":1";
  xwayland.WaylandDisplay = "wayland-1";
  xwayland.RuntimeDir = "/run/user/1000";
  TDisplayEnvironment native = xwayland;
  native.QtPlatform = "wayland";
  native.X11Display.clear();
  TDisplayEnvironment nativeAbsolute = native;
  nativeAbsolute.WaylandDisplay = "/run/compositor";
  nativeAbsolute.RuntimeDir.clear();
  TDisplayEnvironment nativeNoRuntime = native;
  nativeNoRuntime.RuntimeDir.clear();
  TDisplayEnvironment pluginPath = native;
  pluginPath.PluginPathGiven = true;
  TDisplayEnvironment displayArgument = x11;
  displayArgument.DisplayArgument = ":5";
  TDisplayEnvironment platformArgument = x11;
  platformArgument.QtPlatform = "xcb";
  platformArgument.PlatformName = "wayland:nowindowdecoration";
  platformArgument.RuntimeDir = "/run/user/1000";
  TDisplayEnvironment offscreen;
  offscreen.QtPlatform = "offscreen";
  const std::string socket = "/run/user/1000/wayland-1";

  const TCase cases[] = {
      {"X11", x11, {{":0"}, {}, {}}, std::nullopt, {"x11 :0"}},
      {"X11, display gone", x11, {}, "cannot open display ':0'" + hint, {"x11 :0"}},
      {"nothing set", {}, {}, "cannot open display: DISPLAY is not set" + hint, {}},
      {"XWayland answers", xwayland, {{":1"}, {}, {}}, std::nullopt, {"x11 :1"}},
      {"XWayland gone, Wayland answers",
       xwayland,
       {{}, {socket}, {}},
       std::nullopt,
       {"x11 :1", "wayland " + socket}},
      {"neither answers",
       xwayland,
       {},
       "cannot open display ':1', and cannot connect to Wayland display 'wayland-1'" + hint,
       {"x11 :1", "wayland " + socket}},
      {"native Wayland", native, {{}, {socket}, {}}, std::nullopt, {"wayland " + socket}},
      {"native Wayland without its plugin",
       native,
       {{}, {socket}, {"wayland"}},
       "Qt's Wayland platform plugin 'wayland' is not installed (package qt6-wayland)",
       {}},
      {"a plugin path of the user's",
       pluginPath,
       {{}, {socket}, {"wayland"}},
       std::nullopt,
       {"wayland " + socket}},
      {"XWayland gone, no Wayland plugin",
       xwayland,
       {{}, {socket}, {"wayland"}},
       "cannot open display ':1', and Qt's Wayland platform plugin 'wayland' is not installed "
       "(package qt6-wayland)" +
           hint,
       {"x11 :1"}},
      {"an absolute WAYLAND_DISPLAY",
       nativeAbsolute,
       {{}, {"/run/compositor"}, {}},
       std::nullopt,
       {"wayland /run/compositor"}},
      {"no XDG_RUNTIME_DIR",
       nativeNoRuntime,
       {},
       "cannot connect to Wayland display 'wayland-1': XDG_RUNTIME_DIR is not set" + hint,
       {}},
      {"-display", displayArgument, {{":5"}, {}, {}}, std::nullopt, {"x11 :5"}},
      {"-platform",
       platformArgument,
       {},
       "cannot connect to Wayland display 'wayland-0'" + hint,
       {"wayland /run/user/1000/wayland-0"}},
      {"offscreen", offscreen, {}, std::nullopt, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Session);
    TFakeDisplays displays = c.Displays;
    EXPECT_EQ(DisplayProblem(c.Environment, displays.Probes()), c.Expected);
    EXPECT_EQ(displays.Asked, c.Asked);
  }
}

// The platforms that the program asks Qt for leave out a display server whose probe did not
// answer: Qt would wait for it (for good, for an X server). The user's choice stands, and
// each display server is probed once.
TEST(DisplaySessionTest, TheProgramAsksQtForNoDisplayServerThatDidNotAnswer) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    TFakeDisplays Displays;
    std::optional<std::string> Problem;
    std::string QtPlatform;
    std::vector<std::string> Asked;
  };
  const std::string socket = "/run/user/1000/wayland-1";
  TDisplayEnvironment xwayland;  // a Wayland session with XWayland
  xwayland.X11Display = ":1";
  xwayland.WaylandDisplay = "wayland-1";
  xwayland.RuntimeDir = "/run/user/1000";
  TDisplayEnvironment native = xwayland;
  native.X11Display.clear();
  TDisplayEnvironment variable = xwayland;
  variable.QtPlatform = "xcb;wayland";
  TDisplayEnvironment argument = xwayland;
  argument.PlatformArgument = true;
  argument.PlatformName = "xcb;wayland";
  TDisplayEnvironment x11;
  x11.X11Display = ":0";

  const TCase cases[] = {
      {"XWayland answers",
       xwayland,
       {{":1"}, {socket}, {}},
       std::nullopt,
       "xcb;wayland",
       {"x11 :1"}},
      {"XWayland does not, Wayland does",
       xwayland,
       {{}, {socket}, {}},
       std::nullopt,
       "wayland",
       {"x11 :1", "wayland " + socket}},
      {"neither answers",
       xwayland,
       {},
       "cannot open display ':1', and cannot connect to Wayland display 'wayland-1' (set "
       "DISPLAY or WAYLAND_DISPLAY)",
       "",
       {"x11 :1", "wayland " + socket}},
      {"native Wayland",
       native,
       {{}, {socket}, {}},
       std::nullopt,
       "wayland",
       {"wayland " + socket}},
      {"the user's QT_QPA_PLATFORM, XWayland does not answer",
       variable,
       {{}, {socket}, {}},
       std::nullopt,
       "",
       {"x11 :1", "wayland " + socket}},
      {"the user's -platform, XWayland does not answer",
       argument,
       {{}, {socket}, {}},
       std::nullopt,
       "",
       {"x11 :1", "wayland " + socket}},
      {"X11: Qt's own choice", x11, {{":0"}, {}, {}}, std::nullopt, "", {"x11 :0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Session);
    TFakeDisplays displays = c.Displays;
    const TDisplayCheck check = CheckDisplay(c.Environment, displays.Probes());
    EXPECT_EQ(check.Problem, c.Problem);
    EXPECT_EQ(check.QtPlatform, c.QtPlatform);
    EXPECT_EQ(displays.Asked, c.Asked);
  }
}

// Display servers that do not answer, of this process's making: an X server that takes a
// connection and says nothing (as one stopped with SIGSTOP does), a Wayland compositor that
// takes no connection, its socket's backlog full (as a hung one's fills), and one whose
// backlog still has room, so that a connect succeeds and nothing answers (a stopped one).
class TSilentDisplays {
 public:
  TSilentDisplays() {
    char pattern[] = "/tmp/zelmora-display-XXXXXX";
    FDir = ::mkdtemp(pattern);
    // An X display number of no server here: xcb on Linux tries the abstract socket
    // "@/tmp/.X11-unix/X<n>" first, and a bind there succeeds only where nobody listens.
    for (int number = 4711; number < 4811 && !FX.Valid(); ++number) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      TFd x(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (Listen(x, "@/tmp/.X11-unix/X" + std::to_string(number), 8)) {
        FX = std::move(x);
        FXDisplay = ":" + std::to_string(number);
      }
    }
    // Backlog 0 queues one connection; the connects after it wait for room.
    FWayland = TFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    FWaylandSocket = FDir + "/wayland-9";
    if (!Listen(FWayland, FWaylandSocket, 0)) FWaylandSocket.clear();
    FStopped = TFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    FStoppedSocket = FDir + "/wayland-8";
    if (!Listen(FStopped, FStoppedSocket, 8)) FStoppedSocket.clear();
    for (int i = 0; i < 16; ++i) {
      TFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!Connect(client, FWaylandSocket)) break;
      FQueued.push_back(std::move(client));
    }
  }
  ~TSilentDisplays() { std::filesystem::remove_all(FDir); }
  TSilentDisplays(const TSilentDisplays&) = delete;
  TSilentDisplays& operator=(const TSilentDisplays&) = delete;

  [[nodiscard]] const std::string& Dir() const { return FDir; }
  [[nodiscard]] const std::string& XDisplay() const { return FXDisplay; }
  [[nodiscard]] const std::string& WaylandSocket() const { return FWaylandSocket; }
  [[nodiscard]] const std::string& StoppedWaylandSocket() const { return FStoppedSocket; }
  // Whether the Wayland socket's backlog is full: a further connect must wait.
  [[nodiscard]] bool WaylandFull() const {
    TFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return !Connect(client, FWaylandSocket) && errno == EAGAIN;
  }
  // The X server's next connection, when one comes within bound.
  [[nodiscard]] std::optional<TFd> AcceptX(std::chrono::seconds bound) const {
    pollfd waiting{FX.Get(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) != 1) {
      return std::nullopt;
    }
    TFd connection(::accept4(FX.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) return std::nullopt;
    return connection;
  }
  // The process that made connection (as it was when it connected).
  static pid_t Peer(const TFd& connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(connection.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid
                                                                                        : 0;
  }
  // Closes the servers: a probe still waiting on them then fails at once.
  void Close() {
    FX.Reset();
    FWayland.Reset();
    FStopped.Reset();
  }

 private:
  // path: "@name" for an abstract socket.
  static sockaddr_un Address(const std::string& path, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
    if (path.front() == '@') address.sun_path[0] = '\0';
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return address;
  }
  static bool Listen(const TFd& fd, const std::string& path, int backlog) {
    socklen_t length = 0;
    const sockaddr_un address = Address(path, length);
    return ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
           ::listen(fd.Get(), backlog) == 0;
  }
  static bool Connect(const TFd& fd, const std::string& path) {
    socklen_t length = 0;
    const sockaddr_un address = Address(path, length);
    return ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }

  std::string FDir;
  TFd FX;
  std::string FXDisplay;
  TFd FWayland;
  std::string FWaylandSocket;
  std::vector<TFd> FQueued;  // the connections that fill the Wayland backlog
  TFd FStopped;
  std::string FStoppedSocket;
};

// A Wayland compositor of this process's making that answers a well-formed wl_display.sync
// on a new connection as a real one does (wl_callback.done, wl_display.delete_id), and
// nothing else, so that only the request of the wire format gets an answer.
class TAnsweringCompositor {
 public:
  explicit TAnsweringCompositor(const std::string& path)
      : FListen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    int ends[2];
    if (::bind(FListen.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListen.Get(), 8) != 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
      return;
    }
    FStopRead = TFd(ends[0]);
    FStopWrite = TFd(ends[1]);
    FServer = std::thread([this] { Serve(); });
  }
  ~TAnsweringCompositor() {
    FStopWrite.Reset();  // the pipe's end tells the server to stop
    if (FServer.joinable()) FServer.join();
  }
  TAnsweringCompositor(const TAnsweringCompositor&) = delete;
  TAnsweringCompositor& operator=(const TAnsweringCompositor&) = delete;

  [[nodiscard]] bool Listening() const { return FServer.joinable(); }
  // The 32-bit words of the first request read, as far as they came.
  [[nodiscard]] std::vector<std::uint32_t> Request() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FRequest;
  }

 private:
  // Waits for fd to be readable; false when told to stop first.
  bool Wait(int fd) const {
    pollfd wanted[] = {{fd, POLLIN, 0}, {FStopRead.Get(), POLLIN, 0}};
    while (::poll(wanted, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    return (wanted[1].revents & (POLLIN | POLLHUP)) == 0;
  }
  void Serve() {
    std::vector<TFd> clients;  // kept open, as a compositor keeps its clients
    while (Wait(FListen.Get())) {
      TFd client(::accept4(FListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::uint32_t request[3] = {};
      std::size_t got = 0;
      while (got < sizeof request && Wait(client.Get())) {
        const ssize_t n =
            ::recv(client.Get(), reinterpret_cast<char*>(request) + got, sizeof request - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FRequest.empty()) FRequest.assign(request, request + got / sizeof(std::uint32_t));
      }
      // wl_display (object 1) request 0, sync, of 12 bytes, for the new callback object 2.
      const std::uint32_t sync[] = {1, (12u << 16) | 0u, 2};
      if (got == sizeof request && std::memcmp(request, sync, sizeof sync) == 0) {
        // wl_callback 2 event 0, done (serial 1); wl_display 1 event 1, delete_id 2.
        const std::uint32_t answer[] = {2, (12u << 16) | 0u, 1, 1, (12u << 16) | 1u, 2};
        (void)::send(client.Get(), answer, sizeof answer, MSG_NOSIGNAL);
      }
      clients.push_back(std::move(client));
    }
  }

  TFd FListen;
  TFd FStopRead;
  TFd FStopWrite;
  mutable std::mutex FMutex;
  std::vector<std::uint32_t> FRequest;
  std::thread FServer;
};

// Bounds for the probes of display servers that do not answer: a few tens of milliseconds
// instead of the program's 2 s, and a watchdog 80 times their sum for a loaded machine.
constexpr TDisplayProbeBounds kShortBounds{std::chrono::milliseconds(30),
                                           std::chrono::milliseconds(30)};
constexpr TDisplayProbeBounds kAnsweredBounds{std::chrono::milliseconds(30),
                                              std::chrono::seconds(3)};
constexpr std::chrono::seconds kWatchdog{5};

// A display server that does not answer ends the start as one that is not there: the probes
// wait a bounded time for it, then the one line says what was tried.
TEST(DisplaySessionTest, ADisplayThatDoesNotAnswerIsOneLineWithinABound) {
  enum class TCompositor { None, Full, Stopped, Answering };
  struct TCase {
    const char* Session;
    const char* Platforms;   // QT_QPA_PLATFORM; empty for the program's choice
    bool X11;                // DISPLAY names the silent X server
    TCompositor Wayland;     // the compositor socket that WAYLAND_DISPLAY names
    const char* QtPlatform;  // what the program asks Qt for
  };
  const TCase cases[] = {
      {"an X server that says nothing", "xcb", true, TCompositor::None, ""},
      {"a compositor whose backlog is full", "wayland", false, TCompositor::Full, ""},
      {"a compositor that takes the connection and says nothing", "wayland", false,
       TCompositor::Stopped, ""},
      {"both, in a Wayland session with XWayland", "", true, TCompositor::Full, ""},
      {"a compositor that answers", "wayland", false, TCompositor::Answering, ""},
      {"XWayland says nothing, the compositor answers", "", true, TCompositor::Answering,
       "wayland"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Session);
    TSilentDisplays silent;
    ASSERT_FALSE(silent.XDisplay().empty()) << "no free X display number";
    ASSERT_FALSE(silent.WaylandSocket().empty());
    ASSERT_FALSE(silent.StoppedWaylandSocket().empty());
    ASSERT_TRUE(silent.WaylandFull());
    TAnsweringCompositor answering(silent.Dir() + "/wayland-7");
    ASSERT_TRUE(answering.Listening());
    TDisplayEnvironment environment;
    environment.QtPlatform = c.Platforms;
    if (c.X11) environment.X11Display = silent.XDisplay();
    const std::string sockets[] = {"", silent.WaylandSocket(), silent.StoppedWaylandSocket(),
                                   silent.Dir() + "/wayland-7"};
    environment.WaylandDisplay = sockets[static_cast<int>(c.Wayland)];
    environment.PluginPathGiven = true;  // whether Qt's plugin is installed here is no matter
    std::optional<std::string> expected;
    if (c.Wayland != TCompositor::Answering) {
      std::string line;
      if (c.X11) line = "cannot open display '" + silent.XDisplay() + "'";
      if (c.Wayland != TCompositor::None) {
        line += (line.empty() ? "" : ", and ");
        line += "cannot connect to Wayland display '" + environment.WaylandDisplay + "'";
      }
      expected = line + " (set DISPLAY or WAYLAND_DISPLAY)";
    }

    // An answer ends a probe's wait at once, so a compositor that answers gets a bound it
    // cannot miss on a loaded machine.
    const TDisplayProbeBounds bounds =
        c.Wayland == TCompositor::Answering ? kAnsweredBounds : kShortBounds;
    std::future<TDisplayCheck> check = std::async(
        std::launch::async, [&] { return CheckDisplay(environment, SystemDisplayProbes(bounds)); });
    // A watchdog far above the bounds given, for a loaded machine; past it, closing the
    // servers frees a probe that would wait for good, so that the test ends either way.
    if (check.wait_for(kWatchdog) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within " << kWatchdog.count() << " s";
      silent.Close();
    }
    const TDisplayCheck found = check.get();
    EXPECT_EQ(found.Problem, expected);
    EXPECT_EQ(found.QtPlatform, c.QtPlatform);
    // wl_display.sync in libwayland's wire format, as the compositor read it.
    const std::vector<std::uint32_t> sync = {1, 12u << 16, 2};
    EXPECT_EQ(answering.Request(),
              c.Wayland == TCompositor::Answering ? sync : std::vector<std::uint32_t>{});
  }
}

// A program ended while its X probe waits on a silent X server (a SIGTERM, say) takes the
// probe's child with it, rather than leave it blocked on the server.
TEST(DisplaySessionTest, TheXProbesChildEndsWithTheProgram) {
  TSilentDisplays silent;
  ASSERT_FALSE(silent.XDisplay().empty()) << "no free X display number";
  // Orphans then come to this process, which can wait for the probe's child.
  struct TSubreaper {
    TSubreaper() { Set = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~TSubreaper() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool Set;
  } subreaper;
  ASSERT_TRUE(subreaper.Set);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // A program whose probe would wait a minute, and which SIGTERM ends.
    ::signal(SIGTERM, SIG_DFL);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
    const TDisplayProbeBounds minute{std::chrono::minutes(1), std::chrono::minutes(1)};
    ::_exit(SystemDisplayProbes(minute).X11Opens(silent.XDisplay()) ? 0 : 1);
  }
  // The probe's child connects to the X server; its end stays open here, so that only a
  // signal ends the child's wait.
  std::optional<TFd> server = silent.AcceptX(kWatchdog);
  pid_t probe = 0;
  if (server) probe = TSilentDisplays::Peer(*server);
  ::kill(program, SIGTERM);
  int status = 0;
  EXPECT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ASSERT_GT(probe, 0) << "the probe did not connect to the X server";

  const TFd probeExit(static_cast<int>(::syscall(SYS_pidfd_open, probe, 0)));
  ASSERT_TRUE(probeExit.Valid()) << std::strerror(errno);
  pollfd ended{probeExit.Get(), POLLIN, 0};
  if (::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kWatchdog).count())) != 1) {
    ADD_FAILURE() << "the probe's child outlived the program by " << kWatchdog.count() << " s";
    ::kill(probe, SIGKILL);
  }
  EXPECT_EQ(::waitpid(probe, nullptr, 0), probe);
}

TEST(DisplaySessionTest, ThePlatformsQtTriesAsQtChoosesThem) {
  struct TCase {
    const char* Session;
    TDisplayEnvironment Environment;
    std::vector<std::string> Expected;
  };
  TDisplayEnvironment plain;
  TDisplayEnvironment kde;
  kde.SessionType = "wayland";
  kde.Desktop = "KDE:plasmawayland";
  TDisplayEnvironment gnome = kde;
  gnome.Desktop = "ubuntu:GNOME:";
  TDisplayEnvironment variable = kde;
  variable.QtPlatform = "xcb;wayland-egl:option";
  TDisplayEnvironment argument = variable;
  argument.PlatformName = "offscreen";
  const TCase cases[] = {
      {"no session type", plain, {"xcb"}},    {"KDE on Wayland", kde, {"wayland", "xcb"}},
      {"GNOME on Wayland", gnome, {"xcb"}},   {"QT_QPA_PLATFORM", variable, {"xcb", "wayland-egl"}},
      {"-platform", argument, {"offscreen"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(QtPlatformsTried(c.Environment), c.Expected) << c.Session;
}

// The window system reports a move: under X11 the form takes it; where positions are unknown
// the position the program set stays, and sizes are taken either way.
TEST(DisplaySessionTest, WhereWindowPositionsAreUnknownTheFormKeepsTheOneItWasGiven) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "X11" : "native Wayland");
    Screen.SetWindowPositionsKnownForTesting(known);
    TForm form;
    form.SetBounds(60, 80, 300, 218);
    form.WindowMoved(0, 0);
    form.WindowResized(332, 190);
    EXPECT_EQ(form.Left(), known ? 0 : 60);
    EXPECT_EQ(form.Top(), known ? 0 : 80);
    EXPECT_EQ(form.Width(), 340);
    EXPECT_EQ(form.Height(), 218);
    form.SetBounds(10, 20, 340, 218);
    EXPECT_EQ(form.Left(), 10);
    EXPECT_EQ(form.Top(), 20);
  }
  Screen.SetWindowPositionsKnownForTesting(std::nullopt);
  EXPECT_TRUE(Screen.WindowPositionsKnown()) << "offscreen, like X11, knows positions";
}

class TNavyPanel final : public TPanel {
 protected:
  void Paint() override {
    Canvas().Brush.SetColor(clNavy);
    Canvas().FillRect(ClientRect());
  }
};

// A Wayland window's pixels carry alpha (Qt paints it into ARGB32 premultiplied); an X11
// window's do not. A chart must come out opaque in both, or a compositor shows it see-through.
TEST(DisplaySessionTest, AChartIsOpaqueInAWindowWithAlpha) {
  TNavyPanel panel;
  panel.SetBounds(0, 0, 12, 6);
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
    SCOPED_TRACE(format);
    QImage window(12, 6, format);
    window.fill(Qt::transparent);
    panel.Widget().Widget->render(&window);
    EXPECT_EQ(window.pixel(0, 0), 0xFF000080u);
    EXPECT_EQ(window.pixel(11, 5), 0xFF000080u);
  }
}

}  // namespace
}  // namespace zelmora
