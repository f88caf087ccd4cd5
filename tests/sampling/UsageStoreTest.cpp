// Zelmora - network traffic monitor. Tests of the usage totals' file: read back at the next
// start, a damaged one moved aside, one that cannot be written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Privileged.h"
#include "platform/FileUtils.h"
#include "sampling/UsageStore.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

constexpr TDate kDec17{2026, 12, 17};
// 2026-12-17 12:00 UTC, away from midnight in every time zone the machine may have.
constexpr std::time_t kNoon = 1797508800;

class UsageStoreTest : public testing::Test {
 protected:
  UsageStoreTest() {
    char pattern[] = "/tmp/zelmora-totals-XXXXXX";
    Dir = ::mkdtemp(pattern);
    Dir += "/";
  }
  ~UsageStoreTest() override { fs::remove_all(Dir); }

  std::string File() const { return Dir + TUsageStore::kFileName; }
  void Write(const std::string& text) const { std::ofstream(File(), std::ios::binary) << text; }
  std::string Read(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // The files in the folder other than the totals file.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      if (entry.path().filename() != TUsageStore::kFileName) names.push_back(entry.path());
    }
    return names;
  }

  std::string Dir;
};

TEST_F(UsageStoreTest, WhatIsSavedIsReadAtTheNextStart) {
  ASSERT_EQ(LocalDate(kNoon), kDec17) << "the machine's time zone is more than 11 hours off UTC";
  TUsageStore first(Dir);
  first.Load(kNoon);
  EXPECT_TRUE(first.NotSavedReason().empty());
  first.Save();
  EXPECT_FALSE(fs::exists(File())) << "nothing counted, nothing written";
  first.Totals().Add("lo", kDec17, 1000, 2000);
  first.Save();
  EXPECT_EQ(Read(File()).substr(Read(File()).find("2026-12-17")),
            "2026-12-17\tlo\t1000\t2000\n2026-12\tlo\t1000\t2000\n");
  fs::remove(File());
  first.Save();
  EXPECT_FALSE(fs::exists(File())) << "unchanged since the last write";

  first.Totals().Add("lo", kDec17, 1, 1);
  first.Save();
  TUsageStore second(Dir);
  second.Load(kNoon);
  EXPECT_EQ(second.Totals().Day("lo", kDec17), (TUsage{1001, 2001}));
  EXPECT_EQ(second.Totals().SinceStart("lo"), TUsage{});
  EXPECT_TRUE(second.MovedAside().empty());
  EXPECT_TRUE(Others().empty());
}

// A file that cannot be parsed or read is moved aside under a dated name, with what it held,
// and counting starts afresh; the next start finds the new file.
TEST_F(UsageStoreTest, ADamagedFileIsMovedAsideAndCountingStartsAfresh) {
  struct TCase {
    const char* What;
    std::string Text;
  };
  for (const TCase& c : {TCase{"garbage", std::string("\x7f"
                                                      "ELF\x02\x01\x01\0\0",
                                                      9)},
                         TCase{"a cut line", "2026-12-16\tlo\t1\t2\n2026-12-17\tlo\t1000"},
                         TCase{"a bad date", "2026-12-40\tlo\t1\t2\n"}}) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Write(c.Text);
    TUsageStore store(Dir);
    store.Load(kNoon);
    ASSERT_FALSE(store.MovedAside().empty());
    EXPECT_EQ(fs::path(store.MovedAside()).parent_path(), fs::path(Dir).parent_path());
    EXPECT_EQ(
        fs::path(store.MovedAside()).filename().string().rfind("Totals-damaged-2026-12-17-", 0), 0u)
        << store.MovedAside();
    EXPECT_EQ(Read(store.MovedAside()), c.Text) << "what it held is kept";
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_TRUE(store.NotSavedReason().empty());
    store.Totals().Add("lo", kDec17, 5, 6);
    store.Save();
    TUsageStore next(Dir);
    next.Load(kNoon);
    EXPECT_EQ(next.Totals().Day("lo", kDec17), (TUsage{5, 6}));
  }
  // A second damaged file in the same second does not replace the first one moved aside.
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  for (int i = 0; i < 2; ++i) {
    Write("damaged " + std::to_string(i));
    TUsageStore store(Dir);
    store.Load(kNoon);
  }
  EXPECT_EQ(Others().size(), 2u);
  // A folder where the file should be cannot be read as one: moved aside too.
  fs::remove_all(Dir);
  fs::create_directories(File());
  TUsageStore store(Dir);
  store.Load(kNoon);
  EXPECT_FALSE(store.MovedAside().empty());
  EXPECT_TRUE(fs::is_directory(store.MovedAside()));
}

// A file that cannot be written says so, and why, and is tried again at the next save; the
// totals keep counting meanwhile.
TEST_F(UsageStoreTest, AFileThatCannotBeWrittenGivesTheReason) {
  // The folder is a plain file: no user, root included, can write below it.
  fs::remove_all(Dir);
  std::ofstream(Dir.substr(0, Dir.size() - 1)) << "not a folder";
  TUsageStore store(Dir);
  store.Load(kNoon);
  EXPECT_TRUE(store.NotSavedReason().empty());
  store.Totals().Add("lo", kDec17, 5, 6);
  store.Save();
  EXPECT_EQ(store.NotSavedReason().rfind("Totals are not being saved: ", 0), 0u)
      << store.NotSavedReason();
  EXPECT_NE(store.NotSavedReason().find("Not a directory"), std::string::npos)
      << store.NotSavedReason();
  EXPECT_TRUE(store.Totals().Changed()) << "still to be written";

  fs::remove(Dir.substr(0, Dir.size() - 1));
  fs::create_directories(Dir);
  store.Save();
  EXPECT_TRUE(store.NotSavedReason().empty());
  EXPECT_TRUE(fs::exists(File()));
}

// Root with another user's HOME (sudo -E) makes no folder in that home for the totals: the
// tooltip's reason names the folder that was not made, and nothing is left in the home.
TEST_F(UsageStoreTest, RootMakesNoFolderInAnotherUsersHome) {
  if (::geteuid() != 0) {
    ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to give a folder to another user");
  }
  constexpr uid_t kNobody = 65534;
  const std::string home = Dir + "home";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  TUsageStore store(home + "/.local/state/zelmora/");
  store.Load(kNoon);
  store.Totals().Add("lo", kDec17, 5, 6);
  store.Save();
  EXPECT_EQ(store.NotSavedReason(),
            "Totals are not being saved: Permission denied: " + home + "/.local");
  EXPECT_TRUE(fs::is_empty(home));
  EXPECT_TRUE(store.Totals().Changed()) << "still to be written";
}

// The installed copy keeps its totals with the user's state; any other copy beside its
// settings.
TEST(UsageStoreFolderTest, TheInstalledCopyKeepsItsTotalsWithTheUsersState) {
  struct TCase {
    const char* ProgramDir;
    const char* StateHome;
    const char* Home;
    const char* Folder;
    unsigned Mode;
  };
  for (const TCase& c : {
           TCase{"/home/anna/zelmora/build/", "/s", "/home/anna",
                 "/home/anna/zelmora/build/Config/", 0755},
           TCase{"/usr/local/bin/", "/home/anna/st", "/home/anna", "/home/anna/st/zelmora/", 0700},
           TCase{"/usr/local/bin/", "", "/home/anna", "/home/anna/.local/state/zelmora/", 0700},
           TCase{"/usr/local/bin/", "st", "/home/anna/", "/home/anna/.local/state/zelmora/", 0700},
           TCase{"", "", "/root", "/root/.local/state/zelmora/", 0700},
           TCase{"/usr/local/bin/", "", "", "", 0},
       }) {
    const TUserFolders user{"/usr/local/bin/", "/home/anna/.cfg", c.Home, c.StateHome};
    const TSettingsFolder folder = TotalsFolder(c.ProgramDir, user);
    EXPECT_EQ(folder.Path, c.Folder) << c.ProgramDir << " " << c.StateHome << " " << c.Home;
    EXPECT_EQ(folder.Mode, c.Mode) << c.ProgramDir << " " << c.StateHome << " " << c.Home;
  }
}

TEST(UsageStoreFolderTest, WithoutAFolderNothingIsKept) {
  TUsageStore store("");
  store.Load(kNoon);
  store.Totals().Add("lo", kDec17, 1, 1);
  store.Save();
  EXPECT_NE(store.NotSavedReason().find("no folder"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
