// Zelmora - network traffic monitor. Tests of the single-instance marker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/SingleInstance.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A temporary folder of the test's own, removed with everything in it at the end.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zelmora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  [[nodiscard]] const std::string& Path() const noexcept { return FPath; }

 private:
  std::string FPath;
};

// Each test's runtime folder: "run" in a temporary folder, so that the code under test makes it.
class RuntimeFolderTest : public testing::Test {
 protected:
  TTempFolder Temp;
  const std::string Dir = Temp.Path() + "/run";
};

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

// Every use refuses a folder that is not ours alone, and leaves nothing in or through it.
TEST(RuntimeFolder, AFolderThatIsNotOursAloneIsRefusedByEveryUse) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<std::string(const std::string& base)> make;  // gives the folder to pass
    bool needsRoot = false;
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
      {"a private folder of another user",
       [](const std::string& base) {
         fs::create_directory(base + "/run");
         fs::permissions(base + "/run", fs::perms::owner_all, fs::perm_options::replace);
         if (::chown((base + "/run").c_str(), kNobody, kNobody) != 0) {
           throw std::runtime_error("chown failed");
         }
         return base + "/run";
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    const TTempFolder base;
    const std::string dir = c.make(base.Path());
    EXPECT_FALSE(TInstanceMarker::Create("Programmname", dir).Valid()) << c.what;
    for (const auto& entry : fs::recursive_directory_iterator(base.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name, "Programmname.lock") << c.what;
    }
  }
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
    EXPECT_EQ(DefaultRuntimeDir(), c.expected) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace zelmora
