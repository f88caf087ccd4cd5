// Zelmora - network traffic monitor. Tests of the usage totals' file: read back at the next
// start, a damaged one moved aside, one that cannot be written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  first.Save(kNoon);
  EXPECT_FALSE(fs::exists(File())) << "nothing counted, nothing written";
  first.Totals().Add("lo", kDec17, 1000, 2000);
  first.Save(kNoon);
  EXPECT_EQ(Read(File()).substr(Read(File()).find("2026-12-17")),
            "2026-12-17\tlo\t1000\t2000\n2026-12\tlo\t1000\t2000\n");
  fs::remove(File());
  first.Save(kNoon);
  EXPECT_FALSE(fs::exists(File())) << "unchanged since the last write";

  first.Totals().Add("lo", kDec17, 1, 1);
  first.Save(kNoon);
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
    store.Save(kNoon);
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
  store.Save(kNoon);
  EXPECT_EQ(store.NotSavedReason().rfind("Totals are not being saved: ", 0), 0u)
      << store.NotSavedReason();
  EXPECT_NE(store.NotSavedReason().find("Not a directory"), std::string::npos)
      << store.NotSavedReason();
  EXPECT_TRUE(store.Totals().Changed()) << "still to be written";

  fs::remove(Dir.substr(0, Dir.size() - 1));
  fs::create_directories(Dir);
  store.Save(kNoon);
  EXPECT_TRUE(store.NotSavedReason().empty());
  EXPECT_TRUE(fs::exists(File()));
}

// A write drops the days too old only by a date that the clock has kept for an hour: a clock
// that jumps ahead, for one write or for many, and comes back costs no day.
TEST_F(UsageStoreTest, AWriteDropsOldDaysOnlyByADateTheClockHasKept) {
  ASSERT_EQ(LocalDate(kNoon), kDec17) << "the machine's time zone is more than 11 hours off UTC";
  constexpr std::time_t kMinute = 60, kHour = 3600, kDay = 86400;
  // 2026-10-17, the oldest of the 62 days that end on the 17th: the 18th drops it.
  const TDate oldest = DateOfDayNumber(DayNumber(kDec17) - (TUsageTotals::kKeptDays - 1));
  TUsageTotals kept;
  for (std::int64_t day = DayNumber(oldest); day <= DayNumber(kDec17); ++day) {
    kept.Add("lo", DateOfDayNumber(day), 1, 2);
  }
  // A write once a minute, as the window makes them, for count minutes from from.
  const auto everyMinute = [](std::time_t from, int count) {
    std::vector<std::time_t> writes;
    for (int minute = 0; minute < count; ++minute) writes.push_back(from + minute * kMinute);
    return writes;
  };
  const auto then = [](std::vector<std::time_t> first, const std::vector<std::time_t>& next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
  };
  struct TCase {
    const char* What;
    std::vector<std::time_t> Writes;  // the clock at each write, after a start at kNoon
    bool OldestKept;
  };
  const TCase cases[] = {
      {"the 18th for 59 minutes", everyMinute(kNoon + kDay, 60), true},
      {"the 18th for an hour", everyMinute(kNoon + kDay, 61), false},
      {"the 18th for an hour, written at its ends", {kNoon + kDay, kNoon + kDay + kHour}, false},
      {"400 days ahead for one write",
       {kNoon + kMinute, kNoon + 400 * kDay, kNoon + 2 * kMinute},
       true},
      {"400 days ahead for half an hour",
       then(everyMinute(kNoon + 400 * kDay, 31), everyMinute(kNoon + kMinute, 59)), true},
      {"the 18th for 40 minutes, set back 30 minutes, 50 minutes more",
       then(everyMinute(kNoon + kDay, 41), everyMinute(kNoon + kDay + 10 * kMinute, 51)), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Write(kept.Format());
    TUsageStore store(Dir);
    store.Load(kNoon);
    ASSERT_EQ(store.Totals().Day("lo", oldest), (TUsage{1, 2}));
    for (const std::time_t now : c.Writes) store.Save(now);
    EXPECT_EQ(store.Totals().Day("lo", oldest) == (TUsage{1, 2}), c.OldestKept);
    EXPECT_EQ(store.Totals().Day("lo", kDec17), (TUsage{1, 2}));
    TUsageStore next(Dir);
    next.Load(kNoon);
    EXPECT_EQ(next.Totals().Day("lo", oldest) == (TUsage{1, 2}), c.OldestKept) << "the file";
  }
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
  store.Save(kNoon);
  EXPECT_NE(store.NotSavedReason().find("no folder"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
