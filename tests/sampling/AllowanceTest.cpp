// Zelmora - network traffic monitor. Tests of allowances: their keys and values in the
// settings, the share used, and the warnings at 80, 90 and 100 %.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "LanguageScope.h"
#include "platform/IniFiles.h"
#include "sampling/Allowance.h"

namespace zelmora {
namespace {

constexpr std::uint64_t kGB = kGigabyte;

TEST(AllowanceTest, KeysEscapeWhatTheSettingsFileWouldReadOtherwise) {
  struct TCase {
    const char* Name;
    const char* Key;
  } const cases[] = {
      {"wlp2s0", "wlp2s0"},
      {"a%b", "a%25b"},
      {"a=b=", "a%3Db%3D"},
      {";x;", "%3Bx;"},  // a ";" only at the start makes a comment
      {"[x[", "%5Bx["},  // a "[" only at the start makes a heading
      {"%3D", "%253D"},  // an escape's own text survives the way back
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AllowanceKey(c.Name), c.Key);
    EXPECT_EQ(AllowanceName(c.Key), c.Name);
  }
  // Hexadecimal digits of either case decode; other % texts stand as they are.
  EXPECT_EQ(AllowanceName("a%3db%5b"), "a=b[");
  EXPECT_EQ(AllowanceName("50%-x%4"), "50%-x%4");
}

TEST(AllowanceTest, ValuesAreGigabytesOfTenToTheNinthWithAPointOrAComma) {
  struct TCase {
    const char* Text;
    std::optional<std::uint64_t> Bytes;
    const char* Written;  // what the file keeps; "" when nothing reads
  } const cases[] = {
      {"50", 50 * kGB, "50"},
      {"7.5", 7'500'000'000, "7.5"},
      {" 7,5 ", 7'500'000'000, "7.5"},
      {"0.05", 50'000'000, "0.05"},
      {"050.250", 50'250'000'000, "50.25"},
      {".5", kGB / 2, "0.5"},
      {"5.", 5 * kGB, "5"},
      {"1000000000", 1'000'000'000 * kGB, "1000000000"},
      {"0", std::nullopt, ""},
      {"0.0000000001", std::nullopt, ""},  // below one byte
      {"", std::nullopt, ""},
      {"-5", std::nullopt, ""},
      {"+5", std::nullopt, ""},
      {"1e3", std::nullopt, ""},
      {"inf", std::nullopt, ""},
      {"nan", std::nullopt, ""},
      {"1.2.3", std::nullopt, ""},
      {"5 GB", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"1000000001", std::nullopt, ""},  // above an exabyte
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseAllowance(c.Text), c.Bytes);
    if (c.Bytes) {
      EXPECT_EQ(AllowanceText(*c.Bytes), c.Written);
    }
  }
}

TEST(AllowanceTest, TheShareRoundsDownAndTheLevelsAre80And90And100) {
  struct TCase {
    std::uint64_t Used;
    std::uint64_t Allowance;
    std::uint64_t Percent;
    int Level;
  } const cases[] = {
      {0, 50 * kGB, 0, 0},
      {31'999'999'999, 40 * kGB, 79, 0},
      {32 * kGB, 40 * kGB, 80, 80},
      {36 * kGB - 1, 40 * kGB, 89, 80},
      {36 * kGB, 40 * kGB, 90, 90},
      {40 * kGB - 1, 40 * kGB, 99, 90},
      {40 * kGB, 40 * kGB, 100, 100},
      {52 * kGB, 40 * kGB, 130, 100},
      {UINT64_MAX, 1, UINT64_MAX, 100},  // no overflow on the way
      {5, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Used << " of " << c.Allowance);
    EXPECT_EQ(AllowancePercent(c.Used, c.Allowance), c.Percent);
    EXPECT_EQ(AllowanceLevel(c.Used, c.Allowance), c.Level);
  }
  EXPECT_EQ(AllowanceLine(31'500'000'000, 50 * kGB), "Allowance: 63 % of 50 GB (10^9 bytes)");
  EXPECT_EQ(AllowanceLine(1, 7'500'000'000), "Allowance: 0 % of 7.5 GB (10^9 bytes)");
}

TEST(AllowanceTest, TheSettingsGiveOneAllowancePerNameWithoutRegardToLetterCase) {
  test::TTempFolder folder;
  const std::string path = folder.Path() + "/Config.ini";
  test::Put(path,
            "[Graph]\nwlan0=9\n[Kontingent]\nWLAN0=50\nwlan0=70\neth%3D1=7,5\nlo=0\nbad=x\n"
            "%3Bc=1\n\xC4th0=2\n[Verbrauch]\nMonatsbeginn=15\n");
  const TIniFile ini(path);
  const TAllowances allowances = TAllowances::Read(ini);
  EXPECT_EQ(allowances.Of("wlan0"), 50 * kGB) << "the first key of a name, in any case";
  EXPECT_EQ(allowances.Of("Wlan0"), 50 * kGB);
  EXPECT_EQ(allowances.Of("eth=1"), 7'500'000'000u);
  EXPECT_EQ(allowances.Of(";c"), kGB);
  EXPECT_EQ(allowances.Of("\xE4TH0"), 2 * kGB) << "Windows-1252 letters fold too";
  EXPECT_EQ(allowances.Of("lo"), std::nullopt);
  EXPECT_EQ(allowances.Of("bad"), std::nullopt);
  EXPECT_EQ(allowances.Of("eth0"), std::nullopt);
  EXPECT_EQ(ReadBillingDay(ini), 15);
  EXPECT_TRUE(TAllowances::Read(TIniFile(folder.Path() + "/none.ini")).Empty());

  struct TCase {
    const char* Value;
    int Day;
  } const days[] = {{"1", 1}, {"28", 28}, {"29", 1}, {"0", 1}, {"-3", 1}, {"x", 1}, {"", 1}};
  for (const TCase& c : days) {
    SCOPED_TRACE(c.Value);
    test::Put(path, std::string("[Verbrauch]\nMonatsbeginn=") + c.Value + "\n");
    EXPECT_EQ(ReadBillingDay(ini), c.Day);
  }
}

// Days of use against an allowance of 10 GB with the billing day on the 5th; each step adds
// bytes on a date (or changes the allowance) and says which level, if any, warns.
TEST(AllowanceTest, EachLevelWarnsOncePerPeriodAndARestartDoesNotRepeatIt) {
  struct TStep {
    const char* What;
    TDate Date;
    std::uint64_t Bytes;      // added on Date, half in, half out
    std::uint64_t Allowance;  // in GB; 0 removes it
    int Notice;               // the level that warns; 0 for none
  } const steps[] = {
      {"below 80 %", {2026, 12, 5}, 7 * kGB, 10, 0},
      {"80 % reached", {2026, 12, 6}, 1 * kGB, 10, 80},
      {"still 80 %", {2026, 12, 6}, kGB / 2, 10, 0},
      {"90 and 100 % at once: one notice, the highest", {2026, 12, 7}, 2 * kGB, 10, 100},
      {"above 100 %", {2026, 12, 8}, 5 * kGB, 10, 0},
      {"raised to 20 GB: 15.5 GB is 77 %, all levels armed again", {2026, 12, 8}, 0, 20, 0},
      {"80 % of 20 GB", {2026, 12, 9}, kGB / 2, 20, 80},
      {"allowance removed", {2026, 12, 10}, 10 * kGB, 0, 0},
      {"set again at 20 GB: 100 % was not warned of", {2026, 12, 10}, 0, 20, 100},
      {"a new period re-arms", {2027, 1, 5}, 16 * kGB, 20, 80},
      {"a clock set back into the last period warns of nothing new", {2027, 1, 4}, 0, 20, 0},
  };
  TUsageTotals totals;
  TAllowances allowances;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    totals.Add("wlp2s0", step.Date, step.Bytes / 2, step.Bytes - step.Bytes / 2);
    allowances.Set("WLP2S0",
                   step.Allowance == 0 ? std::nullopt : std::optional(step.Allowance * kGB));
    const auto notice = CheckAllowance(totals, allowances, "wlp2s0", step.Date, 5);
    EXPECT_EQ(notice ? notice->Level : 0, step.Notice);
    // A start that reads the file again warns of nothing more.
    const auto back = TUsageTotals::Parse(totals.Format());
    ASSERT_TRUE(back.has_value());
    TUsageTotals restarted = *back;
    EXPECT_FALSE(CheckAllowance(restarted, allowances, "wlp2s0", step.Date, 5).has_value());
  }
  EXPECT_FALSE(CheckAllowance(totals, allowances, "eth0", {2027, 1, 5}, 5).has_value())
      << "no allowance, no notice";
}

// An allowance of 10 GB on lo while the billing day changes, or the clock goes back past the
// start of the period warned of; each step adds bytes on a date and says which level warns.
TEST(AllowanceTest, AMovedBillingDayWarnsAndAClockSetBackDoesNot) {
  struct TStep {
    const char* What;
    TDate Date;
    std::uint64_t Bytes;  // added on Date, all in
    int BillingDay;
    int Notice;  // the level that warns; 0 for none
  } const steps[] = {
      {"9 GB in the period from 15 November", {2026, 11, 20}, 9 * kGB, 15, 90},
      {"8 GB in the one from 15 December", {2026, 12, 16}, 8 * kGB, 15, 80},
      {"the clock set back into November's period: nothing", {2026, 12, 10}, 0, 15, 0},
      {"back on the 16th, 80 % is not warned of again", {2026, 12, 16}, 0, 15, 0},
      {"the billing day moved to the 1st: 9 GB since 1 December", {2026, 12, 20}, 1 * kGB, 1, 90},
  };
  TUsageTotals totals;
  TAllowances allowances;
  allowances.Set("lo", 10 * kGB);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    totals.Add("lo", step.Date, step.Bytes, 0);
    const auto notice = CheckAllowance(totals, allowances, "lo", step.Date, step.BillingDay);
    EXPECT_EQ(notice ? notice->Level : 0, step.Notice);
  }
}

TEST(AllowanceTest, TheNoticeNamesTheInterfaceTheShareAndThePeriod) {
  const TAllowanceNotice notice{"wl\xE4n0", 80, 40'049'999'999, 50 * kGB, {2026, 12, 1}};
  EXPECT_EQ(NoticeSummary(notice), "wl\xC3\xA4n0: 80 % of the allowance used") << "UTF-8";
  EXPECT_EQ(NoticeBody(notice), "40.0 GB of 50 GB since 1 December");
  EXPECT_EQ(NoticeBody({"lo", 100, 50'000'000, 50'000'000, {2027, 2, 28}}),
            "50.0 MB of 0.05 GB since 28 February");
  {
    // In German, the name and the month's umlaut in UTF-8 too; the share line in
    // Windows-1252, for the windows.
    const test::TLanguageScope german(TLanguage::German);
    EXPECT_EQ(NoticeSummary(notice), "wl\xC3\xA4n0: 80 % des Kontingents verbraucht");
    EXPECT_EQ(NoticeBody({"lo", 90, 45'000'000, 50'000'000, {2027, 3, 15}}),
              "45.0 MB von 0.05 GB seit 15. M\xC3\xA4rz");
    EXPECT_EQ(AllowanceLine(31'500'000'000, 50 * kGB), "Kontingent: 63 % von 50 GB (10^9 Bytes)");
  }
  struct TCase {
    std::uint64_t Bytes;
    const char* Text;
  } const amounts[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {40'599'999, "40.5 MB"},
      {999'999'999, "999.9 MB"},
      {40'000'000'000, "40.0 GB"},
      {1'234'000'000'000'000, "1234.0 TB"},
      {UINT64_MAX, "18446744.0 TB"},
  };
  for (const TCase& c : amounts) EXPECT_EQ(DecimalAmount(c.Bytes), c.Text) << c.Bytes;
}

}  // namespace
}  // namespace zelmora
