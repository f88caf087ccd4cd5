// Zelmora - network traffic monitor. Tests of the usage totals in the monitor window: the
// charts' tooltips and descriptions, the file across a restart, and the usage window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "LanguageScope.h"
#include "monitor/MonitorFixture.h"
#include "monitor/ProgramIcon.h"
#include "monitor/UsageWindow.h"
#include "platform/ControlsPrivate.h"
#include "platform/Language.h"
#include "platform/Text.h"

namespace zelmora {
namespace {

using test::ForEachFaceAndLanguage;
using test::MonitorTest;
using test::Row;
using test::TLanguageScope;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr TDate kDec17{2026, 12, 17};

// lo, chosen, moves 3 MiB out and 1.5 KiB in during each of two ticks.
class UsageTest : public MonitorTest {
 protected:
  // settings: more lines for the settings file.
  void StartWithTraffic(const std::string& settings = "") {
    Settings("[Graph]\r\nVerbindung=lo\r\n" + settings);
    Start({Row("lo", 0, 0), Row("eth0", 7, 7)}, {{Row("lo", 1536, 3 * MiB), Row("eth0", 7, 7)},
                                                 {Row("lo", 3072, 6 * MiB), Row("eth0", 7, 7)}});
    Form->Timer2.Tick();
    Form->Timer2.Tick();
    Form->Timer1.Tick();
  }
  std::string Totals() const { return Dir + "Config/Totals.txt"; }
  // lo with a billing day on the 10th, an allowance of 0.01 GB, days of both periods (and
  // the day before the last one) in the file and 1 KiB and 1 MiB caught up today, 17 Dec.
  void WriteBillingCase() {
    Settings(
        "[Graph]\r\nVerbindung=lo\r\n[Verbrauch]\r\nMonatsbeginn=10\r\n"
        "[Kontingent]\r\nlo=0.01\r\n");
    std::filesystem::create_directories(Dir + "Config");
    std::ofstream(Totals(), std::ios::trunc)
        << "2026-11-09\tlo\t1\t1\n"
        << "2026-11-10\tlo\t1024\t0\n"
        << "2026-12-09\tlo\t1024\t0\n"
        << "2026-12-10\tlo\t0\t" << 3 * MiB << "\n"
        << "2026-12-17\tlo\t1536\t" << MiB << "\n"
        << "#@caught-up\t2026-12-17\tlo\t1024\t" << MiB << "\n";
  }
};

TEST_F(UsageTest, EachChartsTooltipAndDescriptionGiveItsDirectionsTotals) {
  StartWithTraffic();
  EXPECT_EQ(Form->QuiloTrend7.Hint(),
            "Traffic out  3 MB/s\nToday 6.0 MB\nThis month 6.0 MB\nSince start 6.0 MB");
  EXPECT_EQ(Form->QuiloTrend8.Hint(),
            "Traffic in  1 KB/s\nToday 3.0 KB\nThis month 3.0 KB\nSince start 3.0 KB");
  const std::string description = Form->QuiloTrend8.AccessibleDescription();
  EXPECT_EQ(description.substr(description.find(", Today")),
            ", Today 3.0 KB, This month 3.0 KB, Since start 3.0 KB")
      << description;
  EXPECT_EQ(description.rfind("Latest value 0, range 0 to 100, scale ", 0), 0u) << description;

  // Nothing chosen: the rate alone, and the description as it always was.
  Form->ComboBox1.SetText(NoNetworkText());
  Form->Timer1.Tick();
  EXPECT_EQ(Form->QuiloTrend7.Hint(), "Traffic out  3 MB/s");
  EXPECT_EQ(Form->QuiloTrend7.AccessibleDescription().find("Today"), std::string::npos);
}

// Totals of lo on the 14th and 15th of December before the start; the start's two ticks add
// 3 KiB in and 6 MiB out on the 17th.
TEST_F(UsageTest, TheBillingDayDecidesThePeriodAndTheAllowanceItsShare) {
  struct TCase {
    const char* Settings;
    const char* OutHint;
    const char* InTail;
  } const cases[] = {
      {"", "Today 6.0 MB\nThis month 7.0 MB\nSince start 6.0 MB",
       "Today 3.0 KB, This month 5.0 KB, Since start 3.0 KB"},
      {"[Verbrauch]\r\nMonatsbeginn=15\r\n", "Today 6.0 MB\nThis period 6.5 MB\nSince start 6.0 MB",
       "Today 3.0 KB, This period 4.0 KB, Since start 3.0 KB"},
      {"[Verbrauch]\r\nMonatsbeginn=29\r\n", "Today 6.0 MB\nThis month 7.0 MB\nSince start 6.0 MB",
       "Today 3.0 KB, This month 5.0 KB, Since start 3.0 KB"},
      // 6.5 MiB + 4 KiB of 0.01 GB: 68.2 %.
      {"[Verbrauch]\r\nMonatsbeginn=15\r\n[Kontingent]\r\nLO=0.01\r\n",
       "Today 6.0 MB\nThis period 6.5 MB\nSince start 6.0 MB\n"
       "Allowance: 68 % of 0.01 GB (10^9 bytes)",
       "Today 3.0 KB, This period 4.0 KB, Since start 3.0 KB, "
       "Allowance: 68 % of 0.01 GB (10^9 bytes)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Settings);
    std::filesystem::create_directories(Dir + "Config");
    std::ofstream(Totals(), std::ios::trunc) << "2026-12-14\tlo\t1024\t524288\n"
                                             << "2026-12-15\tlo\t1024\t524288\n"
                                             << "2026-12\tlo\t2048\t1048576\n";
    StartWithTraffic(c.Settings);
    EXPECT_EQ(Form->QuiloTrend7.Hint(), std::string("Traffic out  3 MB/s\n") + c.OutHint);
    const std::string description = Form->QuiloTrend8.AccessibleDescription();
    EXPECT_EQ(description.substr(description.find("Today")), c.InTail);
    Form.reset();
    std::filesystem::remove(Totals());
  }
}

// An allowance of 0.01 GB (10^7 bytes) on lo; each tick moves more, and each level warns
// once, on the desktop, also across a restart within the period.
TEST_F(UsageTest, EachLevelOfTheAllowanceWarnsOnceOnTheDesktop) {
  const std::string settings = "[Graph]\r\nVerbindung=lo\r\n[Kontingent]\r\nlo=0.01\r\n";
  Settings(settings);
  const std::uint64_t M = 1'000'000;
  Start({Row("lo", 0, 0, 1)}, {{Row("lo", 4 * M, 4'100'000, 1)},
                               {Row("lo", 4 * M, 5'100'000, 1)},
                               {Row("lo", 4 * M, 5'200'000, 1)},
                               {Row("lo", 4 * M, 7 * M, 1)}});
  const std::vector<std::string> expected = {
      "lo: 80 % of the allowance used / 8.1 MB of 0.01 GB since 1 December",
      "lo: 90 % of the allowance used / 9.1 MB of 0.01 GB since 1 December",
      "lo: 100 % of the allowance used / 11.0 MB of 0.01 GB since 1 December",
  };
  const std::ptrdiff_t after[] = {1, 2, 2, 3};
  for (std::size_t tick = 0; tick < std::size(after); ++tick) {
    Form->Timer2.Tick();
    EXPECT_EQ(Notices, std::vector<std::string>(expected.begin(), expected.begin() + after[tick]))
        << "tick " << tick;
  }
  Form->FormDestroy();
  Form.reset();
  Notices.clear();
  Start({Row("lo", 4 * M, 7 * M, 1)},
        {{Row("lo", 5 * M, 7 * M, 1)}, {Row("lo", 13'500'000, 7 * M, 1)}});
  Form->Timer2.Tick();
  EXPECT_EQ(Notices, std::vector<std::string>{}) << "the file remembers the levels";
  // The next month's period arms them all again: 8.5 MB in January.
  Now += 20 * 86400;
  Form->Timer2.Tick();
  EXPECT_EQ(Notices, std::vector<std::string>{
                         "lo: 80 % of the allowance used / 8.5 MB of 0.01 GB since 1 January"});
}

// A notification that no bus took does not count: the next tick notifies of the level again,
// and one that went out is not repeated.
TEST_F(UsageTest, ALevelWhoseNotificationWasDroppedWarnsAgain) {
  Settings("[Graph]\r\nVerbindung=lo\r\n[Kontingent]\r\nlo=0.01\r\n");
  const std::uint64_t M = 1'000'000;
  Start({Row("lo", 0, 0, 1)}, {{Row("lo", 4 * M, 4'100'000, 1)},
                               {Row("lo", 4 * M, 4'100'000, 1)},
                               {Row("lo", 4 * M, 4'100'000, 1)},
                               {Row("lo", 4 * M, 4'100'000, 1)}});
  const std::string eighty = "lo: 80 % of the allowance used / 8.1 MB of 0.01 GB since 1 December";
  Form->Timer2.Tick();
  ASSERT_EQ(Notices, std::vector<std::string>{eighty});
  ASSERT_EQ(Dropped.size(), 1u);
  Dropped[0]();  // no bus took it
  Form->Timer2.Tick();
  EXPECT_EQ(Notices, (std::vector<std::string>{eighty, eighty})) << "the next tick tries again";
  Form->Timer2.Tick();
  EXPECT_EQ(Notices.size(), 2u) << "one that went out is not repeated";
  // The level of a dropped notification is not kept for the next start either.
  Dropped[1]();
  Form->FormDestroy();
  Form.reset();
  Notices.clear();
  Dropped.clear();
  Start({Row("lo", 4 * M, 4'100'000, 1)}, {{Row("lo", 4 * M, 4'100'000, 1)}});
  EXPECT_EQ(Notices, std::vector<std::string>{eighty}) << "the start notifies again";
}

// The file holds the day at the close; the next start adds to it, and "since start" begins
// again.
TEST_F(UsageTest, TheTotalsAreWrittenAtCloseAndOnceAMinute) {
  StartWithTraffic();
  EXPECT_FALSE(std::filesystem::exists(Totals())) << "written once a minute, not each tick";
  EXPECT_EQ(Form->Usage()->Timer3.Interval(), 60'000);
  EXPECT_TRUE(Form->Usage()->Timer3.Enabled());
  Form->Usage()->Timer3.Tick();
  TUsageStore reread(Dir + "Config/");
  reread.Load(Now, Identity());
  EXPECT_EQ(reread.Totals().Day("lo", kDec17), (TUsage{3072, 6 * MiB}));
  EXPECT_EQ(reread.Totals().Day("eth0", kDec17), TUsage{}) << "no traffic, no line";

  Form->FormDestroy();
  Form.reset();
  Start({Row("lo", 100, 100)}, {{Row("lo", 100 + 1024, 100)}});
  Form->Timer2.Tick();
  Form->Timer1.Tick();
  EXPECT_EQ(Form->QuiloTrend8.Hint(),
            "Traffic in  1 KB/s\nToday 4.0 KB\nThis month 4.0 KB\nSince start 1.0 KB");
  Form->FormDestroy();
  reread.Load(Now, Identity());
  EXPECT_EQ(reread.Totals().Day("lo", kDec17), (TUsage{4096, 6 * MiB}));
}

// The counters go on while Zelmora is closed. The first run is killed right after its start,
// before any minute's write; the next start finds other counters and adds what they moved to
// today, under each interface's name now, but not to "since start".
TEST_F(UsageTest, AStartAddsWhatTheCountersMovedWhileClosed) {
  const TMIBIfArray before = {Row("lo", 50, 50, 1), Row("eth0", 1000, 500, 2)};
  struct TCase {
    const char* What;
    TMIBIfArray After;  // the table at the next start
    std::vector<std::pair<std::string, TUsage>> Today;
    bool Reboot = false;
  };
  const TCase cases[] = {
      {"moved while closed",
       {Row("lo", 50, 50, 1), Row("eth0", 11000, 5500, 2)},
       {{"lo", {}}, {"eth0", {10000, 5000}}}},
      {"renamed while closed: the index keeps its counters",
       {Row("lo", 50, 50, 1), Row("lan0", 4000, 800, 2)},
       {{"lan0", {3000, 300}}, {"eth0", {}}}},
      {"after a reboot: all since the boot, by name",
       {Row("lo", 7, 7, 1), Row("eth0", 300, 200, 3)},
       {{"lo", {7, 7}}, {"eth0", {300, 200}}},
       true},
      {"an interface without a reading adds nothing",
       {Row("lo", 50, 50, 1), Row("eth0", 1000, 500, 2), Row("tun0", 70, 80, 9)},
       {{"eth0", {}}, {"tun0", {}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(Dir + "Config");
    Boot("1ca0f967-209a-4e0d-8a21-3557db67376a");
    Start(before, {before});
    Form.reset();  // killed: no write at the end
    if (c.Reboot) Boot("0e7d6c5b-4a39-4821-9f0e-1d2c3b4a5968");
    Start(c.After, {c.After});
    for (const auto& [name, today] : c.Today) {
      EXPECT_EQ(Form->Usage()->Store().Totals().Day(name, kDec17), today) << name;
      EXPECT_EQ(Form->Usage()->Store().Totals().Month(name, MonthOf(kDec17)), today) << name;
      EXPECT_EQ(Form->Usage()->Store().Totals().SinceStart(name), TUsage{}) << name;
    }
    Form.reset();
    TUsageStore reread(Dir + "Config/");
    reread.Load(Now, Identity());
    for (const auto& [name, today] : c.Today) {
      EXPECT_EQ(reread.Totals().Day(name, kDec17), today) << name << ", written at the start";
    }
  }
}

// An interface that comes after the start catches up when it comes; "since start" stays what
// this run measured, and later ticks count as before.
TEST_F(UsageTest, AnInterfaceThatComesLaterCatchesUpWhenItComes) {
  Settings("[Graph]\r\nVerbindung=eth0\r\n");
  Start({Row("lo", 0, 0, 1), Row("eth0", 1000, 500, 2)},
        {{Row("lo", 0, 0, 1), Row("eth0", 2024, 500, 2)}});
  Form->Timer2.Tick();
  Form->FormDestroy();
  Form.reset();
  // eth0 is away at the next start, and back two ticks later with 4 KiB more in.
  Start({Row("lo", 0, 0, 1)}, {{Row("lo", 0, 0, 1)},
                               {Row("lo", 0, 0, 1), Row("eth0", 2024 + 4096, 500, 2)},
                               {Row("lo", 0, 0, 1), Row("eth0", 2024 + 4096 + 1024, 500, 2)}});
  Form->Timer2.Tick();
  EXPECT_EQ(Form->Usage()->Store().Totals().Day("eth0", kDec17), (TUsage{1024, 0}));
  Form->Timer2.Tick();
  EXPECT_EQ(Form->Usage()->Store().Totals().Day("eth0", kDec17), (TUsage{1024 + 4096, 0}));
  Form->Timer2.Tick();
  Form->Timer1.Tick();
  EXPECT_EQ(Form->QuiloTrend8.Hint(),
            "Traffic in  1 KB/s\nToday 6.0 KB\nThis month 6.0 KB\nSince start 1.0 KB");
}

// A clock 400 days ahead for two ticks, one of them the minute's write, and back before the
// close: every kept day is in the file afterwards, beside the line of the two ticks.
TEST_F(UsageTest, AClockThatJumpsAheadAndBackLosesNoDayOfTheFile) {
  Settings("[Graph]\r\nVerbindung=lo\r\n");
  TUsageTotals kept;
  const std::int64_t today = DayNumber(kDec17);
  for (std::int64_t day = today - (TUsageTotals::kKeptDays - 1); day <= today; ++day) {
    kept.Add("lo", DateOfDayNumber(day), 100, 200);
  }
  std::ofstream(Totals()) << kept.Format();
  Start({Row("lo", 0, 0)}, {{Row("lo", 1, 2)}, {Row("lo", 2, 4)}, {Row("lo", 3, 6)}});
  const std::time_t start = Now;
  Form->Timer2.Tick();
  Now = start + 400 * 86400;
  const TDate ahead = LocalDate(Now);
  Form->Timer2.Tick();
  Form->Usage()->Timer3.Tick();
  Now = start + 2;
  Form->Timer2.Tick();
  Form->FormDestroy();

  TUsageStore reread(Dir + "Config/");
  reread.Load(Now, Identity());
  std::vector<std::int64_t> lost;  // days before today
  for (std::int64_t day = today - (TUsageTotals::kKeptDays - 1); day < today; ++day) {
    if (reread.Totals().Day("lo", DateOfDayNumber(day)) != TUsage{100, 200}) {
      lost.push_back(today - day);
    }
  }
  EXPECT_EQ(lost, std::vector<std::int64_t>{});
  EXPECT_EQ(reread.Totals().Day("lo", kDec17), (TUsage{102, 204}));
  EXPECT_EQ(reread.Totals().Day("lo", ahead), (TUsage{1, 2}));
}

// A totals file that cannot be written brings no error box, every minute: the tooltip says
// so, and why.
TEST_F(UsageTest, TotalsThatCannotBeWrittenShowInTheTooltipNotInAnErrorBox) {
  StartWithTraffic();
  std::filesystem::create_directories(Totals());  // a folder where the file should be
  Form->Usage()->Timer3.Tick();
  Form->Timer1.Tick();
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  const std::string hint = Form->QuiloTrend7.Hint();
  EXPECT_NE(hint.find("\nSince start 6.0 MB\nTotals are not being saved: "), std::string::npos)
      << hint;
  EXPECT_NE(hint.find("Totals.txt"), std::string::npos) << hint;
  std::filesystem::remove(Totals());
  Form->Usage()->Timer3.Tick();
  Form->Timer1.Tick();
  EXPECT_EQ(Form->QuiloTrend7.Hint().find("not being saved"), std::string::npos);
}

// A damaged file does not stop the start: it is moved aside and counting starts afresh.
TEST_F(UsageTest, ADamagedFileIsMovedAsideAtStart) {
  Settings("");
  std::ofstream(Totals()) << "2026-12-17\tlo\tmany\t1\n";
  StartWithTraffic();
  EXPECT_TRUE(Shown.empty());
  ASSERT_FALSE(Form->Usage()->Store().MovedAside().empty());
  EXPECT_TRUE(std::filesystem::exists(Form->Usage()->Store().MovedAside()));
  EXPECT_NE(Form->QuiloTrend8.Hint().find("Today 3.0 KB"), std::string::npos);
}

// The view menu keeps its three styles where they were and gains the usage window after a
// separator.
TEST_F(UsageTest, TheViewMenuGainsAFourthEntryAfterASeparator) {
  struct TCase {
    TLanguage Language;
    const char* Captions[5];
  };
  const TCase cases[] = {{TLanguage::English, {"Line", "3D", "Bars", "-", "Usage"}},
                         {TLanguage::German, {"Linie", "3D", "Balken", "-", "Verbrauch"}}};
  for (const TCase& c : cases) {
    const TLanguageScope language(c.Language);
    Start();
    ASSERT_EQ(Form->PopupMenu1.Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Form->PopupMenu1.Items(i).Caption(), c.Captions[i]);
    EXPECT_EQ(&Form->PopupMenu1.Items(4), &Form->Usage1);
    EXPECT_FALSE(Form->Usage1.Checkable());
    EXPECT_TRUE(Form->Balken1.Checkable());
    Form.reset();
  }
}

// The usage window: the last 31 days of the chosen interface as bars on one scale, each day's
// figures in its bar's tooltip and in the description, the totals of this month and the last,
// kept where the user left it.
// With a billing day on the 10th and an allowance of 0.01 GB: the periods' lines, the share,
// the marks on the period's first day, and what of a day was caught up at a start.
TEST_F(UsageTest, TheUsageWindowShowsTheBillingPeriodsTheAllowanceAndWhatWasCaughtUp) {
  WriteBillingCase();
  Start({Row("lo", 0, 0)}, {{Row("lo", 512, 0)}});
  Form->Timer2.Tick();
  Form->Usage1.Click();
  TUsageForm* usage = Form->Usage()->Form();
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->Label5.Caption(), "This period: in 2.0 KB, out 4.0 MB");
  EXPECT_EQ(usage->Label6.Caption(), "Last period: in 2.0 KB, out 0 B");
  // 4 MiB + 2 KiB of 10^7 bytes: 41.96 %, rounded down.
  EXPECT_EQ(usage->Label7.Caption(), "Allowance: 41 % of 0.01 GB (10^9 bytes)");
  TDayChart& in = usage->DayChart2;
  EXPECT_EQ(in.HintAt(3 + 30 * 7, 40),
            "17 Dec 2026\nout 1.0 MB\nin 2.0 KB\ncaught up at a start: out 1.0 MB, in 1.0 KB");
  EXPECT_EQ(in.HintAt(3 + 23 * 7, 40), "10 Dec 2026\nout 3.0 MB\nin 0 B") << "nothing caught up";
  EXPECT_NE(in.AccessibleDescription().find("10 Dec (period start) 0 B"), std::string::npos)
      << in.AccessibleDescription();

  // Without an allowance the line is empty; billing day 1 gives calendar months again.
  Form->FormDestroy();
  Form.reset();
  Settings("[Graph]\r\nVerbindung=lo\r\n");
  Start({Row("lo", 512, 0)}, {{Row("lo", 512, 0)}});
  Form->Usage1.Click();
  usage = Form->Usage()->Form();
  EXPECT_EQ(usage->Label5.Caption().rfind("This month: ", 0), 0u) << usage->Label5.Caption();
  EXPECT_EQ(usage->Label6.Caption().rfind("Last month: ", 0), 0u) << usage->Label6.Caption();
  EXPECT_EQ(usage->Label7.Caption(), "");
}

// Every text of the usage window, of the charts' tooltips in the monitor window and of the
// allowance dialog in each language: the same window, the same figures, one language.
TEST_F(UsageTest, BothWindowsAndTheDialogSpeakTheUsersLanguage) {
  struct TCase {
    TLanguage Language;
    std::vector<std::string> Texts;  // in the order of the list below
  };
  const TCase cases[] = {
      {TLanguage::English,
       {"Usage lo",
        "Traffic out, last 31 days",
        "Traffic in, last 31 days",
        "This period: in 2.0 KB, out 4.0 MB",
        "Last period: in 2.0 KB, out 0 B",
        "Allowance: 41 % of 0.01 GB (10^9 bytes)",
        "17 Dec 2026\nout 1.0 MB\nin 2.0 KB\ncaught up at a start: out 1.0 MB, in 1.0 KB",
        "Bytes in per day, scale 3.0 MB: 17 Nov 0 B",
        "10 Dec (period start) 0 B",
        "Today 17 Dec, period start 10 Dec",
        "Traffic out per day",
        "Days",
        "Allowance...",
        "Traffic in  512 Byte/s\nToday 2.0 KB\nThis period 2.0 KB\nSince start 512 B\n"
        "Allowance: 41 % of 0.01 GB (10^9 bytes)",
        "Allowance lo",
        "&Allowance in GB (10^9 bytes):",
        "Allowance in GB",
        "&Billing day (1 to 28):",
        "Billing day",
        "The billing day is a day of the month from 1 to 28.",
        "The allowance is a number of GB, such as 50 or 7.5; empty or 0 for none."}},
      {TLanguage::German,
       {"Verbrauch lo",
        "Traffic out, letzte 31 Tage",
        "Traffic in, letzte 31 Tage",
        "Dieser Zeitraum: in 2.0 KB, out 4.0 MB",
        "Letzter Zeitraum: in 2.0 KB, out 0 B",
        "Kontingent: 41 % von 0.01 GB (10^9 Bytes)",
        "17. Dez 2026\nout 1.0 MB\nin 2.0 KB\nbeim Start nachgetragen: out 1.0 MB, in 1.0 KB",
        "Bytes in pro Tag, Skala 3.0 MB: 17. Nov 0 B",
        "10. Dez (Zeitraumbeginn) 0 B",
        "Heute 17. Dez, Zeitraumbeginn 10. Dez",
        "Traffic out pro Tag",
        "Tage",
        "Kontingent\x85",
        "Traffic in  512 Byte/s\nHeute 2.0 KB\nDieser Zeitraum 2.0 KB\nSeit Start 512 B\n"
        "Kontingent: 41 % von 0.01 GB (10^9 Bytes)",
        "Kontingent lo",
        "&Kontingent in GB (10^9 Bytes):",
        "Kontingent in GB",
        "&Abrechnungstag (1 bis 28):",
        "Abrechnungstag",
        "Der Abrechnungstag ist ein Tag des Monats von 1 bis 28.",
        "Das Kontingent ist eine Zahl von GB, etwa 50 oder 7.5; leer oder 0 f\xFCr keines."}},
  };
  for (const TCase& c : cases) {
    const TLanguageScope language(c.Language);
    WriteBillingCase();
    Start({Row("lo", 0, 0)}, {{Row("lo", 512, 0)}});
    Form->Timer2.Tick();
    Form->Timer1.Tick();
    Form->Usage1.Click();
    TUsageForm& usage = *Form->Usage()->Form();
    std::vector<std::string> dialog;
    Answer = [&](std::vector<TInputField>& fields, const TInputValidator& validate) {
      for (const TInputField& field : fields) {
        dialog.push_back(field.Label);
        dialog.push_back(field.AccessibleName);
      }
      dialog.push_back(validate({"", "29"}));
      dialog.push_back(validate({"lots", "1"}));
      return false;
    };
    Asked.clear();
    usage.Allowance1.Click();
    const std::string description = usage.DayChart2.AccessibleDescription();
    const std::string& expectedStart = c.Texts[7];
    const std::string& expectedMark = c.Texts[8];
    std::vector<std::string> texts = {
        usage.Caption(),
        usage.Label1.Caption(),
        usage.Label3.Caption(),
        usage.Label5.Caption(),
        usage.Label6.Caption(),
        usage.Label7.Caption(),
        usage.DayChart2.HintAt(3 + 30 * 7, 40),
        description.substr(0, expectedStart.size()),
        description.find(expectedMark) != std::string::npos ? expectedMark : description,
        usage.DayStrip1.AccessibleDescription(),
        usage.DayChart1.AccessibleName(),
        usage.DayStrip1.AccessibleName(),
        usage.Allowance1.Caption(),
        Form->QuiloTrend8.Hint(),
        Asked.empty() ? "" : Asked[0]};
    texts.insert(texts.end(), dialog.begin(), dialog.end());
    EXPECT_EQ(texts, c.Texts);
    Form.reset();
  }
}

// The usage window's lines keep within its width in both languages, in the desktop faces of
// GNOME, KDE and a bare Debian at the designed 11 pixels, with the widest figures a month
// gives in practice (three digits and a decimal of GB each way, an allowance used to
// 100 %).
TEST_F(UsageTest, TheUsageWindowsLinesFitItsWidthInTheDesktopFaces) {
  ForEachFaceAndLanguage([&](const char*) {
    TUsageForm usage;
    usage.Show();
    const std::string widest = "999.9 GB";
    const std::vector<std::string> lines = {
        Tr("UsageWindow", "Traffic out, last 31 days"),
        Tr("UsageWindow", "Traffic in, last 31 days"),
        Substitute(Tr("UsageWindow", "%1: in %2, out %3"),
                   {Tr("UsageWindow", "This period"), widest, widest}),
        Substitute(Tr("UsageWindow", "%1: in %2, out %3"),
                   {Tr("UsageWindow", "Last period"), widest, widest}),
        AllowanceLine(7'500'000'000, 7'500'000'000)};
    for (const std::string& line : lines) {
      usage.Label7.SetCaption(line);
      QWidget& label = *usage.Label7.Widget().Widget;
      EXPECT_EQ(label.font().pixelSize(), 11);
      EXPECT_LE(label.fontMetrics().horizontalAdvance(FromAnsi(line)), TDayChart::kWidth)
          << line << " in " << QFontInfo(label.font()).family().toStdString();
    }
    usage.Hide();
  });
}

TEST_F(UsageTest, KontingentSetsTheAllowanceAndTheBillingDayInTheSettings) {
  struct TCase {
    const char* What;
    const char* Before;  // [Kontingent] and [Verbrauch] lines of the settings
    const char* Allowance;
    const char* Day;
    bool Ok;
    const char* Shown[2];  // what the dialog showed first
    const char* After;     // the settings' lines after the dialog
    const char* Share;     // the usage window's allowance line
  } const cases[] = {
      {"set with a decimal comma, and a billing day",
       "",
       "7,5",
       "15",
       true,
       {"", "1"},
       "[Kontingent]\r\nlo=7.5\r\n[Verbrauch]\r\nMonatsbeginn=15\r\n",
       "Allowance: 0 % of 7.5 GB (10^9 bytes)"},
      {"cancelled: nothing changes",
       "[Kontingent]\r\nLO=50\r\n",
       "1",
       "2",
       false,
       {"50", "1"},
       "[Kontingent]\r\nLO=50\r\n",
       "Allowance: 0 % of 50 GB (10^9 bytes)"},
      {"emptied: none, in the key's own spelling; the day unchanged is not written",
       "[Kontingent]\r\nLO=50\r\n[Verbrauch]\r\nMonatsbeginn=3\r\n",
       "",
       "3",
       true,
       {"50", "3"},
       "[Kontingent]\r\nLO=\r\n[Verbrauch]\r\nMonatsbeginn=3\r\n",
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string graph = "[Graph]\r\nVerbindung=lo\r\n";
    Settings(graph + c.Before);
    Start({Row("lo", 0, 0)}, {{Row("lo", 0, 0)}});
    Form->Usage1.Click();
    TUsageForm* usage = Form->Usage()->Form();
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->Allowance1.Caption(), "Allowance...");
    std::vector<std::string> shown;
    Answer = [&](std::vector<TInputField>& fields, const TInputValidator&) {
      for (const TInputField& field : fields) shown.push_back(field.Value);
      fields.at(0).Value = c.Allowance;
      fields.at(1).Value = c.Day;
      return c.Ok;
    };
    Asked.clear();
    usage->Allowance1.Click();
    EXPECT_EQ(Asked, std::vector<std::string>{"Allowance lo"});
    EXPECT_EQ(shown, (std::vector<std::string>{c.Shown[0], c.Shown[1]}));
    EXPECT_EQ(test::Slurp(ConfigPath()).substr(graph.size()), c.After);
    EXPECT_EQ(usage->Label7.Caption(), c.Share);
    Form.reset();
  }
}

TEST_F(UsageTest, TheUsageWindowsMenuOpensFromTheKeyboardOnEitherChart) {
  Settings("[Graph]\r\nVerbindung=lo\r\n");
  Start({Row("lo", 0, 0)}, {{Row("lo", 0, 0)}});
  Form->Usage1.Click();
  TUsageForm* usage = Form->Usage()->Form();
  for (TDayChart* chart : {&usage->DayChart1, &usage->DayChart2}) {
    QWidget* widget = chart->Widget().Widget;
    for (const bool menuKey : {false, true}) {
      SCOPED_TRACE(menuKey ? "the menu key" : "Shift+F10");
      if (menuKey) {
        // The menu key reaches a widget as the context menu request Qt makes of it.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  widget->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(widget, &request);
      } else {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
        QApplication::sendEvent(widget, &press);
      }
      EXPECT_TRUE(usage->PopupMenu1.IsOpen()) << chart->AccessibleName();
      EXPECT_EQ(usage->PopupMenu1.Highlighted(), "Allowance...");
      usage->PopupMenu1.Close();
    }
  }
}

TEST_F(UsageTest, TheAllowanceDialogRefusesWhatIsNoAllowanceOrBillingDay) {
  Settings("[Graph]\r\nVerbindung=lo\r\n");
  Start({Row("lo", 0, 0)}, {{Row("lo", 0, 0)}});
  Form->Usage1.Click();
  struct TCase {
    const char* Allowance;
    const char* Day;
    bool Taken;
  } const cases[] = {
      {"50", "1", true},   {" 7,5 ", "28", true}, {"", "15", true},     {"0", "1", true},
      {"abc", "1", false}, {"-5", "1", false},    {"5 GB", "1", false}, {"50", "0", false},
      {"50", "29", false}, {"50", "", false},     {"50", "x", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Allowance << " / " << c.Day);
    std::string message = "<not asked>";
    Answer = [&](std::vector<TInputField>&, const TInputValidator& validate) {
      message = validate({c.Allowance, c.Day});
      return false;
    };
    Form->Usage()->Form()->Allowance1.Click();
    EXPECT_EQ(message.empty(), c.Taken) << message;
  }
}

TEST_F(UsageTest, AnAllowanceThatCannotBeWrittenShowsTheSettingsError) {
  Settings("[Graph]\r\nVerbindung=lo\r\n");
  Start({Row("lo", 0, 0)}, {{Row("lo", 0, 0)}});
  Form->Usage1.Click();
  BreakSettingsFolder();
  Answer = [](std::vector<TInputField>& fields, const TInputValidator&) {
    fields.at(0).Value = "50";
    return true;
  };
  Form->Usage()->Form()->Allowance1.Click();  // as the menu runs it: through the error box
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(ErrorBoxText(Shown[0]), "Cannot write to " + ConfigPath() + ".");
  EXPECT_EQ(Form->Usage()->Form()->Label7.Caption(), "") << "nothing set that the file lacks";
}

TEST_F(UsageTest, TheUsageWindowShowsTheLast31DaysOfTheChosenInterface) {
  Settings("[Graph]\r\nVerbindung=lo\r\n");
  std::filesystem::create_directories(Dir + "Config");
  std::ofstream(Totals()) << "2026-11-16\tlo\t99\t99\n"  // 32 days back: not shown
                          << "2026-11-17\tlo\t2048\t0\n"
                          << "2026-12-16\tlo\t0\t" << 4 * MiB << "\n"
                          << "2026-12-16\teth0\t5\t5\n"
                          << "2026-11\tlo\t" << 3 * MiB << "\t1536\n"
                          << "2026-12\tlo\t0\t" << 4 * MiB << "\n"
                          << "2026-12\teth0\t5\t5\n";
  Start({Row("lo", 0, 0), Row("eth0", 0, 0)}, {{Row("lo", 512, 0), Row("eth0", 0, 0)}});
  Form->Timer2.Tick();
  EXPECT_EQ(Form->Usage()->Form(), nullptr) << "made when first asked for";
  Form->Usage1.Click();
  TUsageForm* usage = Form->Usage()->Form();
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(usage->Showing());
  EXPECT_EQ(usage->Caption(), "Usage lo");
  // Beside the monitor window, which is centred on the 1024-pixel display. (The offscreen
  // platform reports a shown window 2 pixels up and left, for a frame of its own.)
  EXPECT_NEAR(usage->Left(), Form->Left() + Form->Width(), 2);
  EXPECT_NEAR(usage->Top(), Form->Top(), 2);

  TDayChart& out = usage->DayChart1;
  TDayChart& in = usage->DayChart2;
  EXPECT_EQ(out.Style(), TTrendStyle::tsBar);
  EXPECT_EQ(out.Divisions(), 31);
  EXPECT_EQ(out.Width(), 6 + 31 * 7);
  // 4 MiB out on the 16th is the largest day: full height; 2 KiB in on 17 Nov a sliver.
  EXPECT_EQ(out.Values()[29], TDayChart::kTop);
  EXPECT_EQ(in.Values()[0], 0) << "2 KiB of 4 MiB rounds to 0 thousandths";
  EXPECT_EQ(in.Values()[30], 0);
  EXPECT_EQ(usage->Label2.Caption(), "4.0 MB");
  EXPECT_EQ(out.HintAt(3 + 29 * 7 + 3, 40), "16 Dec 2026\nout 4.0 MB\nin 0 B");
  EXPECT_EQ(in.HintAt(3, 40), "17 Nov 2026\nout 0 B\nin 2.0 KB");
  EXPECT_EQ(in.HintAt(3 + 30 * 7, 40), "17 Dec 2026\nout 0 B\nin 512 B");
  EXPECT_EQ(in.HintAt(1, 40), "") << "the margin is no day";
  const std::string description = in.AccessibleDescription();
  EXPECT_EQ(description.rfind("Bytes in per day, scale 4.0 MB: 17 Nov 2.0 KB, 18 Nov 0 B, ", 0), 0u)
      << description;
  const std::string last = "16 Dec 0 B, 17 Dec (today) 512 B";
  EXPECT_EQ(description.substr(description.size() - last.size()), last) << description;
  EXPECT_EQ(usage->Label5.Caption(), "This month: in 512 B, out 4.0 MB");
  EXPECT_EQ(usage->Label6.Caption(), "Last month: in 3.0 MB, out 1.5 KB");

  // It follows the interface chosen in the main window.
  Form->ComboBox1.UserPicked(1);
  EXPECT_EQ(usage->Caption(), "Usage eth0");
  EXPECT_EQ(usage->Label2.Caption(), "5 B");

  // Escape closes it; its place is kept, and it opens there again.
  usage->WindowMoved(40, 60);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(usage->Widget().Widget, &escape);
  EXPECT_FALSE(usage->Showing());
  EXPECT_EQ(Stored("Verbrauch", "VLinks"), "40");
  EXPECT_EQ(Stored("Verbrauch", "VOben"), "60");
  Settings("[Verbrauch]\r\nVLinks=70\r\nVOben=90\r\n");
  Form->Usage1.Click();
  EXPECT_NEAR(usage->Left(), 70, 2);
  EXPECT_NEAR(usage->Top(), 90, 2);
  // Open at the end: its place is written with the main window's.
  usage->WindowMoved(80, 100);
  Form->FormDestroy();
  EXPECT_EQ(Stored("Verbrauch", "VLinks"), "80");
  EXPECT_EQ(Stored("Verbrauch", "VOben"), "100");
}

// The strip under the day charts numbers the bars of the 1st and of every seventh day after
// it, but never a 29th that the next 1st follows within two days: any two numbers stand at
// least three bars apart and never overlap, and none leaves the strip.
TEST(DayStripTest, NumbersTheFirstAndEverySeventhDayWithoutOverlap) {
  struct TCase {
    const char* What;
    TDate Today;
    std::vector<std::pair<int, std::string>> Numbers;  // bar (0 the oldest), text
  };
  const TCase cases[] = {
      {"mid-month: no 29 Nov, the 1st follows it within two days",
       {2026, 12, 17},
       {{5, "22"}, {14, "1"}, {21, "8"}, {28, "15"}}},
      {"today the 1st, after a 30-day month: no 29 Nov",
       {2026, 12, 1},
       {{0, "1"}, {7, "8"}, {14, "15"}, {21, "22"}, {30, "1"}}},
      {"today the 31st: the oldest bar a 1st, at the strip's left edge",
       {2026, 8, 31},
       {{0, "1"}, {7, "8"}, {14, "15"}, {21, "22"}, {28, "29"}}},
      {"a 28-day February", {2027, 3, 5}, {{5, "8"}, {12, "15"}, {19, "22"}, {26, "1"}}},
      {"29 Feb of a leap year: the 1st follows the next day",
       {2028, 3, 10},
       {{6, "15"}, {13, "22"}, {21, "1"}, {28, "8"}}},
      {"across a year end: 29 Dec, three days before 1 Jan",
       {2027, 1, 10},
       {{4, "15"}, {11, "22"}, {18, "29"}, {21, "1"}, {28, "8"}}},
  };
  TUsageForm form;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    form.ShowUsage(TUsageTotals{}, "", c.Today);
    std::vector<std::pair<int, std::string>> numbers;
    int right = 0;  // of the number before
    for (const TDayStrip::TNumber& number : form.DayStrip1.Numbers()) {
      numbers.emplace_back(number.Bar, number.Text);
      EXPECT_GE(number.Left, right) << number.Text << " overlaps the number before it";
      EXPECT_GT(number.Right, number.Left) << number.Text;
      right = number.Right;
    }
    EXPECT_EQ(numbers, c.Numbers);
    EXPECT_LE(right, form.DayStrip1.Width()) << "the last number leaves the strip";
  }
}

// Every day of four years, a leap year among them, as today: the numbers' rule leaves no two
// numbers overlapping in the window's own font, whatever the day.
TEST(DayStripTest, NoTodayMakesTwoNumbersOverlap) {
  TUsageForm form;
  const std::int64_t first = DayNumber({2026, 1, 1});
  for (std::int64_t day = first; day < first + 4 * 366; ++day) {
    const TDate today = DateOfDayNumber(day);
    form.ShowUsage(TUsageTotals{}, "", today);
    const std::vector<TDayStrip::TNumber> numbers = form.DayStrip1.Numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int before = i == 0 ? 0 : numbers[i - 1].Right;
      ASSERT_GE(numbers[i].Left, before)
          << today.Year << "-" << today.Month << "-" << today.Day << ": " << numbers[i].Text;
    }
    ASSERT_FALSE(numbers.empty());
    ASSERT_LE(numbers.back().Right, form.DayStrip1.Width());
  }
}

// Today's bar and that of the period's first day (for now the month's 1st) are marked: on
// the strip for the eye (a triangle under today's bar at the top, a line under the period's
// first bar at the bottom, the numbers between), and in the words of the charts'
// descriptions and of the strip's tooltip and description.
TEST(DayStripTest, MarksTodayAndThePeriodStart) {
  struct TCase {
    const char* What;
    TDate Today;
    int StartBar;            // the bar of the period's first day
    const char* StartText;   // the charts' descriptions: the period's first day
    const char* TodayText;   // and today
    const char* StripWords;  // the strip's description
  };
  const TCase cases[] = {
      {"mid-month",
       {2026, 12, 17},
       14,
       ", 1 Dec (period start) 0 B, ",
       ", 17 Dec (today) 0 B",
       "Today 17 Dec, period start 1 Dec"},
      {"today the 1st",
       {2026, 12, 1},
       30,
       ", 1 Dec (today, period start) 0 B",
       ", 1 Dec (today, period start) 0 B",
       "Today 1 Dec, period start 1 Dec"},
      {"today the 31st",
       {2026, 8, 31},
       0,
       ": 1 Aug (period start) 0 B, ",
       ", 31 Aug (today) 0 B",
       "Today 31 Aug, period start 1 Aug"},
  };
  TUsageForm form;
  TDayStrip& strip = form.DayStrip1;
  ASSERT_EQ(strip.Width(), TDayChart::kWidth);
  ASSERT_EQ(strip.Left(), form.DayChart2.Left());
  ASSERT_EQ(strip.Top(), form.DayChart2.Top() + form.DayChart2.Height()) << "right under it";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    form.ShowUsage(TUsageTotals{}, "", c.Today);
    strip.PaintHandler();
    const TColor background = ColorToRGB(clWindow);
    const auto ink = [&](int x, int y) { return strip.Canvas().Pixel(x, y) != background; };
    const auto barOf = [](int x) { return x < 3 ? -1 : (x - 3) / 7; };
    for (int x = 0; x < strip.Width(); ++x) {
      // A triangle at the top: row r holds the 2r + 1 columns about today's bar's middle.
      const int fromMiddle = std::abs(x - (3 + 30 * 7 + 3));
      for (int y = 0; y < TDayStrip::kMarkHeight; ++y) {
        EXPECT_EQ(ink(x, y), fromMiddle <= y) << "mark row, (" << x << ", " << y << ")";
      }
      for (int y = TDayStrip::kHeight - TDayStrip::kUnderlineHeight; y < TDayStrip::kHeight; ++y) {
        EXPECT_EQ(ink(x, y), barOf(x) == c.StartBar) << "underline row, (" << x << ", " << y << ")";
      }
    }
    // The numbers between: ink only where a number stands, and some in every one of them.
    const std::vector<TDayStrip::TNumber> numbers = strip.Numbers();
    for (int x = 0; x < strip.Width(); ++x) {
      bool inked = false;
      for (int y = TDayStrip::kMarkHeight; y < TDayStrip::kMarkHeight + TDayStrip::kTextHeight;
           ++y) {
        inked = inked || ink(x, y);
      }
      bool inNumber = false;
      for (const TDayStrip::TNumber& number : numbers) {
        inNumber = inNumber || (x >= number.Left && x < number.Right);
      }
      EXPECT_TRUE(!inked || inNumber) << "ink in column " << x;
    }
    for (const TDayStrip::TNumber& number : numbers) {
      bool inked = false;
      for (int x = number.Left; x < number.Right; ++x) {
        for (int y = TDayStrip::kMarkHeight; y < TDayStrip::kMarkHeight + TDayStrip::kTextHeight;
             ++y) {
          inked = inked || ink(x, y);
        }
      }
      EXPECT_TRUE(inked) << number.Text << " under bar " << number.Bar;
    }

    // In words: both charts' descriptions, the strip's, and its tooltip over the marked bars.
    for (const TDayChart* chart : {&form.DayChart1, &form.DayChart2}) {
      const std::string description = chart->AccessibleDescription();
      EXPECT_NE(description.find(c.StartText), std::string::npos) << description;
      const std::string today = c.TodayText;
      EXPECT_EQ(description.substr(description.size() - today.size()), today) << description;
      // One day of each: no other day's text carries a mark.
      EXPECT_EQ(description.find("(today"), description.rfind("(today")) << description;
      EXPECT_EQ(description.find("period start)"), description.rfind("period start)"))
          << description;
    }
    EXPECT_EQ(strip.AccessibleDescription(), c.StripWords);
    const std::string startHint = strip.HintAt(3 + c.StartBar * 7 + 3, 10);
    EXPECT_NE(startHint.find("period start)"), std::string::npos) << startHint;
    EXPECT_NE(strip.HintAt(3 + 30 * 7 + 3, 10).find("(today"), std::string::npos);
    EXPECT_EQ(strip.HintAt(3 + 29 * 7 + 3, 10).find('('), std::string::npos)
        << "yesterday is no period start in any case";
  }

  // A period that began before the strip's first day has no mark, in pixels or in words.
  strip.SetDays({{2026, 12, 16}, {2026, 12, 17}}, {2026, 11, 1});
  strip.PaintHandler();
  for (int x = 0; x < strip.Width(); ++x) {
    EXPECT_EQ(strip.Canvas().Pixel(x, TDayStrip::kHeight - 1), ColorToRGB(clWindow)) << x;
  }
  EXPECT_EQ(strip.AccessibleDescription(), "Today 17 Dec");
}

// The usage window shows the program's icon, as the monitor window does.
TEST(UsageWindowTest, ShowsTheProgramsIcon) {
  TUsageForm form;
  const QImage icon = form.Widget().Widget->windowIcon().pixmap(32, 32).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  TBitmap expected;
  DrawIcon(expected);
  int wrong = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QColor color = icon.pixelColor(x, y);
      const TColor pixel = static_cast<TColor>(color.red()) |
                           static_cast<TColor>(color.green()) << 8 |
                           static_cast<TColor>(color.blue()) << 16;
      if (pixel != expected.Canvas().Pixel(x, y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zelmora
