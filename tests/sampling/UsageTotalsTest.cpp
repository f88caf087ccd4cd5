// Zelmora - network traffic monitor. Tests of the usage totals: days and months under a
// clock the tests control, the file's text, and the feed from the sampling tick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "TableRows.h"
#include "sampling/Statistics.h"
#include "sampling/UsageTotals.h"

namespace zelmora {
namespace {

using test::Row;
using test::TScriptedSource;

constexpr TDate kDec17{2026, 12, 17};

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    Set(zone);
  }
  ~TimeZone() {
    if (FOld.empty()) {
      ::unsetenv("TZ");
      tzset();
    } else {
      Set(FOld.c_str());
    }
  }
  static void Set(const char* zone) {
    ::setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::string FOld;
};

// Seconds since the epoch of a UTC time.
std::time_t Utc(int year, int month, int day, int hour, int minute = 0) {
  return static_cast<std::time_t>(DayNumber({year, month, day}) * 86400 + hour * 3600 +
                                  minute * 60);
}

// Central European time with its summer time, spelt out so that no time zone database is
// needed: 2026-03-29 has 23 hours, 2026-10-25 has 25.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(UsageTotalsTest, AmountsAre1024BasedWithOneDecimal) {
  struct TCase {
    std::uint64_t Bytes;
    const char* Text;
  };
  constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
  for (const TCase& c :
       {TCase{0, "0 B"}, TCase{1023, "1023 B"}, TCase{1024, "1.0 KB"}, TCase{1536, "1.5 KB"},
        TCase{1075, "1.0 KB"}, TCase{1076, "1.1 KB"}, TCase{MiB - 52, "1023.9 KB"},
        TCase{MiB - 51, "1.0 MB"}, TCase{MiB * 20, "20.0 MB"}, TCase{GiB + GiB / 2, "1.5 GB"},
        TCase{TiB * 3 + TiB / 5, "3.2 TB"}, TCase{TiB * 2048, "2048.0 TB"},
        TCase{UINT64_MAX, "16777216.0 TB"}}) {
    EXPECT_EQ(FormatAmount(c.Bytes), c.Text) << c.Bytes;
  }
}

TEST(UsageTotalsTest, DayNumbersFollowTheCalendar) {
  for (const TDate date : {TDate{1970, 1, 1}, TDate{2000, 2, 29}, TDate{2026, 12, 31},
                           TDate{2027, 1, 1}, TDate{2100, 3, 1}, TDate{1969, 12, 31}}) {
    const TDate back = DateOfDayNumber(DayNumber(date));
    EXPECT_EQ(back, date) << date.Year << "-" << date.Month << "-" << date.Day;
  }
  EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(DayNumber({2027, 1, 1}) - DayNumber({2026, 12, 31}), 1);
  EXPECT_EQ(DayNumber({2024, 3, 1}) - DayNumber({2024, 2, 28}), 2);
}

// One tick a minute, each of 1000 bytes in and 10 out, from start for the given minutes, dated
// by the local clock as the program dates them.
void TickEveryMinute(TUsageTotals& totals, std::time_t start, int minutes) {
  for (int minute = 0; minute < minutes; ++minute) {
    totals.Add("lo", LocalDate(start + minute * 60), 1000, 10);
  }
}

// Local midnight ends a day, whatever the day's length: a spring-forward day has 23 hours
// of ticks, an autumn day 25, the days around them 24.
TEST(UsageTotalsTest, ADayRunsFromLocalMidnightToLocalMidnight) {
  const TimeZone zone(kBerlin);
  struct TCase {
    TDate Day;
    std::uint64_t Hours;
  };
  for (const TCase& c :
       {TCase{{2026, 3, 28}, 24}, TCase{{2026, 3, 29}, 23}, TCase{{2026, 3, 30}, 24},
        TCase{{2026, 10, 24}, 24}, TCase{{2026, 10, 25}, 25}, TCase{{2026, 10, 26}, 24}}) {
    SCOPED_TRACE(std::to_string(c.Day.Month) + "-" + std::to_string(c.Day.Day));
    TUsageTotals totals;
    // From 22:00 UTC two days before (local midnight is 22:00 or 23:00 UTC) for three days.
    const TDate before = DateOfDayNumber(DayNumber(c.Day) - 2);
    TickEveryMinute(totals, Utc(before.Year, before.Month, before.Day, 22), 3 * 24 * 60 + 120);
    EXPECT_EQ(totals.Day("lo", c.Day), (TUsage{c.Hours * 60 * 1000u, c.Hours * 60 * 10u}));
  }
}

// The last minute of a month counts for that month, the next one for the new month; a
// year's last day too.
TEST(UsageTotalsTest, MonthsRollOverAtLocalMidnight) {
  const TimeZone zone(kBerlin);
  TUsageTotals totals;
  // 2026-12-31 23:58 local (22:58 UTC) for four minutes.
  TickEveryMinute(totals, Utc(2026, 12, 31, 22, 58), 4);
  EXPECT_EQ(totals.Day("lo", {2026, 12, 31}).In, 2000u);
  EXPECT_EQ(totals.Day("lo", {2027, 1, 1}).In, 2000u);
  EXPECT_EQ(totals.Month("lo", {2026, 12}).In, 2000u);
  EXPECT_EQ(totals.Month("lo", {2027, 1}).In, 2000u);
  EXPECT_EQ(totals.SinceStart("lo"), (TUsage{4000, 40}));
  EXPECT_EQ(PreviousMonth({2027, 1}), (TMonth{2026, 12}));
}

// A clock set back over midnight, or a new time zone, decides on which date the ticks land;
// every tick's bytes count once.
TEST(UsageTotalsTest, ClockJumpsAndZoneChangesNeitherLoseNorDoubleATick) {
  const TimeZone zone("UTC0");
  TUsageTotals totals;
  TickEveryMinute(totals, Utc(2026, 12, 17, 23, 50), 20);  // into the 18th
  TickEveryMinute(totals, Utc(2026, 12, 17, 23, 0), 30);   // set back to the 17th
  TimeZone::Set("<+10>-10");                               // ten hours ahead: the 18th again
  TickEveryMinute(totals, Utc(2026, 12, 17, 20, 0), 30);
  const TUsage day17 = totals.Day("lo", kDec17);
  const TUsage day18 = totals.Day("lo", {2026, 12, 18});
  EXPECT_EQ(day17.In, (10 + 30) * 1000u);
  EXPECT_EQ(day18.In, (10 + 30) * 1000u);
  EXPECT_EQ(day17.In + day18.In, 80 * 1000u);
  EXPECT_EQ(totals.Month("lo", {2026, 12}).In, 80 * 1000u);
  EXPECT_EQ(totals.SinceStart("lo").In, 80 * 1000u);
}

// 62 days and 24 months are kept; a date after today (the clock went back) is not dropped.
TEST(UsageTotalsTest, KeepsTheLast62DaysAnd24Months) {
  TUsageTotals totals;
  totals.Add("eth0", {2027, 2, 1}, 5, 5);  // a clock that ran ahead once
  const std::int64_t today = DayNumber(kDec17);
  for (std::int64_t day = today - 800; day <= today; ++day) {
    totals.Add("eth0", DateOfDayNumber(day), 1, 2);
  }
  totals.Prune(kDec17);
  EXPECT_EQ(totals.Day("eth0", DateOfDayNumber(today - 61)), (TUsage{1, 2}));
  EXPECT_EQ(totals.Day("eth0", DateOfDayNumber(today - 62)), TUsage{});
  EXPECT_EQ(totals.Month("eth0", {2025, 1}), (TUsage{31, 62}));
  EXPECT_EQ(totals.Month("eth0", {2024, 12}), TUsage{});
  EXPECT_EQ(totals.Day("eth0", {2027, 2, 1}), (TUsage{5, 5}));
  const std::vector<TUsage> last = totals.LastDays("eth0", kDec17, 31);
  ASSERT_EQ(last.size(), 31u);
  EXPECT_EQ(last.front(), (TUsage{1, 2}));
  EXPECT_EQ(totals.LastDays("eth0", {2027, 3, 1}, 31).front(), TUsage{});
}

// A tick dated by a clock that ran ahead for a moment adds its bytes on that date and drops
// nothing: the kept days and months are all there when the clock is back, and the next
// Prune for the right date keeps the line from the jump ahead too.
TEST(UsageTotalsTest, AClockThatJumpsAheadAndBackCostsNoKeptDay) {
  const std::int64_t today = DayNumber(kDec17);
  for (const std::int64_t ahead : {std::int64_t{1}, std::int64_t{62}, std::int64_t{400},
                                   std::int64_t{TUsageTotals::kKeptMonths * 31}}) {
    SCOPED_TRACE("ahead by " + std::to_string(ahead) + " days");
    TUsageTotals totals;
    for (std::int64_t day = today - (TUsageTotals::kKeptDays - 1); day <= today; ++day) {
      totals.Add("eth0", DateOfDayNumber(day), 1, 2);
    }
    const TDate jump = DateOfDayNumber(today + ahead);
    totals.Add("eth0", jump, 10, 20);
    totals.Add("eth0", jump, 10, 20);  // a second tick of the jump
    totals.Add("eth0", kDec17, 1, 2);  // back
    totals.Prune(kDec17);
    std::vector<std::int64_t> lost;  // days before today
    for (std::int64_t day = today - (TUsageTotals::kKeptDays - 1); day < today; ++day) {
      if (totals.Day("eth0", DateOfDayNumber(day)) != TUsage{1, 2}) lost.push_back(today - day);
    }
    EXPECT_EQ(lost, std::vector<std::int64_t>{});
    EXPECT_EQ(totals.Day("eth0", kDec17), (TUsage{2, 4}));
    EXPECT_EQ(totals.Day("eth0", jump), (TUsage{20, 40}));
    EXPECT_EQ(totals.Month("eth0", {2026, 11}), (TUsage{30, 60}));
    EXPECT_NE(totals.Month("eth0", MonthOf(jump)), TUsage{});
  }
}

// Keeping the file within its size drops only interfaces that take room in it: one whose
// kept days are all gone but that moved bytes in this run keeps its since-start figures.
TEST(UsageTotalsTest, KeepingTheFileSmallDropsOnlyWhatTakesRoomInIt) {
  TUsageTotals totals;
  totals.Add("gone", {2020, 1, 1}, 7, 8);  // counted in this run, on a date long past
  totals.Add("lo", {2026, 12, 17}, 1, 2);
  totals.Prune({2026, 12, 17});
  ASSERT_EQ(totals.Day("gone", {2020, 1, 1}), TUsage{});
  // Room for the comment header only; neither is present.
  totals.KeepWithin(TUsageTotals().Format().size(), {});
  EXPECT_EQ(totals.SinceStart("gone"), (TUsage{7, 8})) << "it took no room: kept";
  EXPECT_EQ(totals.SinceStart("lo"), TUsage{}) << "dropped";
  EXPECT_EQ(totals.Format(), TUsageTotals().Format());
}

// A container host's totals file: the uplink eth0 with all 62 days and 24 months, what was
// caught up on two of them and the allowance level warned of; wlan0, away since the 27th of
// November, with eleven days and a month; and 100 containers' interfaces of one day each,
// today, of which the last ten are present. Each line with the day it counts on (a month's line
// on the month's last day) and made into a text by the lines a test keeps.
class THostFile {
 public:
  THostFile() {
    const std::int64_t today = DayNumber(kDec17);
    for (std::int64_t day = today - (TUsageTotals::kKeptDays - 1); day <= today; ++day) {
      Day("eth0", day, 5000000000u + static_cast<std::uint64_t>(day), 700000);
    }
    for (TMonth month{2025, 1}; month <= TMonth{2026, 12}; month = Next(month)) {
      const TMonth next = Next(month);
      const std::int64_t last = DayNumber({next.Year, next.Month, 1}) - 1;
      FLines.push_back({"eth0", last,
                        IsoMonthText(month) + "\teth0\t" +
                            std::to_string(150000000000u + static_cast<std::uint64_t>(last)) +
                            "\t20000000\n"});
    }
    FLines.push_back({"eth0", today, "#@caught-up\t2026-12-17\teth0\t1000\t2000\n"});
    FLines.push_back({"eth0", DayNumber({2026, 11, 5}), "#@caught-up\t2026-11-05\teth0\t10\t20\n"});
    FLines.push_back({"eth0", kNever, "#@alerted\t2026-12-01\teth0\t80\n"});
    for (std::int64_t day = today - 30; day <= today - 20; ++day) Day("wlan0", day, 3000, 4000);
    FLines.push_back({"wlan0", DayNumber({2026, 11, 30}), "2026-11\twlan0\t33000\t44000\n"});
    for (int n = 0; n < 100; ++n) {
      const std::string name = Veth(n);
      Day(name, today, 100 + static_cast<std::uint64_t>(n), 200);
      FLines.push_back({name, DayNumber({2026, 12, 31}),
                        "2026-12\t" + name + "\t" + std::to_string(100 + n) + "\t200\n"});
    }
  }

  static TMonth Next(TMonth month) {
    return month.Month == 12 ? TMonth{month.Year + 1, 1} : TMonth{month.Year, month.Month + 1};
  }
  static std::string Veth(int n) {
    const std::string digits = std::to_string(n);
    return "veth" + std::string(3 - digits.size(), '0') + digits;
  }
  // The totals of the lines of the names kept that count on firstDay or later; the alerted
  // line counts on no day.
  TUsageTotals Totals(const std::function<bool(const std::string&)>& kept,
                      std::int64_t firstDay = std::numeric_limits<std::int64_t>::min()) const {
    std::string text;
    for (const TLine& line : FLines) {
      if (kept(line.Name) && line.Day >= firstDay) text += line.Text;
    }
    std::optional<TUsageTotals> totals = TUsageTotals::Parse(text);
    EXPECT_TRUE(totals.has_value());
    return totals ? *totals : TUsageTotals{};
  }

  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

 private:
  struct TLine {
    std::string Name;
    std::int64_t Day;
    std::string Text;
  };
  void Day(const std::string& name, std::int64_t day, std::uint64_t in, std::uint64_t out) {
    FLines.push_back({name, day,
                      IsoDateText(DateOfDayNumber(day)) + "\t" + name + "\t" + std::to_string(in) +
                          "\t" + std::to_string(out) + "\n"});
  }
  std::vector<TLine> FLines;
};

// The size limit with an uplink and many one-day interfaces: the interfaces no longer present
// go first, those with the least history first, so the uplink outlasts them whether it is
// present or not; then the present ones lose their oldest dates, all together; their alerted
// levels stay to the last. Each limit is the size of the totals that should be left.
TEST(UsageTotalsTest, TheSizeLimitWithAnUplinkAndManyOneDayInterfaces) {
  const THostFile host;
  const auto any = [](const std::string&) { return true; };
  const auto presentVeth = [](const std::string& name) {
    return name.starts_with("veth") && name >= THostFile::Veth(90);
  };
  const auto uplinkAndPresent = [&](const std::string& name) {
    return name == "eth0" || presentVeth(name);
  };
  std::vector<std::string_view> present;
  std::vector<std::string> names;
  for (int n = 90; n < 100; ++n) names.push_back(THostFile::Veth(n));
  for (const std::string& name : names) present.push_back(name);
  std::vector<std::string_view> presentWithUplink = present;
  presentWithUplink.push_back("eth0");
  const std::string header = TUsageTotals().Format();
  const auto notGone = [](const std::string& name) {
    return name[0] != 'v' || name >= THostFile::Veth(90);
  };
  const TUsageTotals fromDec1 = host.Totals(uplinkAndPresent, DayNumber({2026, 12, 1}));
  struct TCase {
    const char* What;
    bool UplinkPresent;
    TUsageTotals Left;
    std::size_t Limit = 0;  // 0: the size of Left
  };
  const TCase cases[] = {
      {"room for all", true, host.Totals(any)},
      {"the one-day interfaces that are gone go first", true, host.Totals(notGone)},
      {"and so they do when the uplink is not present", false, host.Totals(notGone)},
      {"then the absent interface with more history", true, host.Totals(uplinkAndPresent)},
      {"an absent uplink goes after the others that are gone", false, host.Totals(presentVeth)},
      {"a present uplink loses the dates before December first", true, fromDec1},
      {"one byte short of that, December first goes too", true,
       host.Totals(uplinkAndPresent, DayNumber({2026, 12, 2})), fromDec1.Format().size() - 1},
      {"with no room for a line, the alerted level stays", true,
       host.Totals(uplinkAndPresent, THostFile::kNever)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TUsageTotals totals = host.Totals(any);
    const std::string expected = c.Left.Format();
    totals.KeepWithin(c.Limit != 0 ? c.Limit : expected.size(),
                      c.UplinkPresent ? presentWithUplink : present);
    EXPECT_EQ(totals.Format(), expected);
    EXPECT_EQ(totals.AlertedLevel("eth0", {2026, 12, 1}),
              c.Left.AlertedLevel("eth0", {2026, 12, 1}));
  }
  // Below the alerted level's line, the uplink goes whole.
  TUsageTotals totals = host.Totals(any);
  totals.KeepWithin(header.size(), presentWithUplink);
  EXPECT_EQ(totals.Format(), header);
}

// The size KeepWithin goes by is counted from the fields' lengths: it must be that of the
// text, for every width of a count, a name or a year.
TEST(UsageTotalsTest, TheCountedSizeIsThatOfTheText) {
  std::vector<std::uint64_t> counts = {0, UINT64_MAX};
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    counts.insert(counts.end(), {power - 1, power, power * 10 - 1});
  }
  counts.push_back(10000000000000000000u);
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t power = std::uint64_t{1} << bit;
    counts.insert(counts.end(), {power - 1, power, power + 1});
  }
  struct TCase {
    const char* What;
    std::function<void(TUsageTotals&)> Fill;
  };
  const TCase cases[] = {
      {"none", [](TUsageTotals&) {}},
      {"counts of every width",
       [&counts](TUsageTotals& totals) {
         for (std::size_t k = 0; k < counts.size(); ++k) {
           totals.Add("n" + std::to_string(k), kDec17, counts[k], counts[counts.size() - 1 - k]);
         }
       }},
      {"long names and bytes of every kind but tab, CR and LF",
       [](TUsageTotals& totals) {
         std::string name;
         for (int c = 1; c < 256; ++c) {
           if (c != '\t' && c != '\n' && c != '\r') name += static_cast<char>(c);
         }
         totals.Add(name, kDec17, 1, 2);
         totals.Add(name + name + name + name, {2026, 11, 30}, 3, 4);
         totals.Add(std::string(1, '\xE9'), kDec17, 5, 6);
       }},
      {"years of four digits and beyond",
       [](TUsageTotals& totals) {
         for (const int year :
              {0, 7, 999, 2026, 9999, 10000, 12345, 99999, std::numeric_limits<int>::max(), -1,
               -999, -1000, -12345, std::numeric_limits<int>::min()}) {
           totals.Add("lo", {year, 12, 31}, 1, 1);
           totals.AddCaughtUp("lo", {year, 1, 1}, 10, 10);
         }
         totals.SetAlertedLevel("lo", {12345, 6, 7}, 100);
       }},
      {"caught-up and alerted lines",
       [](TUsageTotals& totals) {
         totals.Add("eth0", kDec17, 123456789, 98765);
         totals.AddCaughtUp("eth0", kDec17, UINT64_MAX, 1);
         totals.AddCaughtUp("eth0", {2026, 12, 16}, 9, 10);
         for (const int level : {1, 9, 10, 99, 100}) {
           const std::string name = "wlan" + std::to_string(level);
           totals.AddCaughtUp(name, {2026, 11, 1}, 1, 0);
           totals.SetAlertedLevel(name, {2026, 12, 1}, level);
         }
       }},
  };
  TUsageTotals all;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TUsageTotals totals;
    c.Fill(totals);
    c.Fill(all);
    EXPECT_EQ(totals.FormatSize(), totals.Format().size());
  }
  EXPECT_EQ(all.FormatSize(), all.Format().size()) << "all of them together";
}

// A file whose lines come in another order than the program writes them (newest first, each
// interface's lines together, at random) reads to the same totals, and the lines of a date
// that comes twice for an interface add up wherever they stand.
TEST(UsageTotalsTest, AFileReadsToTheSameTotalsInAnyOrderOfItsLines) {
  // As the program writes them, but for the lines that come twice, each right after the first.
  std::vector<std::string> lines = {"# Zelmora usage totals\n"};
  const std::int64_t today = DayNumber(kDec17);
  for (std::int64_t day = today - 70; day <= today; ++day) {
    const std::string date = IsoDateText(DateOfDayNumber(day));
    for (const char* name : {"eth0", "lo", "veth1", "wlan0"}) {
      if (name[0] == 'v' && day % 3 != 0) continue;  // away on two days of three
      lines.push_back(date + "\t" + name + "\t" + std::to_string(day * 10) + "\t" +
                      std::to_string(day) + "\n");
      if (date + name == "2026-10-08wlan0") lines.push_back("2026-10-08\twlan0\t30\t40\n");
      if (date + name == "2026-12-17eth0") lines.push_back("2026-12-17\teth0\t1\t2\n");
    }
  }
  for (const char* month : {"2025-11", "2026-01", "2026-10", "2026-11", "2026-12"}) {
    lines.push_back(std::string(month) + "\teth0\t12345\t678\n");
  }
  lines.insert(lines.end(),
               {"2026-12\teth0\t5\t6\n", "#@caught-up\t2026-12-16\tlo\t7\t8\n",
                "#@caught-up\t2026-12-16\tlo\t9\t10\n", "#@caught-up\t2026-12-17\tlo\t11\t12\n",
                "#@alerted\t2026-12-01\teth0\t90\n"});
  const auto text = [](const std::vector<std::string>& in) {
    std::string joined;
    for (const std::string& line : in) joined += line;
    return joined;
  };
  const std::optional<TUsageTotals> ordered = TUsageTotals::Parse(text(lines));
  ASSERT_TRUE(ordered.has_value());
  const auto day17 = static_cast<std::uint64_t>(today);
  const auto oct8 = static_cast<std::uint64_t>(DayNumber({2026, 10, 8}));
  EXPECT_EQ(ordered->Day("eth0", kDec17), (TUsage{day17 * 10 + 1, day17 + 2}));
  EXPECT_EQ(ordered->Day("wlan0", {2026, 10, 8}), (TUsage{oct8 * 10 + 30, oct8 + 40}));
  EXPECT_EQ(ordered->Month("eth0", {2026, 12}), (TUsage{12350, 684}));
  EXPECT_EQ(ordered->CaughtUp("lo", {2026, 12, 16}), (TUsage{16, 18}));
  EXPECT_EQ(ordered->AlertedLevel("eth0", {2026, 12, 1}), 90);

  std::vector<std::string> reversed(lines.rbegin(), lines.rend());
  std::vector<std::string> byInterface = lines;
  // The name: the field after the date (of a comment line, after its tag and date).
  const auto nameOf = [](const std::string& line) {
    std::size_t start = line.find('\t');
    if (start != std::string::npos && line[0] == '#') start = line.find('\t', start + 1);
    if (start == std::string::npos) return std::string();
    return line.substr(start + 1, line.find('\t', start + 1) - start - 1);
  };
  std::stable_sort(byInterface.begin(), byInterface.end(),
                   [&](const auto& a, const auto& b) { return nameOf(a) < nameOf(b); });
  std::reverse(byInterface.begin(), byInterface.end());
  std::vector<std::string> shuffled = lines;
  std::mt19937 random(17);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  struct TCase {
    const char* What;
    const std::vector<std::string>& Lines;
  };
  for (const TCase& c : {TCase{"newest first", reversed},
                         TCase{"each interface's lines together, newest first", byInterface},
                         TCase{"at random", shuffled}}) {
    SCOPED_TRACE(c.What);
    const std::optional<TUsageTotals> read = TUsageTotals::Parse(text(c.Lines));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Format(), ordered->Format());
    EXPECT_EQ(read->Names(), ordered->Names());
  }
}

// Bytes moved while the program was closed count for today's day and month, and in the file,
// but "since start" stays what this run measured.
TEST(UsageTotalsTest, BillingPeriodsRunFromTheBillingDayToTheDayBeforeItNextMonth) {
  struct TCase {
    TDate Date;
    int BillingDay;
    TPeriod Period;
    TPeriod Previous;
  } const cases[] = {
      {kDec17, 1, {{2026, 12, 1}, {2026, 12, 31}}, {{2026, 11, 1}, {2026, 11, 30}}},
      {kDec17, 17, {{2026, 12, 17}, {2027, 1, 16}}, {{2026, 11, 17}, {2026, 12, 16}}},
      {kDec17, 18, {{2026, 11, 18}, {2026, 12, 17}}, {{2026, 10, 18}, {2026, 11, 17}}},
      // Across the year's end, both ways.
      {{2027, 1, 4}, 5, {{2026, 12, 5}, {2027, 1, 4}}, {{2026, 11, 5}, {2026, 12, 4}}},
      {{2027, 1, 5}, 5, {{2027, 1, 5}, {2027, 2, 4}}, {{2026, 12, 5}, {2027, 1, 4}}},
      // February: 28 days, 29 in a leap year; day 28 exists in every month.
      {{2027, 2, 27}, 28, {{2027, 1, 28}, {2027, 2, 27}}, {{2026, 12, 28}, {2027, 1, 27}}},
      {{2027, 2, 28}, 28, {{2027, 2, 28}, {2027, 3, 27}}, {{2027, 1, 28}, {2027, 2, 27}}},
      {{2028, 2, 29}, 28, {{2028, 2, 28}, {2028, 3, 27}}, {{2028, 1, 28}, {2028, 2, 27}}},
      {{2028, 3, 10}, 1, {{2028, 3, 1}, {2028, 3, 31}}, {{2028, 2, 1}, {2028, 2, 29}}},
      {{2027, 3, 15}, 20, {{2027, 2, 20}, {2027, 3, 19}}, {{2027, 1, 20}, {2027, 2, 19}}},
      // A billing day no month has for sure reads as the 1st.
      {kDec17, 0, {{2026, 12, 1}, {2026, 12, 31}}, {{2026, 11, 1}, {2026, 11, 30}}},
      {kDec17, 29, {{2026, 12, 1}, {2026, 12, 31}}, {{2026, 11, 1}, {2026, 11, 30}}},
      {kDec17, -5, {{2026, 12, 1}, {2026, 12, 31}}, {{2026, 11, 1}, {2026, 11, 30}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Date.Year << "-" << c.Date.Month << "-" << c.Date.Day
                                    << " billing day " << c.BillingDay);
    const TPeriod period = BillingPeriod(c.Date, c.BillingDay);
    EXPECT_EQ(period, c.Period);
    EXPECT_EQ(PreviousPeriod(period, c.BillingDay), c.Previous);
  }
}

TEST(UsageTotalsTest, APeriodHoldsTheBytesOfItsDaysOnly) {
  TUsageTotals totals;
  totals.Add("eth0", {2026, 11, 16}, 1, 10);      // the day before the period
  totals.Add("eth0", {2026, 11, 17}, 100, 1000);  // its first day
  totals.Add("eth0", {2026, 12, 16}, 2, 20);      // its last day
  totals.Add("eth0", {2026, 12, 17}, 4, 40);      // the next period's first day
  // A clock that ran ahead counted on days still to come.
  totals.Add("eth0", {2027, 1, 20}, 8, 80);
  struct TCase {
    TPeriod Period;
    TUsage Usage;
  } const cases[] = {
      {{{2026, 11, 17}, {2026, 12, 16}}, {102, 1020}},
      {{{2026, 12, 17}, {2027, 1, 16}}, {4, 40}},
      {{{2026, 10, 17}, {2026, 11, 16}}, {1, 10}},
      {{{2027, 1, 17}, {2027, 2, 16}}, {8, 80}},
      // A calendar month is its month's line, which outlasts the days kept.
      {{{2026, 11, 1}, {2026, 11, 30}}, {101, 1010}},
      {{{2026, 12, 1}, {2026, 12, 31}}, {6, 60}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Period.First.Month << "-" << c.Period.First.Day);
    EXPECT_EQ(totals.Period("eth0", c.Period), c.Usage);
  }
  EXPECT_EQ(totals.Period("wlan0", {{2026, 11, 17}, {2026, 12, 16}}), TUsage{});
  // After the days went, the calendar month still has its line.
  totals.Prune({2027, 3, 1});
  EXPECT_EQ(totals.Period("eth0", {{2026, 11, 1}, {2026, 11, 30}}), (TUsage{101, 1010}));
  EXPECT_EQ(totals.Period("eth0", {{2026, 11, 17}, {2026, 12, 16}}), TUsage{});
}

TEST(UsageTotalsTest, CaughtUpBytesCountForTheDayAndMonthButNotSinceStart) {
  TUsageTotals totals;
  totals.Add("eth0", kDec17, 10, 20);
  totals.MarkSaved();
  totals.AddCaughtUp("eth0", kDec17, 0, 0);
  EXPECT_FALSE(totals.Changed()) << "nothing caught up, nothing to write";
  totals.AddCaughtUp("eth0", kDec17, 1000, 500);
  totals.AddCaughtUp("wlan0", kDec17, 7, 0);
  EXPECT_TRUE(totals.Changed());
  EXPECT_EQ(totals.Day("eth0", kDec17), (TUsage{1010, 520}));
  EXPECT_EQ(totals.Month("eth0", {2026, 12}), (TUsage{1010, 520}));
  EXPECT_EQ(totals.SinceStart("eth0"), (TUsage{10, 20}));
  EXPECT_EQ(totals.Day("wlan0", kDec17), (TUsage{7, 0}));
  EXPECT_EQ(totals.SinceStart("wlan0"), TUsage{});
  const std::optional<TUsageTotals> back = TUsageTotals::Parse(totals.Format());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Day("wlan0", kDec17), (TUsage{7, 0})) << "kept in the file";
  EXPECT_EQ(totals.CaughtUp("eth0", kDec17), (TUsage{1000, 500}));
  EXPECT_EQ(back->CaughtUp("eth0", kDec17), (TUsage{1000, 500})) << "and what was caught up";
  EXPECT_EQ(back->CaughtUp("eth0", {2026, 12, 16}), TUsage{});
  EXPECT_EQ(back->Format(), totals.Format());
  totals.AddCaughtUp("eth0", kDec17, UINT64_MAX, 0);
  EXPECT_EQ(totals.Day("eth0", kDec17).In, UINT64_MAX) << "saturates, as Add does";
}

TEST(UsageTotalsTest, TheFileTextReadsBackToTheSameTotals) {
  TUsageTotals totals;
  totals.Add("wlp2s0", kDec17, 1536, 12);
  totals.Add("lo", kDec17, 99, 98);
  totals.Add("lo", {2026, 11, 30}, 7, 8);
  EXPECT_TRUE(totals.Changed());
  const std::string text = totals.Format();
  EXPECT_NE(text.find("2026-12-17\tlo\t99\t98\n2026-12-17\twlp2s0\t1536\t12\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("2026-11\tlo\t7\t8\n2026-12\tlo\t99\t98\n2026-12\twlp2s0\t1536\t12\n"),
            std::string::npos)
      << text;
  const std::optional<TUsageTotals> back = TUsageTotals::Parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Format(), text);
  EXPECT_FALSE(back->Changed());
  EXPECT_EQ(back->SinceStart("lo"), TUsage{}) << "since start is this run's own";
  // CRLF line ends and a hand-written comment are fine.
  const auto edited = TUsageTotals::Parse("# mine\r\n2026-12-17\tlo\t5\t6\r\n\r\n");
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->Day("lo", kDec17), (TUsage{5, 6}));
}

TEST(UsageTotalsTest, CaughtUpAndAlertedLinesAreKeptAndBadOnesSkipped) {
  TUsageTotals totals;
  totals.AddCaughtUp("eth0", {2026, 10, 1}, 5, 6);
  totals.AddCaughtUp("eth0", kDec17, 1, 2);
  totals.SetAlertedLevel("eth0", {2026, 12, 5}, 90);
  totals.MarkSaved();
  totals.SetAlertedLevel("eth0", {2026, 12, 5}, 90);
  EXPECT_FALSE(totals.Changed()) << "the same level again changes nothing";
  EXPECT_EQ(totals.AlertedLevel("eth0", {2026, 12, 5}), 90);
  EXPECT_EQ(totals.AlertedLevel("eth0", {2026, 11, 5}), 0) << "another period's is none";
  EXPECT_EQ(totals.AlertedLevel("wlan0", {2026, 12, 5}), 0);
  const std::string text = totals.Format();
  EXPECT_NE(text.find("#@caught-up\t2026-12-17\teth0\t1\t2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#@alerted\t2026-12-05\teth0\t90\n"), std::string::npos) << text;
  const std::optional<TUsageTotals> back = TUsageTotals::Parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Format(), text);
  EXPECT_EQ(back->AlertedLevel("eth0", {2026, 12, 5}), 90);
  // Days that go take what was caught up on them along.
  totals.Prune(kDec17);
  EXPECT_EQ(totals.CaughtUp("eth0", {2026, 10, 1}), TUsage{});
  EXPECT_EQ(totals.CaughtUp("eth0", kDec17), (TUsage{1, 2}));

  // A damaged line of these kinds is a comment like any other: skipped, never damage.
  const char* const bad[] = {
      "#@caught-up\t2026-12-17\teth0\t1",       "#@caught-up\t2026-12-17\teth0\t1\t2\t3",
      "#@caught-up\t2026-12\teth0\t1\t2",       "#@caught-up\t2026-02-30\teth0\t1\t2",
      "#@caught-up\t2026-12-17\teth0\t-1\t2",   "#@caught-up\t2026-12-17\teth0\t0\t0",
      "#@caught-up 2026-12-17\teth0\t1\t2",     "#@caught-upx\t2026-12-17\teth0\t1\t2",
      "#@alerted\t2026-12-05\teth0\t0",         "#@alerted\t2026-12-05\teth0\t101",
      "#@alerted\t2026-12-05\teth0\t9x",        "#@alerted\t2026-12-05\teth0",
      "#@alerted\t2026-12-05\teth0\t90\textra", "#@alerted\t20261205\teth0\t90",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const std::optional<TUsageTotals> read =
        TUsageTotals::Parse(std::string("2026-12-17\teth0\t7\t8\n") + line + "\n");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Day("eth0", kDec17), (TUsage{7, 8}));
    EXPECT_EQ(read->CaughtUp("eth0", kDec17), TUsage{});
    EXPECT_EQ(read->AlertedLevel("eth0", {2026, 12, 5}), 0);
  }
}

TEST(UsageTotalsTest, AnyLineThatIsNoTotalMakesTheTextUnreadable) {
  for (const char* line :
       {"2026-12-17 lo 1 2", "2026-12-17\tlo\t1", "2026-12-17\tlo\t1\t2\t3",
        "2026-12-17\tlo\t-1\t2", "2026-12-17\tlo\t1\t18446744073709551616", "2026-13-01\tlo\t1\t2",
        "2026-02-29\tlo\t1\t2", "2026-12-32\tlo\t1\t2", "2026-12\tlo\t1\t 2", "26-12-17\tlo\t1\t2",
        "2026-1-17\tlo\t1\t2", "\x01\x02garbage", "2026-12-17\tlo\t1\t2x",
        // Empty and missing fields, and a date or month alone.
        "2026-12-17\tlo\t\t2", "2026-12-17\tlo\t1\t", "2026-12\tlo\t\t", "2026-12-17\tlo",
        "2026-12-17", "2026-12", "2026-12\t", "2026-12-17\t", "2026\tlo\t1\t2",
        // A date or month with something else in a digit's place.
        "2O26-12-17\tlo\t1\t2", "2026-1a-17\tlo\t1\t2", "2026-12-1 \tlo\t1\t2", "2026-+1\tlo\t1\t2",
        "2026/12/17\tlo\t1\t2"}) {
    int badLine = 0;
    const std::string text = std::string("2026-12-16\tlo\t1\t2\n") + line + "\n";
    EXPECT_FALSE(TUsageTotals::Parse(text, &badLine).has_value()) << line;
    EXPECT_EQ(badLine, 2) << line;
  }
}

// The reader expects each date to name the interfaces of the date before, in the same order;
// a file that does not (an interface away for a day, a new one, names out of byte order, a
// name twice, one name the start of another) reads each line into its own interface all the
// same.
TEST(UsageTotalsTest, LinesInAnyOrderOfNamesReadIntoTheirOwnInterfaces) {
  const std::optional<TUsageTotals> read = TUsageTotals::Parse(
      "2026-12-14\teth0.100\t21\t22\n"
      "2026-12-14\twlan0\t23\t24\n"
      "2026-12-15\teth0\t1\t2\n"  // new, and the start of the name that came first the day before
      "2026-12-15\teth0.100\t3\t4\n"
      "2026-12-15\twlan0\t5\t6\n"
      "2026-12-16\teth0.100\t7\t8\n"  // eth0 is away
      "2026-12-16\tveth9\t9\t10\n"
      "2026-12-16\twlan0\t11\t12\n"
      "2026-12-17\twlan0\t13\t14\n"  // out of byte order
      "2026-12-17\teth0\t15\t16\n"
      "2026-12-17\teth0\t17\t18\n"  // twice: the two add up
      "2026-12-17\teth0.100\t19\t20\n"
      "2026-12\teth0\t100\t200\n"
      "2026-12\twlan0\t300\t400\n"
      "2026-11\teth0\t50\t60\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Names(), (std::vector<std::string>{"eth0", "eth0.100", "veth9", "wlan0"}));
  struct TDay {
    const char* Name;
    TDate Date;
    TUsage Usage;
  };
  const TDay days[] = {
      {"eth0", {2026, 12, 14}, {}},         {"eth0.100", {2026, 12, 14}, {21, 22}},
      {"wlan0", {2026, 12, 14}, {23, 24}},  {"eth0", {2026, 12, 15}, {1, 2}},
      {"eth0.100", {2026, 12, 15}, {3, 4}}, {"wlan0", {2026, 12, 15}, {5, 6}},
      {"eth0", {2026, 12, 16}, {}},         {"eth0.100", {2026, 12, 16}, {7, 8}},
      {"veth9", {2026, 12, 16}, {9, 10}},   {"wlan0", {2026, 12, 16}, {11, 12}},
      {"wlan0", kDec17, {13, 14}},          {"eth0", kDec17, {32, 34}},
      {"eth0.100", kDec17, {19, 20}},       {"veth9", kDec17, {}},
  };
  for (const TDay& day : days) {
    EXPECT_EQ(read->Day(day.Name, day.Date), day.Usage) << day.Name << " " << day.Date.Day;
  }
  EXPECT_EQ(read->Month("eth0", {2026, 12}), (TUsage{100, 200}));
  EXPECT_EQ(read->Month("wlan0", {2026, 12}), (TUsage{300, 400}));
  EXPECT_EQ(read->Month("eth0", {2026, 11}), (TUsage{50, 60}));
  EXPECT_EQ(read->Month("eth0.100", {2026, 12}), TUsage{});
}

// A line ends in LF, in CRLF, or at the end of the text; a CR elsewhere is no line end: within
// a name it is part of the name, after a number it makes the line unreadable, and so does a
// line end within a line's fields.
TEST(UsageTotalsTest, LinesEndInLfOrCrLfOrWithTheText) {
  struct TCase {
    const char* Text;
    int BadLine;  // 0: the text reads
    const char* Name;
    TUsage Usage;  // on 2026-12-17
  };
  const TCase cases[] = {
      {"2026-12-17\tlo\t5\t6", 0, "lo", {5, 6}},
      {"2026-12-17\tlo\t5\t6\r", 0, "lo", {5, 6}},
      {"2026-12-17\tlo\t5\t6\r\n2026-12-17\tlo\t1\t1\n", 0, "lo", {6, 7}},
      {"2026-12-17\tlo\t5\t6\n\n\r\n# note\r\n2026-12-17\tlo\t1\t1", 0, "lo", {6, 7}},
      {"2026-12-17\tl\ro\t5\t6\n", 0, "l\ro", {5, 6}},
      {"2026-12-17\tlo\t5\t6\rx\n", 1, "", {}},
      {"2026-12-17\tlo\t5\t6\r\r\n", 1, "", {}},
      {"2026-12-17\tlo\n\t5\t6\n", 1, "", {}},
      {"2026-12-17\tlo\t5\n\t6\n", 1, "", {}},
      {"# note\n2026-12-17\tlo\t5\t6\n2026-12-17\tlo\t5\t6x", 3, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    int badLine = 0;
    const std::optional<TUsageTotals> read = TUsageTotals::Parse(c.Text, &badLine);
    ASSERT_EQ(read.has_value(), c.BadLine == 0);
    if (read) {
      EXPECT_EQ(read->Names(), std::vector<std::string>{c.Name});
      EXPECT_EQ(read->Day(c.Name, kDec17), c.Usage);
    } else {
      EXPECT_EQ(badLine, c.BadLine);
    }
  }
}

// A byte count takes every value up to 2^64 - 1, with leading zeros too, and a line with one
// beyond is unreadable, whether the last digit's multiplication or its addition passes the
// limit; a year's four digits take 0000 to 9999.
TEST(UsageTotalsTest, NumbersTakeTheirWholeRangeAndNothingBeyond) {
  struct TCase {
    const char* Line;
    bool Read;
    TDate Date;
    TUsage Usage;
  };
  const TCase cases[] = {
      {"2026-12-17\tlo\t0\t1", true, kDec17, {0, 1}},
      {"2026-12-17\tlo\t18446744073709551615\t7", true, kDec17, {UINT64_MAX, 7}},
      {"2026-12-17\tlo\t0000000000000000000000018446744073709551615\t007",
       true,
       kDec17,
       {UINT64_MAX, 7}},
      {"9999-12-31\tlo\t1844674407370955161\t1", true, {9999, 12, 31}, {1844674407370955161u, 1}},
      {"0000-01-01\tlo\t1\t2", true, {0, 1, 1}, {1, 2}},
      {"2026-12-17\tlo\t18446744073709551616\t7", false, {}, {}},   // the addition passes it
      {"2026-12-17\tlo\t7\t18446744073709551620", false, {}, {}},   // the addition, by more
      {"2026-12-17\tlo\t184467440737095516150\t7", false, {}, {}},  // the multiplication
      {"2026-12-17\tlo\t99999999999999999999\t7", false, {}, {}},
      {"2026-12-17\tlo\t1\t36893488147419103232", false, {}, {}},  // 2^65: no wrap to a value
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    int badLine = 0;
    const std::optional<TUsageTotals> read =
        TUsageTotals::Parse(std::string("# header\n") + c.Line + "\n", &badLine);
    ASSERT_EQ(read.has_value(), c.Read);
    if (!c.Read) {
      EXPECT_EQ(badLine, 2);
      continue;
    }
    EXPECT_EQ(read->Day("lo", c.Date), c.Usage);
  }
}

// What the sampling tick hands the totals: each measured interface's bytes of the tick, the
// very deltas the display shows (exact across a 32-bit counter's wrap, nothing for a 64-bit
// counter's reset); nothing for an interface made anew (a new index under its name, whose
// counters start again), nor for one that was away.
TEST(UsageTotalsTest, TheTickFeedsTheDeltasTheDisplayShows) {
  TScriptedSource source;
  TCustomComboBox box;
  TTimer timer;
  TStatArr stats;
  // Of the width the window's globals have.
  std::remove_reference_t<decltype(TSamplingGlobals::RateIn)> rateIn = 0, rateOut = 0;
  std::remove_reference_t<decltype(TSamplingGlobals::TrendIn)> trendIn = 0, trendOut = 0;
  TTrafficSampler sampler(source, box, timer, {stats, rateIn, rateOut, trendIn, trendOut});
  TUsageTotals totals;
  // lo's counter stands 0x100 below its top: its next step wraps (or was reset).
  using TCounter = decltype(TStatRec{}.CounterIn);
  const std::uint64_t top = std::numeric_limits<TCounter>::max();
  source.Then(TMIBIfArray{Row("lo", top - 0xFF, 100, 1), Row("tun0", 5000, 5000, 7)});
  sampler.CaptureMIBData(true);
  std::uint64_t loIn = 0, loOut = 0, tunIn = 0, tunOut = 0;
  for (const TMIBIfArray& table : {
           TMIBIfArray{Row("lo", 0x100, 300, 1), Row("tun0", 6000, 5500, 7)},  // lo wraps
           TMIBIfArray{Row("lo", 0x100, 300, 1), Row("tun0", 10, 20, 8)},      // tun0 anew
           TMIBIfArray{Row("lo", 0x300, 300, 1)},                              // tun0 away
           TMIBIfArray{Row("lo", 0x300, 300, 1), Row("tun0", 900, 20, 8)},     // back
           TMIBIfArray{Row("lo", 0x300, 300, 1), Row("tun0", 1000, 25, 8)},
       }) {
    source.Then(table);
    for (const TSampleTick::TMoved& moved : sampler.Timer2Timer().Moved) {
      totals.Add(moved.Name, kDec17, moved.In, moved.Out);
    }
    loIn += stats[0].DeltaIn;
    loOut += stats[0].DeltaOut;
    if (table.size() == 2) {
      tunIn += stats[1].DeltaIn;
      tunOut += stats[1].DeltaOut;
    }
  }
  EXPECT_EQ(totals.Day("lo", kDec17), (TUsage{loIn, loOut}));
  EXPECT_EQ(totals.Day("tun0", kDec17), (TUsage{tunIn, tunOut}));
  if constexpr (sizeof(TCounter) == 4) {
    EXPECT_EQ(totals.Day("lo", kDec17), (TUsage{0x400, 200})) << "0x200 across the wrap";
  } else {
    // A 64-bit counter does not wrap: one below its last reading was reset, and adds 0.
    EXPECT_EQ(totals.Day("lo", kDec17), (TUsage{0x200, 200})) << "nothing across the reset";
  }
  EXPECT_EQ(totals.Day("tun0", kDec17), (TUsage{1000 + 100, 500 + 5}))
      << "nothing from the new counters' start or the return";
}

}  // namespace
}  // namespace zelmora
