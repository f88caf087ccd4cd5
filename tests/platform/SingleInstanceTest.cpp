// Zelmora - network traffic monitor. Tests of the single-instance marker and the hand-over.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "Files.h"
#include "Privileged.h"
#include "platform/Dispatch.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/linux/Fd.h"

namespace zelmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ServeEventsUntil;
using test::TTempFolder;

constexpr uid_t kNobody = 65534;
constexpr int kCannotSwitch = 77;  // a forked child's exit code: it could not become kNobody

// Each test's runtime folder: "run" in a temporary folder, so that the code under test makes it.
class RuntimeFolderTest : public testing::Test {
 protected:
  TTempFolder Temp;
  const std::string Dir = Temp.Path() + "/run";
  [[nodiscard]] std::string SocketPath() const { return Dir + "/Zelmora.sock"; }
};

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  return address;
}

// What a copy killed while it served leaves behind: a socket file that nobody listens on.
void LeaveStaleSocket(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(fs::is_socket(path));
}

// Runs client on another thread while this one serves the event loop; gives its result.
template <class F>
auto WhileServing(F&& client) {
  auto result = std::async(std::launch::async, std::forward<F>(client));
  EXPECT_TRUE(ServeEventsUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
  return result.get();
}

// What a raw peer got back. The numbers double as a forked child's exit code.
enum TAnswer : int { kAnswered = 1, kClosed = 2, kNoAnswer = 3, kNoConnection = 4 };

// A peer that connects, sends bytes, ends its side when asked, and waits up to 3 s for a
// byte or the end of the connection. System calls only, so a forked child may run it.
int Exchange(const sockaddr_un& address, std::string_view bytes, bool endItsSide) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoConnection;
  const timeval wait{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return kNoConnection;
  }
  // The server may close while bytes are still on their way; what matters is its answer.
  if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (endItsSide) ::shutdown(fd, SHUT_WR);
  char answer = 0;
  const ssize_t received = ::recv(fd, &answer, 1, 0);
  const bool waitedInVain = received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  const int code = received == 1 ? kAnswered : waitedInVain ? kNoAnswer : kClosed;
  ::close(fd);
  return code;
}

// ---------------------------------------------------------------------------------------------
// The marker

class InstanceMarkerTest : public RuntimeFolderTest {
 protected:
  [[nodiscard]] TInstanceMarker Create() const {
    return TInstanceMarker::Create("Programmname", Dir);
  }
};

TEST_F(InstanceMarkerTest, OneHolderAtATimeUntilItClosesOrEnds) {
  TInstanceMarker first = Create();
  EXPECT_TRUE(first.Valid());
  EXPECT_FALSE(first.AlreadyExists());
  struct stat folder {};
  ASSERT_EQ(::lstat(Dir.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  {
    // Two opens in one process conflict under flock, as two processes do.
    const TInstanceMarker second = Create();
    EXPECT_TRUE(second.Valid());
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(TInstanceMarker::Create("Anderer Name", Dir).AlreadyExists());

    TInstanceMarker moved = std::move(first);
    EXPECT_FALSE(first.Valid());  // a moved-from marker is empty
    EXPECT_TRUE(Create().AlreadyExists());
    moved.Close();
    EXPECT_FALSE(moved.Valid());
    moved.Close();

    // second is still alive but holds nothing, so the next start takes the marker.
    const TInstanceMarker third = Create();
    EXPECT_FALSE(third.AlreadyExists());
    EXPECT_TRUE(Create().AlreadyExists());
  }
  EXPECT_FALSE(Create().AlreadyExists());
}

TEST_F(InstanceMarkerTest, AHolderKilledWithSigkillLeavesNothingThatBlocks) {
  TInstanceMarker marker = Create();
  ASSERT_FALSE(marker.AlreadyExists());
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Shares the locked open file with the parent and sits still until killed (or until
    // the test process ends and the pipe closes).
    ::close(pipe[1]);
    char byte;
    while (::read(pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(pipe[0]);
  // From here the child alone holds the lock: a copy of the program as its kernel sees it.
  marker.Close();
  EXPECT_TRUE(Create().AlreadyExists());

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipe[1]);
  const TInstanceMarker next = Create();
  EXPECT_TRUE(next.Valid());
  EXPECT_FALSE(next.AlreadyExists());
}

TEST_F(InstanceMarkerTest, NamesThatAreNoPlainFileNameAreRefused) {
  for (const char* name : {"", ".", "..", "a/b", "../Programmname"}) {
    EXPECT_FALSE(TInstanceMarker::Create(name, Dir).Valid()) << name;
  }
  EXPECT_FALSE(TInstanceMarker::Create(std::string_view("a\0b", 3), Dir).Valid());
}

TEST_F(InstanceMarkerTest, ALockFileThatIsNoPlainFileIsRefused) {
  ASSERT_TRUE(Create().Valid());  // makes the folder
  const std::string lock = Dir + "/Programmname.lock";
  const std::string target = Temp.Path() + "/elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a symlink to a file not yet made", [&] { fs::create_symlink(target, lock); }},
      {"a folder", [&] { fs::create_directory(lock); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(lock);
    c.make();
    EXPECT_FALSE(Create().Valid()) << c.what;
    EXPECT_FALSE(fs::exists(target)) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The runtime folder

// Every use refuses the folder that make gives (made in a temporary folder of its own), and
// leaves nothing in or through it.
void ExpectRefusedByEveryUse(const char* what,
                             const std::function<std::string(const std::string& base)>& make) {
  const TTempFolder base;
  const std::string dir = make(base.Path());
  int calls = 0;
  EXPECT_FALSE(TInstanceMarker::Create("Programmname", dir).Valid()) << what;
  const THandOverServer server(
      "Zelmora", [&] { ++calls; }, dir);
  EXPECT_FALSE(server.Listening()) << what;
  EXPECT_FALSE(RequestHandOver("Zelmora", dir)) << what;
  EXPECT_EQ(calls, 0) << what;
  for (const auto& entry : fs::recursive_directory_iterator(base.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name, "Programmname.lock") << what;
    EXPECT_NE(name, "Zelmora.sock") << what;
  }
}

TEST(RuntimeFolder, AFolderThatIsNotOursAloneIsRefusedByEveryUse) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& base)> make;  // gives the folder to pass
  };
  const auto privateTarget = [](const std::string& base) {
    fs::create_directory(base + "/target");
    fs::permissions(base + "/target", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(base + "/target", base + "/run");
  };
  const auto folderWith = [](fs::perms perms) {
    return [perms](const std::string& base) {
      fs::create_directory(base + "/run");
      fs::permissions(base + "/run", perms, fs::perm_options::replace);
      return base + "/run";
    };
  };
  const Case cases[] = {
      {"a symlink to a private folder",
       [&](const std::string& base) {
         privateTarget(base);
         return base + "/run";
       }},
      {"the same symlink written with a trailing slash",
       [&](const std::string& base) {
         privateTarget(base);
         return base + "/run/";
       }},
      {"a folder open to everyone", folderWith(fs::perms::all)},
      {"a folder that its group may read",
       folderWith(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)},
      {"a folder that others may enter", folderWith(fs::perms::owner_all | fs::perms::others_exec)},
      {"a plain file",
       [](const std::string& base) {
         std::fclose(std::fopen((base + "/run").c_str(), "w"));
         return base + "/run";
       }},
      {"a folder whose parent is missing",
       [](const std::string& base) { return base + "/missing/run"; }},
  };
  for (const auto& c : cases) ExpectRefusedByEveryUse(c.what, c.make);
}

TEST(RuntimeFolder, APrivateFolderOfAnotherUserIsRefusedByEveryUse) {
  if (::geteuid() != 0) ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to give a folder to another user");
  ExpectRefusedByEveryUse("a private folder of another user", [](const std::string& base) {
    fs::create_directory(base + "/run");
    fs::permissions(base + "/run", fs::perms::owner_all, fs::perm_options::replace);
    if (::chown((base + "/run").c_str(), kNobody, kNobody) != 0) {
      throw std::runtime_error("chown failed");
    }
    return base + "/run";
  });
}

class DefaultRuntimeDirTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) FSaved = value;
  }
  void TearDown() override {
    if (FSaved) {
      ::setenv("XDG_RUNTIME_DIR", FSaved->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> FSaved;
};

TEST_F(DefaultRuntimeDirTest, XdgRuntimeDirWhenItIsOursAloneElseAFolderInTmp) {
  const TTempFolder xdg;  // mkdtemp makes it with mode 0700
  const TTempFolder shared;
  const TTempFolder noSessions;  // a /run/user without our folder
  fs::permissions(shared.Path(), fs::perms::all, fs::perm_options::replace);
  const std::string fallback = "/tmp/zelmora-" + std::to_string(::geteuid());
  struct Case {
    std::optional<std::string> value;  // none: unset
    std::string expected;
  };
  const Case cases[] = {
      {xdg.Path(), xdg.Path() + "/zelmora"},
      {xdg.Path() + "//", xdg.Path() + "/zelmora"},
      {std::nullopt, fallback},
      {"", fallback},
      {"relative/run", fallback},
      {xdg.Path() + "/missing", fallback},
      {shared.Path(), fallback},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(DefaultRuntimeDir(noSessions.Path()), c.expected) << c.value.value_or("(unset)");
  }
}

// Sets XDG_RUNTIME_DIR, or unsets it for nullopt.
void SetXdgRuntimeDir(const std::optional<std::string>& value) {
  if (value) {
    ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// After `su`, XDG_RUNTIME_DIR still names the calling user's folder, and cron or `env -i`
// set none; the copy started in the desktop session meanwhile holds its marker in
// /run/user/UID (here a stand-in root). Such starts must meet it there, so that folder comes
// before the fallback in /tmp, but only as logind makes it: a real directory of ours with
// mode 0700. An XDG_RUNTIME_DIR that passes its check still goes first.
TEST_F(DefaultRuntimeDirTest, WithoutAUsableXdgRuntimeDirTheSessionsFolderOfOurUser) {
  const TTempFolder xdg;
  const TTempFolder shared;
  fs::permissions(shared.Path(), fs::perms::all, fs::perm_options::replace);
  const std::string uid = std::to_string(::geteuid());
  const std::string fallback = "/tmp/zelmora-" + uid;
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
    std::function<void(const std::string& folder)> make;  // makes root/UID, or not
    bool session;  // root/UID/zelmora expected, else the fallback
  };
  const auto withMode = [](fs::perms perms) {
    return [perms](const std::string& folder) {
      fs::create_directory(folder);
      fs::permissions(folder, perms, fs::perm_options::replace);
    };
  };
  const auto logindMade = withMode(fs::perms::owner_all);
  const Case cases[] = {
      {"no XDG_RUNTIME_DIR", std::nullopt, logindMade, true},
      {"an empty one", "", logindMade, true},
      {"a relative one", "relative/run", logindMade, true},
      {"one open to everyone", shared.Path(), logindMade, true},
      {"one that is missing", xdg.Path() + "/missing", logindMade, true},
      {"a usable one goes first", xdg.Path(), logindMade, false},
      {"no session folder", std::nullopt, [](const std::string&) {}, false},
      {"a session folder its group may enter", std::nullopt,
       withMode(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec), false},
      {"a session folder with mode 0500", std::nullopt,
       withMode(fs::perms::owner_read | fs::perms::owner_exec), false},
      {"a symlink to a private folder", std::nullopt,
       [](const std::string& folder) {
         fs::create_directory(folder + "-target");
         fs::permissions(folder + "-target", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(folder + "-target", folder);
       },
       false},
      {"a plain file", std::nullopt,
       [](const std::string& folder) { std::fclose(std::fopen(folder.c_str(), "w")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TTempFolder root;
    const std::string folder = root.Path() + "/" + uid;
    c.make(folder);
    SetXdgRuntimeDir(c.xdg);
    const std::string expected = c.session             ? folder + "/zelmora"
                                 : c.xdg == xdg.Path() ? xdg.Path() + "/zelmora"
                                                       : fallback;
    EXPECT_EQ(DefaultRuntimeDir(root.Path()), expected);
    EXPECT_EQ(DefaultRuntimeDir(root.Path() + "/"), expected) << "with a trailing slash";
  }
}

// The same for a user who switched with `su`: a forked child that becomes nobody and keeps
// the XDG_RUNTIME_DIR of the user it came from (root's private folder, which fails the
// check); nobody's own session folder counts, and one that is not nobody's does not.
TEST_F(DefaultRuntimeDirTest, AfterSuTheSessionsFolderOfTheUserSwitchedTo) {
  if (::geteuid() != 0) ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to become another user");
  const TTempFolder xdg;  // root's, 0700
  const TTempFolder root;
  fs::permissions(root.Path(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const std::string folder = root.Path() + "/" + std::to_string(kNobody);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  SetXdgRuntimeDir(xdg.Path());
  struct Case {
    const char* what;
    uid_t owner;  // of the session folder
    std::string expected;
  };
  const Case cases[] = {
      {"nobody's own", kNobody, folder + "/zelmora"},
      {"root's", 0, "/tmp/zelmora-" + std::to_string(kNobody)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(kCannotSwitch);
      }
      ::_exit(DefaultRuntimeDir(root.Path()) == c.expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotSwitch) {
      ZELMORA_SKIP_WITHOUT_PRIVILEGE("a system that lets root switch users");
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "expected " << c.expected;
  }
}

// ---------------------------------------------------------------------------------------------
// The hand-over

class HandOverTest : public RuntimeFolderTest {
 protected:
  [[nodiscard]] bool Request() const {
    return WhileServing([this] { return RequestHandOver("Zelmora", Dir); });
  }
  std::function<void()> Count() {
    return [this] {
      ++Calls;
      CallThreads.push_back(std::this_thread::get_id());
    };
  }
  int Calls = 0;
  std::vector<std::thread::id> CallThreads;
};

TEST_F(HandOverTest, EachRequestReachesTheHandlerOnceOnTheEventLoopsThread) {
  const THandOverServer server("Zelmora", Count(), Dir);
  ASSERT_TRUE(server.Listening());
  EXPECT_TRUE(fs::is_socket(SocketPath()));

  EXPECT_TRUE(Request());
  EXPECT_EQ(Calls, 1);
  QCoreApplication::processEvents();  // nothing more is pending
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(Request());
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(CallThreads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
}

TEST_F(HandOverTest, AHandlerErrorGoesToTheErrorHandlerAndServingGoesOn) {
  std::vector<std::string> shown;
  SetErrorHandler([&](const std::string& message) { shown.push_back(message); });
  const THandOverServer server(
      "Zelmora",
      [&] {
        ++Calls;
        throw std::runtime_error("raise failed");
      },
      Dir);
  ASSERT_TRUE(server.Listening());
  EXPECT_TRUE(Request());
  EXPECT_TRUE(Request());
  SetErrorHandler(nullptr);
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(shown, std::vector<std::string>(2, "raise failed"));
}

TEST_F(HandOverTest, AnythingButTheRequestIsClosedWithoutEffect) {
  const THandOverServer server("Zelmora", Count(), Dir);
  ASSERT_TRUE(server.Listening());
  const std::string request(kHandOverRequest);
  struct Case {
    const char* what;
    std::string bytes;
    bool endsItsSide;
  };
  const Case cases[] = {
      {"nothing, then the end", "", true},
      {"nothing, and no end (closed when the server's wait runs out)", "", false},
      {"the request without its end", request, false},
      {"part of the request", request.substr(0, request.size() - 1), true},
      {"other bytes of the same length", std::string(request.size(), 'x'), true},
      {"the request and one byte more", request + '\n', true},
      {"the request twice", request + request, true},
      {"64 KiB", std::string(65536, 'Z'), true},
  };
  const sockaddr_un address = AddressOf(SocketPath());
  for (const auto& c : cases) {
    EXPECT_EQ(WhileServing([&] { return Exchange(address, c.bytes, c.endsItsSide); }), kClosed)
        << c.what;
    EXPECT_EQ(Calls, 0) << c.what;
  }
  // The raw peer itself is fit to make a request, and the server still serves.
  EXPECT_EQ(WhileServing([&] { return Exchange(address, request, true); }), kAnswered);
  EXPECT_EQ(Calls, 1);
}

// A second start hands over its startup ID and activation token; what is no token (a blank
// in it, too long, empty) goes as none, and the request is still taken.
TEST_F(HandOverTest, TheRequestCarriesTheStartupIdAndTheToken) {
  std::vector<TActivation> received;
  const THandOverServer server(
      "Zelmora", [&](const TActivation& activation) { received.push_back(activation); }, Dir);
  ASSERT_TRUE(server.Listening());
  const std::string longest(kMaxActivationToken, 'a');
  struct Case {
    TActivation sent, expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"host-1234_TIME5678", ""}, {"host-1234_TIME5678", ""}},
      {{"", "8f0e-11aa"}, {"", "8f0e-11aa"}},
      {{"id_TIME1", "token"}, {"id_TIME1", "token"}},
      {{longest, longest}, {longest, longest}},
      {{longest + "a", "token"}, {"", "token"}},
      {{"two words_TIME1", "tab\there"}, {}},
      {{"caf\xC3\xA9", "-"}, {}},
  };
  for (const Case& c : cases) {
    received.clear();
    EXPECT_TRUE(WhileServing([&] { return RequestHandOver("Zelmora", c.sent, Dir); }))
        << c.sent.StartupId;
    ASSERT_EQ(received.size(), 1u) << c.sent.StartupId;
    EXPECT_EQ(received[0], c.expected) << c.sent.StartupId;
  }
}

TEST_F(HandOverTest, AMalformedRequestWithTokensIsClosedWithoutEffect) {
  const THandOverServer server("Zelmora", Count(), Dir);
  ASSERT_TRUE(server.Listening());
  const std::string form(kHandOverActivateRequest);
  const std::string tooLong(kMaxActivationToken + 1, 'a');
  const std::string cases[] = {
      form,
      form + " ",
      form + " id",
      form + " id token more",
      form + " id token ",
      form + "  token",
      form + " id\ttoken",
      form + " " + tooLong + " token",
      form + " id " + tooLong,
      "ZELMORA/RAISE/3 id token",
  };
  const sockaddr_un address = AddressOf(SocketPath());
  for (const std::string& bytes : cases) {
    EXPECT_EQ(WhileServing([&] { return Exchange(address, bytes, true); }), kClosed) << bytes;
  }
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(WhileServing([&] { return Exchange(address, form + " id token", true); }), kAnswered);
  EXPECT_EQ(Calls, 1);
}

// Becomes user 65534 for everything but file access, so that it still reaches the socket in
// root's private folder while the server sees uid 65534: SO_PEERCRED reports the effective
// uid of the connecting process. Then sends the right request. Runs in a forked child.
[[noreturn]] void RequestAsNobody(const sockaddr_un& address) {
  if (::seteuid(kNobody) != 0) ::_exit(kCannotSwitch);
  ::setfsuid(0);
  if (::setfsuid(static_cast<uid_t>(-1)) != 0) ::_exit(kCannotSwitch);
  ::_exit(Exchange(address, kHandOverRequest, true));
}

TEST_F(HandOverTest, APeerOfAnotherUserIsClosedWithoutEffect) {
  if (::geteuid() != 0) ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to act as another user");
  const THandOverServer server("Zelmora", Count(), Dir);
  ASSERT_TRUE(server.Listening());
  const sockaddr_un address = AddressOf(SocketPath());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) RequestAsNobody(address);
  int status = 0;
  bool ended = false;
  EXPECT_TRUE(ServeEventsUntil([&] {
    ended = ended || ::waitpid(child, &status, WNOHANG) == child;
    return ended;
  }));
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotSwitch) {
    ZELMORA_SKIP_WITHOUT_PRIVILEGE("a system that lets root switch users");
  }
  EXPECT_EQ(WEXITSTATUS(status), kClosed);
  EXPECT_EQ(Calls, 0);

  EXPECT_TRUE(Request());  // the same request from our own user is taken
  EXPECT_EQ(Calls, 1);
}

TEST_F(HandOverTest, AStaleSocketFileDoesNotStopANewServerWhichRemovesItsOwnAtTheEnd) {
  ASSERT_TRUE(TInstanceMarker::Create("Programmname", Dir).Valid());  // makes the folder
  LeaveStaleSocket(SocketPath());
  {
    const THandOverServer server("Zelmora", Count(), Dir);
    ASSERT_TRUE(server.Listening());
    EXPECT_TRUE(Request());
    EXPECT_EQ(Calls, 1);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath())));
  EXPECT_FALSE(RequestHandOver("Zelmora", Dir));
}

// A peer's connection that never blocks this thread, so that the test serves the event loop
// itself between its steps. Connects once the backlog has room.
TFd ConnectWithoutWaiting(const sockaddr_un& address) {
  TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  bool connected = false;
  EXPECT_TRUE(ServeEventsUntil([&] {
    connected = connected || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address),
                                       sizeof(address)) == 0;
    return connected;
  }));
  return fd;
}

// What the server has done with a connection so far: kAnswered, kClosed, or kNoAnswer while
// it is still open and silent.
int StateOf(const TFd& connection) {
  char answer = 0;
  const ssize_t received = ::recv(connection.Get(), &answer, 1, MSG_PEEK | MSG_DONTWAIT);
  return received == 1 ? kAnswered : received == 0 ? kClosed : kNoAnswer;
}

// Peers that connect and say nothing may hold at most 8 connections; one more is closed at
// once, even with the right request, until they are gone.
TEST_F(HandOverTest, NoMoreThanEightConnectionsAtOnce) {
  const THandOverServer server("Zelmora", Count(), Dir);
  ASSERT_TRUE(server.Listening());
  const sockaddr_un address = AddressOf(SocketPath());
  const std::string request(kHandOverRequest);
  // The silent peers are dropped after a quarter second; on a machine so slow that the last
  // peer came later than that, the check is made again.
  bool decided = false;
  std::vector<TFd> silent;
  for (int attempt = 0; attempt < 5 && !decided; ++attempt) {
    silent.clear();
    for (int peer = 0; peer < 8; ++peer) silent.push_back(ConnectWithoutWaiting(address));
    const TFd late = ConnectWithoutWaiting(address);
    ASSERT_EQ(::send(late.Get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ASSERT_EQ(::shutdown(late.Get(), SHUT_WR), 0);
    ASSERT_TRUE(ServeEventsUntil([&] { return StateOf(late) != kNoAnswer; }));
    decided = std::all_of(silent.begin(), silent.end(),
                          [](const TFd& peer) { return StateOf(peer) == kNoAnswer; });
    if (decided) {
      EXPECT_EQ(StateOf(late), kClosed);
      EXPECT_EQ(Calls, 0);
    }
    Calls = 0;
  }
  EXPECT_TRUE(decided) << "the silent peers never stayed long enough";
  // Once they are gone, a request is served again.
  for (const TFd& peer : silent) ::shutdown(peer.Get(), SHUT_WR);
  EXPECT_TRUE(ServeEventsUntil([&] {
    return std::all_of(silent.begin(), silent.end(),
                       [](const TFd& peer) { return StateOf(peer) == kClosed; });
  }));
  EXPECT_TRUE(Request());
  EXPECT_EQ(Calls, 1);
}

// Another copy may have put a file of its own where the socket was; that file stays.
TEST_F(HandOverTest, AtItsEndTheServerRemovesOnlyTheSocketItMade) {
  struct Case {
    const char* what;
    std::function<void()> replace;
  };
  const Case cases[] = {
      {"another socket", [this] { LeaveStaleSocket(SocketPath()); }},
      {"a plain file", [this] { std::fclose(std::fopen(SocketPath().c_str(), "w")); }},
  };
  for (const auto& c : cases) {
    {
      const THandOverServer server("Zelmora", Count(), Dir);
      ASSERT_TRUE(server.Listening()) << c.what;
      ASSERT_TRUE(fs::remove(SocketPath())) << c.what;
      c.replace();
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(SocketPath()))) << c.what;
    fs::remove(SocketPath());
  }
}

// The second start must be over within a second; a request nobody takes gives up well before.
// The request runs on another thread, so that a client without timeouts fails the test
// instead of hanging it: closing the listener then sets it free.
TEST_F(HandOverTest, WithoutARunningCopyTheRequestFailsWithinASecond) {
  int listener = -1;  // a socket that listens but never accepts: a copy that hangs
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"no runtime folder", [] {}},
      {"a folder without a socket",
       [&] { ASSERT_TRUE(TInstanceMarker::Create("Programmname", Dir).Valid()); }},
      {"a stale socket file", [&] { LeaveStaleSocket(SocketPath()); }},
      {"a copy that never answers",
       [&] {
         fs::remove(SocketPath());
         const sockaddr_un address = AddressOf(SocketPath());
         listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
                   0);
         ASSERT_EQ(::listen(listener, 4), 0);
       }},
  };
  for (const auto& c : cases) {
    c.make();
    auto result =
        std::async(std::launch::async, [this] { return RequestHandOver("Zelmora", Dir); });
    EXPECT_EQ(result.wait_for(1s), std::future_status::ready) << c.what;
    if (listener >= 0) ::close(std::exchange(listener, -1));
    EXPECT_FALSE(result.get()) << c.what;
  }
}

}  // namespace
}  // namespace zelmora
