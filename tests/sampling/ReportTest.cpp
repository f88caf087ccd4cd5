// Zelmora - network traffic monitor. Tests of the usage reports of the command line: their
// figures in each format, the spans they cover, the escaping of names, and what a report of a
// missing, damaged or unreadable file says and leaves.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "sampling/Report.h"
#include "sampling/ReportRun.h"

namespace zelmora {
namespace {

const TSystemIdentity kSystem{"0123abcd", "boot-1", 4026531993};
constexpr TDate kToday{2026, 12, 17};
constexpr int kBillingDay = 15;  // this period 2026-12-15 .. 2027-01-14, the last from 2026-11-15

// A totals file of three interfaces, one with a name that each format must escape ('"', '\',
// a control character, and an 'ä' of Windows-1252), and the readings of the last write.
const std::string kFile =
    "# Zelmora usage totals\n"
    "2026-11-14\tlo\t1\t2\n"  // before the last period
    "2026-11-15\tlo\t3000000\t4000000\n"
    "2026-12-14\tlo\t5000000000\t6000000000\n"
    "2026-12-15\tlo\t7000\t8000\n"
    "2026-12-16\teth0\t9\t10\n"
    "2026-12-17\tlo\t100000\t200000\n"
    "2026-12-17\twl\"an\\\xE4\x01\t1610612736\t104857600\n"
    "2026-12\tlo\t5000107000\t6000208000\n"
    "#@reading\t0123abcd\tboot-1\t4026531993\t1\tlo\t50000\t60000\n"
    "#@reading\t0123abcd\tboot-1\t4026531993\t2\teth0\t700\t800\n";
// The counters now: lo and eth0 moved on since the write; new0 has no reading, so what it
// counted is not vouched for and adds nothing.
const std::vector<TInterfaceCounters> kTable{
    {1, "lo", 50000 + 123456, 60000 + 654321},
    {2, "eth0", 700 + 5, 800 + 6},
    {3, "new0", 999, 999},
};
const std::string kOddName = "wl\"an\\\xC3\xA4\x01";  // the name in UTF-8

TAllowances LoAllowance() {
  TAllowances allowances;
  allowances.Set("lo", 50'000'000);  // 0.05 GB
  return allowances;
}

// The report of a file's text, read with no counters now unless given.
TReport Read(const std::string& text, TTotalsKind kind, TDate today, int billingDay = 1,
             const TAllowances& allowances = {}, const TSystemIdentity& system = kSystem,
             const std::vector<TInterfaceCounters>& table = {}) {
  const std::optional<TReport> report =
      ReadReport(text, {kind, today, billingDay, allowances, system, table});
  if (!report) throw std::runtime_error("the fixture does not parse");
  return *report;
}

TReport Summary() {
  return Read(kFile, TTotalsKind::Summary, kToday, kBillingDay, LoAllowance(), kSystem, kTable);
}

std::vector<std::string> Names(const TReport& report) {
  std::vector<std::string> names;
  for (const TInterfaceReport& interface : report.Interfaces) names.push_back(interface.Name);
  return names;
}

using TFigures = std::map<std::pair<std::string, std::string>, TUsage>;  // interface, period

// The text's lines as cells: columns stand at least two blanks apart.
std::vector<std::vector<std::string>> Cells(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t gap = line.find("  ", at);
      cells.push_back(line.substr(at, gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
    }
    rows.push_back(cells);
  }
  return rows;
}

// The JSON report's figures, read back by Qt's parser.
TFigures JsonFigures(const std::string& json, std::map<std::string, std::int64_t>& allowances,
                     std::map<std::string, std::int64_t>& percents) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  TFigures figures;
  for (const QJsonValue& entry : document.array()) {
    const QJsonObject interface = entry.toObject();
    const std::string name = interface["interface"].toString().toStdString();
    for (const char* period : {"today", "this_period", "last_period"}) {
      const QJsonObject span = interface[period].toObject();
      figures[{name, period}] = {static_cast<std::uint64_t>(span["receive_bytes"].toInteger(-1)),
                                 static_cast<std::uint64_t>(span["transmit_bytes"].toInteger(-1))};
    }
    if (interface["allowance"].isObject()) {
      allowances[name] = interface["allowance"]["bytes"].toInteger(-1);
      percents[name] = interface["allowance"]["used_percent"].toInteger(-1);
    } else {
      EXPECT_TRUE(interface["allowance"].isNull()) << name;
    }
  }
  return figures;
}

// Reads a label of the exposition format at text[at], `name="value"`, with the value's
// escapes undone; false when there is none.
bool ReadLabel(const std::string& text, std::size_t& at, std::string& name, std::string& value) {
  const std::size_t quote = text.find("=\"", at);
  if (quote == std::string::npos) return false;
  name = text.substr(at, quote - at);
  value.clear();
  for (at = quote + 2; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
      value += text[at] == 'n' ? '\n' : text[at];
    } else {
      value += text[at];
    }
  }
  if (at >= text.size()) return false;
  ++at;  // the closing quote
  return true;
}

// The exposition format's samples, read back: metric{interface="...",period="..."} value.
TFigures PrometheusFigures(const std::string& text,
                           std::map<std::string, std::int64_t>& allowances) {
  TFigures figures;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# ")) continue;
    const std::size_t brace = line.find('{');
    std::size_t at = brace + 1;
    std::string label;
    std::string name;
    std::string period;
    bool good =
        brace != std::string::npos && ReadLabel(line, at, label, name) && label == "interface";
    if (good && line.compare(at, 1, ",") == 0) {
      ++at;
      good = ReadLabel(line, at, label, period) && label == "period";
    }
    good = good && line.compare(at, 2, "} ") == 0 &&
           line.find_first_not_of("0123456789", at + 2) == std::string::npos;
    if (!good) {
      ADD_FAILURE() << "not a sample: " << line;
      continue;
    }
    const std::string metric = line.substr(0, brace);
    const std::uint64_t value = std::stoull(line.substr(at + 2));
    if (metric == "zelmora_allowance_bytes" && period.empty()) {
      allowances[name] = static_cast<std::int64_t>(value);
    } else if (metric == "zelmora_usage_receive_bytes") {
      figures[{name, period}].In = value;
    } else if (metric == "zelmora_usage_transmit_bytes") {
      figures[{name, period}].Out = value;
    } else {
      ADD_FAILURE() << "no such gauge: " << line;
    }
  }
  return figures;
}

// Every figure of a summary, as each format gives it, against what the file's lines and the
// counters' growth since its readings make.
TEST(ReportTest, TheThreeFormatsAgreeOnEveryFigureOfTheFileAndTheCountersSinceItsReadings) {
  struct TCase {
    std::string Interface;
    const char* Period;
    TUsage Usage;
  };
  const TCase cases[] = {
      // lo: today's line and what its counters moved since the reading, 123456 and 654321.
      {"lo", "today", {100000 + 123456, 200000 + 654321}},
      {"lo", "this_period", {7000 + 100000 + 123456, 8000 + 200000 + 654321}},
      {"lo", "last_period", {3000000 + 5000000000, 4000000 + 6000000000}},
      {"eth0", "today", {5, 6}},
      {"eth0", "this_period", {9 + 5, 10 + 6}},
      {"eth0", "last_period", {0, 0}},
      {kOddName, "today", {1610612736, 104857600}},
      {kOddName, "this_period", {1610612736, 104857600}},
      {kOddName, "last_period", {0, 0}},
  };
  const TReport report = Summary();
  std::map<std::string, std::int64_t> jsonAllowances;
  std::map<std::string, std::int64_t> jsonPercents;
  const TFigures json = JsonFigures(ReportJson(report), jsonAllowances, jsonPercents);
  std::map<std::string, std::int64_t> promAllowances;
  const TFigures prometheus = PrometheusFigures(ReportPrometheus(report), promAllowances);
  const std::vector<std::vector<std::string>> text = Cells(ReportText(report));
  ASSERT_EQ(text.size(), 1 + std::size(cases));  // the header, a line per figure
  EXPECT_EQ(text[0], (std::vector<std::string>{"Interface", "Period", "From", "To", "In", "Out",
                                               "Allowance"}));
  const std::map<std::string, std::string> textPeriods{
      {"today", "today"}, {"this_period", "this period"}, {"last_period", "last period"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Interface + " " + c.Period);
    EXPECT_EQ(json.at({c.Interface, c.Period}), c.Usage);
    EXPECT_EQ(prometheus.at({c.Interface, c.Period}), c.Usage);
    bool inText = false;
    for (const auto& row : text) {
      // The table shows a name's control characters by their codes.
      if (row.size() < 6 || row[0] != TerminalText(c.Interface) ||
          row[1] != textPeriods.at(c.Period)) {
        continue;
      }
      inText = true;
      EXPECT_EQ(row[4], FormatAmount(c.Usage.In));
      EXPECT_EQ(row[5], FormatAmount(c.Usage.Out));
    }
    EXPECT_TRUE(inText);
  }
  EXPECT_EQ(json.size(), std::size(cases));
  EXPECT_EQ(prometheus.size(), std::size(cases));
  // The allowance of lo alone, and its share of this period's in + out, rounded down:
  // 1,092,777 bytes of 50,000,000 is 2 %.
  EXPECT_EQ(jsonAllowances, (std::map<std::string, std::int64_t>{{"lo", 50'000'000}}));
  EXPECT_EQ(jsonPercents, (std::map<std::string, std::int64_t>{{"lo", 2}}));
  EXPECT_EQ(promAllowances, (std::map<std::string, std::int64_t>{{"lo", 50'000'000}}));
  EXPECT_EQ(text[5], (std::vector<std::string>{"lo", "this period", "2026-12-15", "2027-01-14",
                                               FormatAmount(230456), FormatAmount(862321),
                                               "2 % of 0.05 GB"}));
}

// The counters add what they moved since the readings of this boot, all they counted after a
// reboot, and nothing where the readings are of another system or the system is not known.
TEST(ReportTest, TheCountersAddOnlyWhatTheReadingsVouchFor) {
  struct TCase {
    const char* What;
    TSystemIdentity System;
    TUsage LoToday;
  } const cases[] = {
      {"this boot", kSystem, {100000 + 123456, 200000 + 654321}},
      // After a reboot the counters are all the interface moved since.
      {"a later boot", {"0123abcd", "boot-2", 4026531993}, {100000 + 173456, 200000 + 714321}},
      {"another machine", {"ffff", "boot-1", 4026531993}, {100000, 200000}},
      {"another namespace", {"0123abcd", "boot-1", 4026532000}, {100000, 200000}},
      {"an unknown boot", {"0123abcd", std::nullopt, 4026531993}, {100000, 200000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TReport report =
        Read(kFile, TTotalsKind::Summary, kToday, kBillingDay, {}, c.System, kTable);
    EXPECT_EQ(Names(report), (std::vector<std::string>{"eth0", "lo", "wl\"an\\\xE4\x01"}));
    EXPECT_EQ(report.Interfaces.at(1).Spans.at(0).Usage, c.LoToday);
  }
}

// An interface whose days and months are all older than a file keeps is gone, as at a start
// of the window: a report neither lists it nor finds it by name.
TEST(ReportTest, AnInterfaceWithNothingKeptIsNotReported) {
  const TReport report = Read("2026-10-15\told0\t1\t2\n2024-12\told0\t1\t2\n2026-12-01\tlo\t3\t4\n",
                              TTotalsKind::Summary, kToday);
  EXPECT_EQ(Names(report), std::vector<std::string>{"lo"});
  EXPECT_EQ(FindInterface(report, "old0"), std::nullopt);
  EXPECT_EQ(FindInterface(report, "lo"), 0U);
}

// The spans of each kind of report: today and the two billing periods; the last 31 days up to
// today; the last 24 calendar months up to this one, each from its first to its last day.
TEST(ReportTest, EachKindCoversItsDaysOrMonthsOldestFirst) {
  TUsageTotals totals;
  totals.Add("lo", {2026, 11, 17}, 1, 2);
  totals.Add("lo", {2026, 12, 17}, 3, 4);
  totals.Add("lo", {2025, 1, 31}, 5, 6);
  const auto spans = [&](TTotalsKind kind, int billingDay) {
    return Read(totals.Format(), kind, kToday, billingDay).Interfaces.at(0).Spans;
  };
  const std::vector<TReportSpan> summary = spans(TTotalsKind::Summary, 1);
  EXPECT_EQ(summary, (std::vector<TReportSpan>{{kToday, kToday, {3, 4}},
                                               {{2026, 12, 1}, {2026, 12, 31}, {3, 4}},
                                               {{2026, 11, 1}, {2026, 11, 30}, {1, 2}}}));
  EXPECT_EQ(spans(TTotalsKind::Summary, 18).at(1),
            (TReportSpan{{2026, 11, 18}, {2026, 12, 17}, {3, 4}}));
  const std::vector<TReportSpan> days = spans(TTotalsKind::Days, 1);
  ASSERT_EQ(days.size(), 31U);
  EXPECT_EQ(days.front(), (TReportSpan{{2026, 11, 17}, {2026, 11, 17}, {1, 2}}));
  EXPECT_EQ(days.back(), (TReportSpan{kToday, kToday, {3, 4}}));
  const std::vector<TReportSpan> months = spans(TTotalsKind::Months, 1);
  ASSERT_EQ(months.size(), 24U);
  EXPECT_EQ(months.front(), (TReportSpan{{2025, 1, 1}, {2025, 1, 31}, {5, 6}}));
  EXPECT_EQ(months.at(13), (TReportSpan{{2026, 2, 1}, {2026, 2, 28}, {0, 0}}));
  EXPECT_EQ(months.back(), (TReportSpan{{2026, 12, 1}, {2026, 12, 31}, {3, 4}}));
}

// A report reads each line into the spans that show it, without keeping the file's days; the
// window keeps them and sums them when asked. Both must give the same figures for the same
// file: a line twice, lines out of order, days too old to keep, days still to come, a month's
// line beside its days', CRLF ends, every kind and billing days that make periods of calendar
// months or of days.
TEST(ReportTest, AReportGivesTheFiguresTheWindowsTotalsGiveForTheSameFile) {
  const std::string file =
      "# Zelmora usage totals\r\n"
      "2026-09-20\told0\t1\t1\n"    // too old for every kind: old0 is dropped
      "2026-10-17\tlo\t11\t12\n"    // the first day kept (62 days up to today)
      "2026-10-17\tedge0\t9\t10\n"  // which alone keeps its interface
      "2026-10-16\tlo\t13\t14\n"    // the last day dropped, after a later one
      "2026-11-14\tlo\t15\t16\n"
      "2026-11-15\tlo\t17\t18\n"
      "2026-11-17\teth0\t19\t20\r\n"
      "2026-11-30\tlo\t21\t22\n"
      "2026-12-01\tlo\t23\t24\n"
      "2026-12-01\tlo\t25\t26\n"  // the same day twice: both count
      "2026-12-17\teth0\t27\t28\n"
      "2026-12-17\tlo\t29\t30\n"
      "2026-12-31\tlo\t31\t32\n"  // still to come: this calendar month has it
      "2027-01-10\tfuture0\t33\t34\n"
      "2024-12\tlo\t35\t36\n"  // the month before the 24 kept
      "2025-01\tlo\t37\t38\n"
      "2026-11\tlo\t39\t40\n"
      "2026-12\tlo\t41\t42\n"
      "2026-12\teth0\t43\t44\n"
      "2025-01\tmonth0\t45\t46\n"  // the first month kept, an interface's only line
      "2026-11\tlo\t47\t48\n";
  std::optional<TUsageTotals> totals = TUsageTotals::Parse(file);
  ASSERT_TRUE(totals);
  totals->Prune(kToday);
  for (const TTotalsKind kind : {TTotalsKind::Summary, TTotalsKind::Days, TTotalsKind::Months}) {
    for (const int billingDay : {1, 15, 18, 28}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ", billing day " +
                   std::to_string(billingDay));
      const TReport report = Read(file, kind, kToday, billingDay);
      EXPECT_EQ(Names(report),
                (std::vector<std::string>{"edge0", "eth0", "future0", "lo", "month0"}));
      EXPECT_EQ(Names(report), totals->Names());
      for (const TInterfaceReport& interface : report.Interfaces) {
        const std::string& name = interface.Name;
        std::vector<TUsage> expected;
        switch (kind) {
          case TTotalsKind::Summary: {
            const TPeriod period = BillingPeriod(kToday, billingDay);
            expected = {totals->Day(name, kToday), totals->Period(name, period),
                        totals->Period(name, PreviousPeriod(period, billingDay))};
            break;
          }
          case TTotalsKind::Days:
            expected = totals->LastDays(name, kToday, kReportDays);
            break;
          case TTotalsKind::Months:
            for (const TReportSpan& span : interface.Spans) {
              expected.push_back(totals->Month(name, MonthOf(span.First)));
            }
            break;
        }
        std::vector<TUsage> figures;
        for (const TReportSpan& span : interface.Spans) figures.push_back(span.Usage);
        EXPECT_EQ(figures, expected) << name;
      }
    }
  }
}

// What a reader sees: a header, aligned columns (amounts to the right), the name as the window
// shows it, no blanks at the ends of lines.
TEST(ReportTest, TheTextIsAlignedColumnsUnderAHeader) {
  TUsageTotals totals;
  totals.Add("lo", kToday, 1536, 100);
  totals.Add("w\xE4n0", {2026, 12, 1}, 1610612736, 104857600);
  TAllowances allowances;
  allowances.Set("w\xE4n0", 50'000'000'000);
  EXPECT_EQ(
      ReportText(Read(totals.Format(), TTotalsKind::Summary, kToday, 1, allowances)),
      "Interface  Period       From        To              In       Out  Allowance\n"
      "lo         today        2026-12-17  2026-12-17  1.5 KB     100 B\n"
      "lo         this period  2026-12-01  2026-12-31  1.5 KB     100 B\n"
      "lo         last period  2026-11-01  2026-11-30     0 B       0 B\n"
      "w\xC3\xA4n0       today        2026-12-17  2026-12-17     0 B       0 B\n"
      "w\xC3\xA4n0       this period  2026-12-01  2026-12-31  1.5 GB  100.0 MB  3 % of 50 GB\n"
      "w\xC3\xA4n0       last period  2026-11-01  2026-11-30     0 B       0 B\n");
  TReport monthReport = Read(totals.Format(), TTotalsKind::Months, kToday);
  monthReport.Interfaces.resize(1);  // lo
  const std::string months = ReportText(monthReport);
  EXPECT_TRUE(
      months.starts_with("Interface  Month        In    Out\n"
                         "lo         2025-01     0 B    0 B\n"))
      << months;
  EXPECT_TRUE(months.ends_with("lo         2026-12  1.5 KB  100 B\n")) << months;
}

// Dates and months are ISO 8601's, four digits of year with leading zeros; a year of five
// digits (a clock far off) is written whole.
TEST(ReportTest, DatesHaveFourDigitsOfYearOrAllOfThem) {
  struct TCase {
    TDate Today;
    const char* Line;  // the start of the report's line of today
  };
  const TCase cases[] = {
      {kToday, "lo         today        2026-12-17  2026-12-17  "},
      {{999, 1, 5}, "lo         today        0999-01-05  0999-01-05  "},
      {{10000, 10, 10}, "lo         today        10000-10-10  10000-10-10  "},
  };
  for (const TCase& c : cases) {
    const TReportSpan today{c.Today, c.Today, {1, 1}};
    const TReport report{TTotalsKind::Summary, {{"lo", {today, today, today}, std::nullopt}}};
    const std::string text = ReportText(report);
    EXPECT_NE(text.find(c.Line), std::string::npos) << text;
  }
  // A month of a five-digit year keeps its month.
  const TReport months{TTotalsKind::Months,
                       {{"lo", {{{10000, 10, 1}, {10000, 10, 31}, {1, 1}}}, std::nullopt}}};
  EXPECT_EQ(ReportText(months), "Interface  Month      In  Out\nlo         10000-10  1 B  1 B\n");
}

// Names reach the text table, JSON and the exposition format as UTF-8 with each one's own
// escapes: the table's keep a name's control characters (an ESC the kernel took in a name) from
// reaching the terminal.
TEST(ReportTest, NamesAreEscapedAsEachFormatRequires) {
  struct TCase {
    const char* Utf8;
    const char* Json;
    const char* Label;
    const char* Text;
  } const cases[] = {
      {"eth0", R"("eth0")", "eth0", "eth0"},
      {"a\"b", R"("a\"b")", R"(a\"b)", "a\"b"},
      {"a\\b", R"("a\\b")", R"(a\\b)", "a\\b"},
      {"a\nb", R"("a\u000Ab")", R"(a\nb)", R"(a\u000Ab)"},
      {"l\x1B[1mo", R"("l\u001B[1mo")", "l\x1B[1mo", R"(l\u001B[1mo)"},
      {"a\x01\x1F\x7F", R"("a\u0001\u001F\u007F")", "a\x01\x1F\x7F", R"(a\u0001\u001F\u007F)"},
      // A C1 control character (1252's unassigned 0x81; 0x9B is a terminal's one-byte CSI).
      {"\xC2\x81\xC2\x9B", R"("\u0081\u009B")", "\xC2\x81\xC2\x9B", R"(\u0081\u009B)"},
      {"\xC3\xA4\xE2\x82\xAC", "\"\xC3\xA4\xE2\x82\xAC\"", "\xC3\xA4\xE2\x82\xAC",
       "\xC3\xA4\xE2\x82\xAC"},  // ä€
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(JsonString(c.Utf8), c.Json);
    EXPECT_EQ(LabelValue(c.Utf8), c.Label);
    EXPECT_EQ(TerminalText(c.Utf8), c.Text);
  }
  // In the table, the name of an interface named with an ESC (Windows-1252 inside the program).
  const TReport report{TTotalsKind::Months,
                       {{"l\x1B[1mo", {{{2026, 12, 1}, {2026, 12, 31}, {1, 1}}}, std::nullopt}}};
  const std::string text = ReportText(report);
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
  EXPECT_NE(text.find(R"(l\u001B[1mo)"), std::string::npos) << text;
}

// A report of the files as they are, and never a change to them.
class ReportRunTest : public ::testing::Test {
 protected:
  TReportSources Sources() const {
    return {Folder.Path() + "/Totals.txt", Folder.Path() + "/Config.ini", kSystem, kTable, kToday};
  }
  [[nodiscard]] std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TTempFolder Folder;
};

TEST_F(ReportRunTest, NoTotalsYetGiveAnEmptyReportANoteAndSuccess) {
  struct TCase {
    TTotalsFormat Format;
    std::string Out;
  } const cases[] = {
      {TTotalsFormat::Text, "Interface  Period  From  To  In  Out  Allowance\n"},
      {TTotalsFormat::Json, "[]\n"},
      {TTotalsFormat::Prometheus,
       "# HELP zelmora_usage_receive_bytes Bytes the interface received today, in this billing "
       "period and in the last one.\n"
       "# TYPE zelmora_usage_receive_bytes gauge\n"
       "# HELP zelmora_usage_transmit_bytes Bytes the interface sent today, in this billing "
       "period and in the last one.\n"
       "# TYPE zelmora_usage_transmit_bytes gauge\n"
       "# HELP zelmora_allowance_bytes The bytes in and out that the interface's provider "
       "allows in a billing period.\n"
       "# TYPE zelmora_allowance_bytes gauge\n"},
  };
  const std::string note = "zelmora: no usage totals yet in " + Folder.Path() + "/Totals.txt\n";
  for (const TCase& c : cases) {
    // No file; a file of comments only; and --interface on a machine without totals.
    for (const char* file : {"", "# Zelmora usage totals\n"}) {
      SCOPED_TRACE(file);
      if (*file != '\0') test::Put(Folder.Path() + "/Totals.txt", file);
      for (const std::optional<std::string>& interface :
           {std::optional<std::string>(), std::optional<std::string>("wlp2s0")}) {
        const TReportOutcome outcome =
            MakeTotalsReport({TTotalsKind::Summary, c.Format, interface}, Sources());
        EXPECT_EQ(outcome.Out, c.Out);
        EXPECT_EQ(outcome.Err, note);
        EXPECT_EQ(outcome.ExitStatus, 0);
      }
    }
    std::filesystem::remove(Folder.Path() + "/Totals.txt");
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(ReportRunTest, ADamagedOrUnreadableFileIsNamedAndLeftWhereItIs) {
  const std::string path = Folder.Path() + "/Totals.txt";
  struct TCase {
    const char* What;
    std::string Contents;  // empty: a folder stands at the path
    std::string Err;
  } const cases[] = {
      {"a damaged line", kFile + "2026-12-17\tlo\tmany\t1\n",
       "zelmora: cannot read " + path + ": line 12 is no line of totals\n"},
      {"a folder", "", "zelmora: cannot read " + path + ": not a regular file\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Contents.empty()) {
      std::filesystem::create_directory(path);
    } else {
      test::Put(path, c.Contents);
    }
    for (const TTotalsFormat format :
         {TTotalsFormat::Text, TTotalsFormat::Json, TTotalsFormat::Prometheus}) {
      const TReportOutcome outcome =
          MakeTotalsReport({TTotalsKind::Summary, format, {}}, Sources());
      EXPECT_EQ(outcome.Out, "");
      EXPECT_EQ(outcome.Err, c.Err);
      EXPECT_EQ(outcome.ExitStatus, 1);
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{"Totals.txt"});
    if (!c.Contents.empty()) {
      EXPECT_EQ(test::Slurp(path), c.Contents);
    }
    std::filesystem::remove_all(path);
  }
}

TEST_F(ReportRunTest, InterfaceChoosesOneByItsBytesOrByItsNameInUtf8) {
  test::Put(Folder.Path() + "/Totals.txt", kFile);
  test::Put(Folder.Path() + "/Config.ini", "[Verbrauch]\nMonatsbeginn=15\n[Kontingent]\nlo=0.05\n");
  struct TCase {
    std::string Interface;
    int ExitStatus;
    std::string FirstLine;  // of the JSON list's first object's name, or the error
  } const cases[] = {
      {"lo", 0, R"("interface": "lo",)"},
      {"wl\"an\\\xE4\x01", 0, R"("interface": "wl\"an\\ä\u0001",)"},  // as the file holds it
      {kOddName, 0, R"("interface": "wl\"an\\ä\u0001",)"},            // as a terminal gives it
      {"new0", 1,
       "zelmora: no usage totals for interface 'new0' in " + Folder.Path() + "/Totals.txt"},
      {"LO", 1, "zelmora: no usage totals for interface 'LO' in " + Folder.Path() + "/Totals.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Interface);
    const TReportOutcome outcome =
        MakeTotalsReport({TTotalsKind::Summary, TTotalsFormat::Json, c.Interface}, Sources());
    EXPECT_EQ(outcome.ExitStatus, c.ExitStatus);
    if (c.ExitStatus == 0) {
      EXPECT_EQ(outcome.Err, "");
      EXPECT_NE(outcome.Out.find(c.FirstLine), std::string::npos) << outcome.Out;
      // That one alone.
      EXPECT_EQ(outcome.Out.find("\"interface\""), outcome.Out.rfind("\"interface\""));
    } else {
      EXPECT_EQ(outcome.Out, "");
      EXPECT_EQ(outcome.Err, c.FirstLine + "\n");
    }
  }
  // The settings' billing day and allowance reach the report.
  const TReportOutcome lo =
      MakeTotalsReport({TTotalsKind::Summary, TTotalsFormat::Text, "lo"}, Sources());
  EXPECT_NE(lo.Out.find("this period  2026-12-15  2027-01-14"), std::string::npos) << lo.Out;
  EXPECT_NE(lo.Out.find("2 % of 0.05 GB"), std::string::npos) << lo.Out;
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Config.ini", "Totals.txt"}));
  EXPECT_EQ(test::Slurp(Folder.Path() + "/Totals.txt"), kFile);
}

}  // namespace
}  // namespace zelmora
