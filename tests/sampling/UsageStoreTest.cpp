// Zelmora - network traffic monitor. Tests of the usage totals' file: read back at the next
// start, a damaged one moved aside, one that cannot be written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Privileged.h"
#include "platform/FileReadSeam.h"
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
  ~UsageStoreTest() override {
    SetFileReadSeam({});
    fs::remove_all(Dir);
  }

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

// A write drops the days too old only by a date that the clock has kept for an hour, and a
// start drops none: a clock that jumps ahead, for one write or for many, also at a start, and
// comes back costs no day and no month.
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
  // January 2025, the oldest of the 24 months that end with December 2026.
  const TMonth oldestMonth{2025, 1};
  const std::string file = kept.Format() + "2025-01\tlo\t3\t4\n";
  struct TCase {
    const char* What;
    std::vector<std::time_t> Writes;  // the clock at each write, after the start
    bool OldestKept;
    std::time_t Start = kNoon;  // the clock at the start, which writes at once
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
      {"a start 400 days ahead, put right after half an hour",
       then(everyMinute(kNoon + 400 * kDay, 31), everyMinute(kNoon + kMinute, 59)), true,
       kNoon + 400 * kDay},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Write(file);
    TUsageStore store(Dir);
    store.Load(c.Start);
    ASSERT_EQ(store.Totals().Day("lo", oldest), (TUsage{1, 2}));
    ASSERT_EQ(store.Totals().Month("lo", oldestMonth), (TUsage{3, 4}));
    store.Totals().Add("lo", LocalDate(c.Start), 0, 0);
    store.Save(c.Start);
    for (const std::time_t now : c.Writes) store.Save(now);
    EXPECT_EQ(store.Totals().Day("lo", oldest) == (TUsage{1, 2}), c.OldestKept);
    EXPECT_EQ(store.Totals().Day("lo", kDec17), (TUsage{1, 2}));
    TUsageStore next(Dir);
    next.Load(kNoon);
    EXPECT_EQ(next.Totals().Day("lo", oldest) == (TUsage{1, 2}), c.OldestKept) << "the file";
    EXPECT_EQ(next.Totals().Month("lo", oldestMonth), (TUsage{3, 4})) << "the file";
  }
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
  store.Save(kNoon);
  EXPECT_EQ(store.NotSavedReason(),
            "Totals are not being saved: Permission denied: " + home + "/.local");
  EXPECT_TRUE(fs::is_empty(home));
  EXPECT_TRUE(store.Totals().Changed()) << "still to be written";
}

// Nor does root move a damaged file aside in another user's folder (sudo -E with the user's
// HOME): the file stays as it is for its owner's next start, and the totals are not written.
TEST_F(UsageStoreTest, RootMovesNothingAsideInAnotherUsersFolder) {
  if (::geteuid() != 0) {
    ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to give a folder to another user");
  }
  constexpr uid_t kNobody = 65534;
  Write("damaged");
  ASSERT_EQ(::chown(Dir.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  TUsageStore store(Dir);
  store.Load(kNoon);
  EXPECT_TRUE(store.MovedAside().empty());
  EXPECT_EQ(Read(File()), "damaged");
  EXPECT_EQ(store.NotSavedReason(), "Totals are not being saved: " + File() +
                                        " (line 1 cannot be read) could not be moved aside: "
                                        "Permission denied: " +
                                        File() + ".");
  store.Totals().Add("lo", kDec17, 5, 6);
  store.Save(kNoon);
  EXPECT_EQ(Read(File()), "damaged");
}

// A read that fails part of the way through the file (EIO after the first mebibyte of a disk
// that fails) makes the file one that cannot be read: it is moved aside whole and counting
// starts afresh, or, where it cannot be moved, it is left as it is and not written this run,
// and the reason says why. Load returns either way: the start goes on.
TEST_F(UsageStoreTest, AReadErrorMovesTheFileAsideOrLeavesItAlone) {
  struct TCase {
    const char* What;
    bool AsideTaken;  // every name the file could be moved to is taken
  };
  // Three mebibytes of comments, then one day: a whole totals file of the size where a disk
  // error shows.
  std::string text;
  while (text.size() < (3u << 20)) text += "# " + std::string(77, '-') + "\n";
  text += "2026-12-17\tlo\t1000\t2000\n";
  for (const TCase& c : {TCase{"moved aside", false}, TCase{"no name to move it to", true}}) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    if (c.AsideTaken) {
      // A damaged file moved aside at the same moment names the first; then the others.
      Write("damaged");
      TUsageStore first(Dir);
      first.Load(kNoon);
      const std::string aside = first.MovedAside();
      ASSERT_TRUE(aside.ends_with(".txt")) << aside;
      for (int i = 2; i <= 100; ++i) {
        std::ofstream(aside.substr(0, aside.size() - 4) + "-" + std::to_string(i) + ".txt");
      }
    }
    Write(text);
    SetFileReadSeam({[](std::size_t done) { return done >= (1u << 20) ? EIO : 0; }});
    TUsageStore store(Dir);
    ASSERT_NO_THROW(store.Load(kNoon));
    SetFileReadSeam({});
    EXPECT_EQ(store.Totals().Day("lo", kDec17), TUsage{});
    store.Totals().Add("lo", kDec17, 5, 6);
    store.Save(kNoon);
    if (!c.AsideTaken) {
      ASSERT_FALSE(store.MovedAside().empty());
      EXPECT_EQ(Read(store.MovedAside()), text) << "what it held is kept";
      EXPECT_TRUE(store.NotSavedReason().empty()) << store.NotSavedReason();
      TUsageStore next(Dir);
      next.Load(kNoon);
      EXPECT_EQ(next.Totals().Day("lo", kDec17), (TUsage{5, 6}));
    } else {
      EXPECT_TRUE(store.MovedAside().empty());
      EXPECT_EQ(Read(File()), text) << "not written over";
      EXPECT_EQ(store.NotSavedReason(), "Totals are not being saved: " + File() +
                                            " (Input/output error) could not be moved aside.");
    }
  }
}

// The totals' file has one size limit on both sides. A write keeps within it by dropping whole
// interfaces that are not present (none is here), those with the fewest days and months first,
// then those that moved nothing for longest, so that the next start reads what was written; a
// file over the limit is none of ours and is moved aside.
TEST_F(UsageStoreTest, TheSizeLimitHoldsForTheWriteAndTheRead) {
  // Each interface's days (all in December 2026) with bytes, in the order they go: of those
  // with one day, the idlest first, then of those with two days: "eth0" moved long ago and
  // today. Their names are in another order.
  const std::vector<std::pair<std::string, std::vector<int>>> interfaces = {
      {"wlan-old", {1}}, {"veth-c", {10}}, {"veth-b", {5, 10}}, {"eth0", {2, 17}}, {"lo", {16, 17}},
  };
  const auto fill = [&](TUsageTotals& totals, const std::set<std::string>& names) {
    for (const auto& [name, days] : interfaces) {
      if (names.count(name) == 0) continue;
      for (const int day : days) {
        const auto bytes = static_cast<std::uint64_t>(day);
        totals.Add(name, {2026, 12, day}, 1000 * bytes, 2000 * bytes);
      }
    }
  };
  // The limit is the size of the totals of those that should be kept.
  struct TCase {
    std::set<std::string> Kept;
    std::size_t Slack;  // bytes of the limit beyond their size, less than the next one's
  };
  const TCase cases[] = {
      {{"wlan-old", "veth-b", "veth-c", "eth0", "lo"}, 0},
      {{"veth-b", "veth-c", "eth0", "lo"}, 0},
      {{"veth-b", "veth-c", "eth0", "lo"}, 20},
      {{"veth-b", "eth0", "lo"}, 0},
      {{"eth0", "lo"}, 0},
      {{"lo"}, 0},
      {{}, 0},
  };
  for (const TCase& c : cases) {
    std::string kept;
    for (const std::string& name : c.Kept) kept += name + " ";
    SCOPED_TRACE(kept);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    TUsageTotals expected;
    fill(expected, c.Kept);
    const std::size_t limit = expected.Format().size() + c.Slack;
    TUsageStore store(Dir, 0700, limit);
    store.Load(kNoon);
    fill(store.Totals(), {"wlan-old", "veth-b", "veth-c", "eth0", "lo"});
    store.Save(kNoon);
    EXPECT_LE(Read(File()).size(), limit);
    EXPECT_EQ(Read(File()), expected.Format()) << "whole interfaces, in the order they go";
    TUsageStore next(Dir, 0700, limit);
    next.Load(kNoon);
    EXPECT_TRUE(next.MovedAside().empty()) << "what was written is read";
    EXPECT_EQ(next.Totals().Format(), expected.Format());
  }
  // A file one byte over the limit is not read.
  Write(std::string(99, '#') + "\n");
  TUsageStore atLimit(Dir, 0700, 100);
  atLimit.Load(kNoon);
  EXPECT_TRUE(atLimit.MovedAside().empty());
  Write(std::string(100, '#') + "\n");
  TUsageStore overLimit(Dir, 0700, 100);
  overLimit.Load(kNoon);
  ASSERT_FALSE(overLimit.MovedAside().empty());
  EXPECT_EQ(Read(overLimit.MovedAside()), std::string(100, '#') + "\n");
}

// This run's system, as ReadIdentity would give it.
const TSystemIdentity kHere{"5b1c0d9e7f2a4c3b8d6e1f0a2b3c4d5e",
                            "1ca0f967-209a-4e0d-8a21-3557db67376a", 4026531833u};
// The readings' line of one interface of kHere.
std::string ReadingLine(const std::string& rest) {
  return "#@reading\t5b1c0d9e7f2a4c3b8d6e1f0a2b3c4d5e\t1ca0f967-209a-4e0d-8a21-3557db67376a\t"
         "4026531833\t" +
         rest + "\n";
}

// Two machines that share the folder (a home folder on NFS) write the file in turn: each keeps
// its own totals and readings, and neither write loses the other's. A file written before the
// machines kept parts is the machine's whose readings it holds.
TEST_F(UsageStoreTest, MachinesThatShareTheFileKeepTheirOwnParts) {
  const TSystemIdentity there{"0f0e0d0c0b0a09080706050403020100",
                              "2ca0f967-209a-4e0d-8a21-3557db67376a", 4026531833u};
  constexpr TDate kDec16{2026, 12, 16};
  Write("2026-12-16\tlo\t5\t6\n" + ReadingLine("1\tlo\t100\t100"));
  TUsageStore here(Dir);
  TUsageStore away(Dir);
  here.Load(kNoon, kHere);
  away.Load(kNoon, there);
  EXPECT_EQ(here.Totals().Day("lo", kDec16), (TUsage{5, 6}));
  EXPECT_EQ(away.Totals().Day("lo", kDec16), TUsage{}) << "the file of before is here's";
  here.Counters = [] { return std::vector<TInterfaceCounters>{{1, "lo", 100, 100}}; };
  away.Counters = [] { return std::vector<TInterfaceCounters>{{1, "lo", 7, 7}}; };
  for (std::time_t round = 0; round < 2; ++round) {
    here.Totals().Add("lo", kDec17, 1000, 0);
    here.Save(kNoon + round);
    away.Totals().Add("lo", kDec17, 0, 7);
    away.Save(kNoon + round);
  }
  TUsageStore hereAgain(Dir);
  TUsageStore awayAgain(Dir);
  hereAgain.Load(kNoon, kHere);
  awayAgain.Load(kNoon, there);
  EXPECT_EQ(hereAgain.Totals().Day("lo", kDec17), (TUsage{2000, 0}));
  EXPECT_EQ(hereAgain.Totals().Day("lo", kDec16), (TUsage{5, 6}));
  EXPECT_EQ(awayAgain.Totals().Day("lo", kDec17), (TUsage{0, 14}));
  EXPECT_EQ(awayAgain.Totals().Day("lo", kDec16), TUsage{});
  // Each catches up by its own readings.
  const std::vector<TInterfaceCounters> hereNow = {{1, "lo", 150, 100}};
  const std::vector<TInterfaceCounters> awayNow = {{1, "lo", 17, 7}};
  EXPECT_EQ(hereAgain.CatchUp(hereNow[0], hereNow, kDec17), (TUsage{50, 0}));
  EXPECT_EQ(awayAgain.CatchUp(awayNow[0], awayNow, kDec17), (TUsage{10, 0}));
}

// Every write ends with the counters of every interface present; counters that moved make a
// write of their own, and the next start adds what they moved while the program was closed,
// to today but not to since-start.
TEST_F(UsageStoreTest, TheCountersAreWrittenWithTheTotalsForTheNextStart) {
  std::vector<TInterfaceCounters> counters = {{1, "lo", 100, 100}, {2, "eth0", 1000, 500}};
  TUsageStore first(Dir);
  first.Load(kNoon, kHere);
  first.Counters = [&] { return counters; };
  first.Save(kNoon);
  EXPECT_EQ(Read(File()), MachineLine(kHere.MachineId) + TUsageTotals().Format() +
                              ReadingLine("1\tlo\t100\t100") + ReadingLine("2\teth0\t1000\t500"))
      << "nothing counted yet, but the first readings are written";
  fs::remove(File());
  first.Save(kNoon);
  EXPECT_FALSE(fs::exists(File())) << "nothing moved, nothing written";
  counters[0].Out = 150;
  first.Save(kNoon);
  EXPECT_TRUE(fs::exists(File())) << "a counter moved";
  counters[1] = {2, "eth0", 1200, 500};
  first.Totals().Add("eth0", kDec17, 200, 0);
  first.Save(kNoon);
  const std::string text = Read(File());
  EXPECT_EQ(text.substr(text.find("2026-12-17")),
            "2026-12-17\teth0\t200\t0\n2026-12\teth0\t200\t0\n" + ReadingLine("1\tlo\t100\t150") +
                ReadingLine("2\teth0\t1200\t500"));

  // Closed; eth0 moved 300 in and 300 out meanwhile, and was renamed.
  const std::vector<TInterfaceCounters> table = {{1, "lo", 100, 150}, {2, "lan0", 1500, 800}};
  TUsageStore second(Dir);
  second.Load(kNoon, kHere);
  EXPECT_TRUE(second.MovedAside().empty()) << "the readings' lines do not stop the read";
  EXPECT_EQ(second.Totals().Day("eth0", kDec17), (TUsage{200, 0}));
  EXPECT_EQ(second.CatchUp(table[0], table, kDec17), TUsage{});
  EXPECT_EQ(second.CatchUp(table[1], table, kDec17), (TUsage{300, 300}));
  EXPECT_EQ(second.Totals().Day("lan0", kDec17), (TUsage{300, 300}));
  EXPECT_EQ(second.Totals().Month("lan0", {2026, 12}), (TUsage{300, 300}));
  EXPECT_EQ(second.Totals().SinceStart("lan0"), TUsage{});
  EXPECT_EQ(second.CatchUp(table[1], table, kDec17), TUsage{}) << "a reading is used once";

  // A start that finds the counters as the file has them has nothing to write.
  TUsageStore third(Dir);
  third.Load(kNoon, kHere);
  third.Counters = [&] { return counters; };
  fs::remove(File());
  third.Save(kNoon);
  EXPECT_FALSE(fs::exists(File()));

  // Another machine's readings add nothing.
  first.Save(kNoon + 1);
  TUsageStore elsewhere(Dir);
  elsewhere.Load(kNoon, {"00000000000000000000000000000001", kHere.BootId, kHere.NetNamespace});
  EXPECT_EQ(elsewhere.CatchUp(table[1], table, kDec17), TUsage{});
}

// The readings count toward the file's size limit: the totals make room for them, idlest
// interfaces first, and readings that would not fit even beside no totals are left out. The
// next start always reads what was written.
TEST_F(UsageStoreTest, TheReadingsCountTowardTheSizeLimit) {
  const std::vector<TInterfaceCounters> counters = {{1, "lo", 100, 100}, {2, "eth0", 1000, 500}};
  const std::string readings = ReadingLine("1\tlo\t100\t100") + ReadingLine("2\teth0\t1000\t500");
  const auto fill = [](TUsageTotals& totals, bool idle) {
    if (idle) totals.Add("wlan-old", {2026, 12, 1}, 5, 5);
    totals.Add("eth0", kDec17, 7, 7);
  };
  TUsageTotals all;
  fill(all, true);
  TUsageTotals busy;
  fill(busy, false);
  // The machine's line that begins the file counts as well.
  const std::string machine = MachineLine(kHere.MachineId);
  const std::size_t header = machine.size() + TUsageTotals().Format().size();
  const std::size_t allSize = machine.size() + all.Format().size();
  struct TCase {
    const char* What;
    std::size_t Limit;
    std::string Expected;
  };
  const TCase cases[] = {
      {"room for all", allSize + readings.size(), machine + all.Format() + readings},
      {"one byte short: the idlest interface goes", allSize + readings.size() - 1,
       machine + busy.Format() + readings},
      {"room for the readings alone", header + readings.size(),
       machine + TUsageTotals().Format() + readings},
      {"no room for the readings: the totals keep the room", header + readings.size() - 1,
       machine + all.Format()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    TUsageStore store(Dir, 0700, c.Limit);
    store.Load(kNoon, kHere);
    store.Counters = [&] { return counters; };
    fill(store.Totals(), true);
    store.Save(kNoon);
    EXPECT_EQ(Read(File()), c.Expected);
    EXPECT_LE(Read(File()).size(), c.Limit);
    TUsageStore next(Dir, 0700, c.Limit);
    next.Load(kNoon, kHere);
    EXPECT_TRUE(next.MovedAside().empty()) << "what was written is read";
  }
}

// The size limit with an uplink and many one-day interfaces: the uplink, with all 62 days,
// keeps them, its since-start figures and its allowance level (else the warning would come
// again), whether it is present or unplugged for the moment, while the containers' interfaces
// that are gone make room; those present stay too.
TEST_F(UsageStoreTest, TheSizeLimitWithAnUplinkAndManyOneDayInterfaces) {
  const TDate oldest = DateOfDayNumber(DayNumber(kDec17) - (TUsageTotals::kKeptDays - 1));
  const auto veth = [](int n) { return "veth" + std::to_string(100 + n); };
  // eth0 and, of the 200 one-day interfaces, those from first on.
  const auto fill = [&](TUsageTotals& totals, int first) {
    for (std::int64_t day = DayNumber(oldest); day <= DayNumber(kDec17); ++day) {
      totals.Add("eth0", DateOfDayNumber(day), 1000000, 2000000);
    }
    totals.SetAlertedLevel("eth0", {2026, 12, 1}, 80);
    for (int n = first; n < 200; ++n) totals.Add(veth(n), kDec17, 1000, 2000);
  };
  for (const bool uplinkPresent : {true, false}) {
    SCOPED_TRACE(uplinkPresent ? "eth0 present" : "eth0 unplugged");
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::vector<TInterfaceCounters> counters;
    if (uplinkPresent) counters.push_back({1, "eth0", 5000, 6000});
    for (int n = 190; n < 200; ++n) {
      counters.push_back({static_cast<std::uint32_t>(n + 2), veth(n), 100, 200});
    }
    std::vector<TReading> readings;
    for (const TInterfaceCounters& interface : counters) readings.push_back({kHere, interface});
    TUsageTotals expected;
    fill(expected, 190);
    const std::string text =
        MachineLine(kHere.MachineId) + expected.Format() + FormatReadings(readings);
    TUsageStore store(Dir, 0700, text.size());
    store.Load(kNoon, kHere);
    store.Counters = [&] { return counters; };
    fill(store.Totals(), 0);
    store.Save(kNoon);
    EXPECT_EQ(Read(File()), text);
    EXPECT_EQ(store.Totals().Day("eth0", oldest), (TUsage{1000000, 2000000}));
    EXPECT_EQ(store.Totals().SinceStart("eth0"), (TUsage{62000000, 124000000}));
    EXPECT_EQ(store.Totals().AlertedLevel("eth0", {2026, 12, 1}), 80);
    EXPECT_EQ(store.Totals().SinceStart(veth(189)), TUsage{}) << "gone";
  }
}

// A link in the totals' folder is followed as a write follows it: one of root's (or, for a
// user, the user's own) is, one that another user planted in a shared folder is not, and the
// file it points to is neither read nor written.
TEST_F(UsageStoreTest, ALinkOfAnotherUserIsNotRead) {
  if (::geteuid() != 0) ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to make a link of another user");
  // "nobody": another user than root, who runs this test.
  constexpr uid_t kNobody = 65534;
  struct TCase {
    const char* What;
    uid_t LinkOwner;
    bool Read;
  };
  const std::string elsewhere = Dir + "elsewhere.txt";
  const std::string planted = "2026-12-17\tlo\t1000\t2000\n";
  for (const TCase& c : {TCase{"root's link", 0, true}, TCase{"another user's", kNobody, false}}) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    fs::permissions(Dir, static_cast<fs::perms>(01777));
    std::ofstream(elsewhere, std::ios::binary) << planted;
    fs::create_symlink(elsewhere, File());
    ASSERT_EQ(::lchown(File().c_str(), c.LinkOwner, static_cast<gid_t>(-1)), 0);
    TUsageStore store(Dir);
    store.Load(kNoon);
    EXPECT_EQ(store.Totals().Day("lo", kDec17), (c.Read ? TUsage{1000, 2000} : TUsage{}));
    // A link that is not followed is a file that cannot be read: the link itself is moved aside.
    EXPECT_EQ(store.MovedAside().empty(), c.Read);
    if (!c.Read) {
      EXPECT_TRUE(fs::is_symlink(store.MovedAside())) << store.MovedAside();
    }
    store.Totals().Add("lo", kDec17, 1, 1);
    store.Save(kNoon);
    EXPECT_EQ(Read(elsewhere), c.Read ? std::string(store.Totals().Format()) : planted);
  }
}

// Without a folder (no home folder to name one in) the totals are counted but not kept, and
// the tooltip says why.
TEST(UsageStoreFolderTest, WithoutAFolderNothingIsKept) {
  TUsageStore store("");
  store.Load(kNoon);
  store.Totals().Add("lo", kDec17, 1, 1);
  store.Save(kNoon);
  EXPECT_NE(store.NotSavedReason().find("no folder"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
