// Zelmora - network traffic monitor. The usage reports of the command line.
#include "sampling/Report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/Language.h"
#include "platform/SysUtils.h"

namespace zelmora {

namespace {

// The names of a summary's three spans, as the text and as the label value.
constexpr const char* kSpanTexts[] = {TrNoop("Report", "today"), TrNoop("Report", "this period"),
                                      TrNoop("Report", "last period")};
constexpr const char* kSpanLabels[] = {"today", "this_period", "last_period"};

// "63 % of 50 GB": the share of this period's in + out, as the window gives it.
[[nodiscard]] std::string AllowanceShare(const TInterfaceReport& interface) {
  if (!interface.Allowance || interface.Spans.size() < 2) return {};
  return Substitute(
      TrUtf8("Report", "%1 % of %2 GB"),
      {std::to_string(AllowancePercent(InPlusOut(interface.Spans[1].Usage), *interface.Allowance)),
       AllowanceText(*interface.Allowance)});
}

// Characters, not bytes, of UTF-8 text: what a terminal gives a column.
[[nodiscard]] std::size_t Width(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Cells, row by row, each row as many as rightAligned has, as aligned columns, two blanks apart:
// text to the left, amounts to the right; no blanks at a line's end. One list of cells rather
// than a list per row: a report of thousands of interfaces has tens of thousands of rows.
[[nodiscard]] std::string Columns(const std::vector<std::string>& cells,
                                  const std::vector<bool>& rightAligned) {
  const std::size_t count = rightAligned.size();
  std::vector<std::size_t> widths(count, 0);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    widths[k % count] = std::max(widths[k % count], Width(cells[k]));
  }
  // Each cell goes straight into the text, without a string of its own for the line, the
  // padding and the padded cell.
  std::size_t lineWidth = 0;
  for (const std::size_t width : widths) lineWidth += width + 2;
  std::string text;
  text.reserve(cells.size() / count * lineWidth);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const std::size_t column = k % count;
    if (column > 0) text += "  ";
    const std::size_t padding = widths[column] - Width(cells[k]);
    if (rightAligned[column]) text.append(padding, ' ');
    text += cells[k];
    if (!rightAligned[column]) text.append(padding, ' ');
    if (column + 1 == count) {
      // The line's trailing blanks go; the line before ends in '\n', so the search stops there.
      text.erase(text.find_last_not_of(' ') + 1);
      text += '\n';
    }
  }
  return text;
}

[[nodiscard]] std::string JsonBytes(const TUsage& usage) {
  return "\"receive_bytes\": " + std::to_string(usage.In) +
         ", \"transmit_bytes\": " + std::to_string(usage.Out);
}

[[nodiscard]] std::string JsonSummary(const TInterfaceReport& interface) {
  const TReportSpan& today = interface.Spans[0];
  std::string text = ",\n    \"today\": {\"date\": \"" + IsoDateText(today.First) + "\", " +
                     JsonBytes(today.Usage) + "}";
  for (std::size_t k = 1; k < 3; ++k) {
    const TReportSpan& span = interface.Spans[k];
    text += ",\n    \"" + std::string(kSpanLabels[k]) + "\": {\"first\": \"" +
            IsoDateText(span.First) + "\", \"last\": \"" + IsoDateText(span.Last) + "\", " +
            JsonBytes(span.Usage) + "}";
  }
  text += ",\n    \"allowance\": ";
  if (interface.Allowance) {
    text += "{\"bytes\": " + std::to_string(*interface.Allowance) + ", \"used_percent\": " +
            std::to_string(
                AllowancePercent(InPlusOut(interface.Spans[1].Usage), *interface.Allowance)) +
            "}";
  } else {
    text += "null";
  }
  return text;
}

[[nodiscard]] std::string JsonSpans(const TInterfaceReport& interface, TTotalsKind kind) {
  const bool days = kind == TTotalsKind::Days;
  std::string text = days ? ",\n    \"days\": [" : ",\n    \"months\": [";
  for (std::size_t k = 0; k < interface.Spans.size(); ++k) {
    const TReportSpan& span = interface.Spans[k];
    text += k == 0 ? "\n      {" : ",\n      {";
    text += days ? "\"date\": \"" + IsoDateText(span.First)
                 : "\"month\": \"" + IsoMonthText(MonthOf(span.First));
    text += "\", " + JsonBytes(span.Usage) + "}";
  }
  return text + "\n    ]";
}

// A span that every interface of a report shows, and whether its bytes are those of a month's
// line (a calendar month: the file keeps a month's lines longer than its days') or of its days'
// lines.
struct TPlannedSpan {
  TDate First;
  TDate Last;
  bool ByMonth = false;
};

// The spans of a report of that kind, oldest first (a summary: today, this period, the last).
[[nodiscard]] std::vector<TPlannedSpan> PlanSpans(TTotalsKind kind, TDate today, int billingDay) {
  std::vector<TPlannedSpan> spans;
  switch (kind) {
    case TTotalsKind::Summary: {
      const TPeriod period = BillingPeriod(today, billingDay);
      const TPeriod last = PreviousPeriod(period, billingDay);
      spans = {{today, today, false},
               {period.First, period.Last, IsCalendarMonth(period)},
               {last.First, last.Last, IsCalendarMonth(last)}};
      break;
    }
    case TTotalsKind::Days: {
      const std::int64_t first = DayNumber(today) - (kReportDays - 1);
      for (int k = 0; k < kReportDays; ++k) {
        const TDate date = DateOfDayNumber(first + k);
        spans.push_back({date, date, false});
      }
      break;
    }
    case TTotalsKind::Months: {
      TMonth month = MonthOf(today);
      for (int k = 0; k < kReportMonths; ++k, month = PreviousMonth(month)) {
        // Periods that start on the first are the calendar months.
        const TPeriod period = BillingPeriod({month.Year, month.Month, 1}, kFirstBillingDay);
        spans.push_back({period.First, period.Last, true});
      }
      std::reverse(spans.begin(), spans.end());
      break;
    }
  }
  return spans;
}

// Where the bytes of a file's line go: whether the line is one that a start keeps for today
// (else it and its bytes are dropped, and it does not keep its interface), and the spans that
// show its day or its month.
struct TTarget {
  bool Kept = false;
  std::vector<std::size_t> Spans;
};

// The targets of lines by date. A file gives thousands of lines of one date together, so the
// last date's target is kept.
class TSpanFinder {
 public:
  TSpanFinder(const std::vector<TPlannedSpan>& spans, TDate today)
      : FSpans(spans),
        FFirstDay(TUsageTotals::FirstKeptDay(today)),
        FFirstMonth(TUsageTotals::FirstKeptMonth(today)) {}

  // The target of a day's line (month false) or a month's line (month set, date in the month).
  const TTarget& Of(TDate date, bool month) {
    if (FValid && date == FDate && month == FMonth) [[likely]]
      return FTarget;
    return Find(date, month);
  }

 private:
  const TTarget& Find(TDate date, bool month) {
    FValid = true;
    FDate = date;
    FMonth = month;
    FTarget.Kept = month ? MonthOf(date) >= FFirstMonth : date >= FFirstDay;
    FTarget.Spans.clear();
    for (std::size_t k = 0; k < FSpans.size(); ++k) {
      const TPlannedSpan& span = FSpans[k];
      const bool takes = month ? span.ByMonth && MonthOf(span.First) == MonthOf(date)
                               : !span.ByMonth && span.First <= date && date <= span.Last;
      if (takes) FTarget.Spans.push_back(k);
    }
    return FTarget;
  }

  const std::vector<TPlannedSpan>& FSpans;
  TDate FFirstDay;
  TMonth FFirstMonth;
  bool FValid = false;
  TDate FDate;
  bool FMonth = false;
  TTarget FTarget;
};

// One gauge family: its HELP and TYPE lines, then its samples.
void AppendFamily(std::string& text, std::string_view name, std::string_view help,
                  const std::string& samples) {
  text += "# HELP ";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE ";
  text += name;
  text += " gauge\n";
  text += samples;
}

}  // namespace

std::optional<TReport> ReadReport(std::string_view text, const TReportBasis& basis, int* badLine) {
  const std::vector<TPlannedSpan> spans = PlanSpans(basis.Kind, basis.Today, basis.BillingDay);
  TSpanFinder finder(spans, basis.Today);
  // Each interface's figures are a row of spans.size() in one array, found by name.
  std::unordered_map<std::string, std::size_t, TNameHash, std::equal_to<>> rows;
  std::vector<TUsage> figures;
  const auto rowOf = [&](std::string_view name) -> std::size_t& {
    if (const auto found = rows.find(name); found != rows.end()) return found->second;
    figures.resize(figures.size() + spans.size());
    return rows.emplace(std::string(name), rows.size()).first->second;
  };
  const auto add = [&](std::size_t row, const TTarget& target, const TUsage& usage) {
    for (const std::size_t span : target.Spans) AddTo(figures[row * spans.size() + span], usage);
  };
  TFileNames<std::size_t> names;
  const bool read = ReadTotalsText(
      text,
      [&](const TTotalLine& line) {
        const TTarget& target = finder.Of(line.Date, line.Month);
        if (target.Kept) add(names.Of(line, rowOf), target, line.Usage);
      },
      [](std::string_view) {}, badLine);
  if (!read) return std::nullopt;
  // What moved since the last write counts on today and in today's month.
  TCatchUp catchUp(ParseReadings(text), basis.System);
  const std::vector<TUsage> moved = catchUp.TakeAll(basis.Table);
  for (std::size_t k = 0; k < basis.Table.size(); ++k) {
    if (moved[k] == TUsage{}) continue;
    const std::size_t row = rowOf(basis.Table[k].Name);
    add(row, finder.Of(basis.Today, false), moved[k]);
    add(row, finder.Of(basis.Today, true), moved[k]);
  }

  std::vector<const std::pair<const std::string, std::size_t>*> byName;
  byName.reserve(rows.size());
  for (const auto& entry : rows) byName.push_back(&entry);
  std::sort(byName.begin(), byName.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  TReport report{basis.Kind, {}};
  report.Interfaces.reserve(byName.size());
  for (const auto* entry : byName) {
    TInterfaceReport& interface = report.Interfaces.emplace_back();
    interface.Name = entry->first;
    interface.Spans.reserve(spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) {
      interface.Spans.push_back(
          {spans[k].First, spans[k].Last, figures[entry->second * spans.size() + k]});
    }
    if (basis.Kind == TTotalsKind::Summary) interface.Allowance = basis.Allowances.Of(entry->first);
  }
  return report;
}

std::optional<std::size_t> FindInterface(const TReport& report, std::string_view name) {
  const std::vector<TInterfaceReport>& interfaces = report.Interfaces;
  const auto named = [&](const auto& same) -> std::optional<std::size_t> {
    const auto found = std::find_if(interfaces.begin(), interfaces.end(), same);
    if (found == interfaces.end()) return std::nullopt;
    return static_cast<std::size_t>(found - interfaces.begin());
  };
  if (const auto found = named([&](const TInterfaceReport& i) { return i.Name == name; })) {
    return found;
  }
  return named([&](const TInterfaceReport& i) { return AnsiToUtf8(i.Name) == name; });
}

std::string ReportText(const TReport& report) {
  std::vector<std::string> cells;
  std::vector<bool> rightAligned;
  switch (report.Kind) {
    case TTotalsKind::Summary:
      cells = {TrUtf8("Report", "Interface"), TrUtf8("Report", "Period"), TrUtf8("Report", "From"),
               TrUtf8("Report", "To"),        TrUtf8("Report", "In"),     TrUtf8("Report", "Out"),
               TrUtf8("Report", "Allowance")};
      rightAligned = {false, false, false, false, true, true, false};
      break;
    case TTotalsKind::Days:
      cells = {TrUtf8("Report", "Interface"), TrUtf8("Report", "Date"), TrUtf8("Report", "In"),
               TrUtf8("Report", "Out")};
      rightAligned = {false, false, true, true};
      break;
    case TTotalsKind::Months:
      cells = {TrUtf8("Report", "Interface"), TrUtf8("Report", "Month"), TrUtf8("Report", "In"),
               TrUtf8("Report", "Out")};
      rightAligned = {false, false, true, true};
      break;
  }
  std::size_t spans = 0;
  for (const TInterfaceReport& interface : report.Interfaces) spans += interface.Spans.size();
  cells.reserve(cells.size() * (1 + spans));
  const std::string spanTexts[] = {TrUtf8("Report", kSpanTexts[0]), TrUtf8("Report", kSpanTexts[1]),
                                   TrUtf8("Report", kSpanTexts[2])};
  for (const TInterfaceReport& interface : report.Interfaces) {
    const std::string name = TerminalText(AnsiToUtf8(interface.Name));
    for (std::size_t k = 0; k < interface.Spans.size(); ++k) {
      const TReportSpan& span = interface.Spans[k];
      cells.push_back(name);
      switch (report.Kind) {
        case TTotalsKind::Summary:
          cells.push_back(spanTexts[std::min<std::size_t>(k, 2)]);
          cells.push_back(IsoDateText(span.First));
          cells.push_back(IsoDateText(span.Last));
          break;
        case TTotalsKind::Days:
          cells.push_back(IsoDateText(span.First));
          break;
        case TTotalsKind::Months:
          cells.push_back(IsoMonthText(MonthOf(span.First)));
          break;
      }
      cells.push_back(FormatAmount(span.Usage.In));
      cells.push_back(FormatAmount(span.Usage.Out));
      if (report.Kind == TTotalsKind::Summary) {
        cells.push_back(k == 1 ? AllowanceShare(interface) : "");
      }
    }
  }
  return Columns(cells, rightAligned);
}

std::string ReportJson(const TReport& report) {
  if (report.Interfaces.empty()) return "[]\n";
  std::string text = "[";
  for (std::size_t k = 0; k < report.Interfaces.size(); ++k) {
    const TInterfaceReport& interface = report.Interfaces[k];
    text += k == 0 ? "\n  {\n" : ",\n  {\n";
    text += "    \"interface\": " + JsonString(AnsiToUtf8(interface.Name));
    text += report.Kind == TTotalsKind::Summary ? JsonSummary(interface)
                                                : JsonSpans(interface, report.Kind);
    text += "\n  }";
  }
  return text + "\n]\n";
}

std::string ReportPrometheus(const TReport& report) {
  std::string receive;
  std::string transmit;
  std::string allowance;
  for (const TInterfaceReport& interface : report.Interfaces) {
    const std::string label = "interface=\"" + LabelValue(AnsiToUtf8(interface.Name)) + "\"";
    for (std::size_t k = 0; k < interface.Spans.size() && k < 3; ++k) {
      const std::string labels = "{" + label + ",period=\"" + kSpanLabels[k] + "\"} ";
      receive += "zelmora_usage_receive_bytes" + labels +
                 std::to_string(interface.Spans[k].Usage.In) + "\n";
      transmit += "zelmora_usage_transmit_bytes" + labels +
                  std::to_string(interface.Spans[k].Usage.Out) + "\n";
    }
    if (interface.Allowance) {
      allowance +=
          "zelmora_allowance_bytes{" + label + "} " + std::to_string(*interface.Allowance) + "\n";
    }
  }
  std::string text;
  AppendFamily(text, "zelmora_usage_receive_bytes",
               "Bytes the interface received today, in this billing period and in the last one.",
               receive);
  AppendFamily(text, "zelmora_usage_transmit_bytes",
               "Bytes the interface sent today, in this billing period and in the last one.",
               transmit);
  AppendFamily(text, "zelmora_allowance_bytes",
               "The bytes in and out that the interface's provider allows in a billing period.",
               allowance);
  return text;
}

std::string FormatReport(const TReport& report, TTotalsFormat format) {
  switch (format) {
    case TTotalsFormat::Json:
      return ReportJson(report);
    case TTotalsFormat::Prometheus:
      return ReportPrometheus(report);
    case TTotalsFormat::Text:
      break;
  }
  return ReportText(report);
}

namespace {

// The control character (C0, DEL or C1) that utf8 has at i: its code, and in length its bytes
// (C1, U+0080..U+009F, is 0xC2 followed by 0x80..0x9F); 0 when there is none.
[[nodiscard]] unsigned ControlAt(std::string_view utf8, std::size_t i,
                                 std::size_t& length) noexcept {
  const auto c = static_cast<unsigned char>(utf8[i]);
  length = 1;
  if (c < 0x20 || c == 0x7F) return c;
  if (c == 0xC2 && i + 1 < utf8.size()) {
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      length = 2;
      return next;
    }
  }
  length = 0;
  return 0;
}

// utf8 with each control character as "\u" and four hex digits, after escaping whatever
// escape() takes (it appends to text and returns true).
template <class TEscape>
[[nodiscard]] std::string EscapeControls(std::string_view utf8, TEscape&& escape) {
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    std::size_t length = 0;
    const unsigned code = ControlAt(utf8, i, length);
    if (length != 0) {
      char written[8];
      std::snprintf(written, sizeof written, "\\u%04X", code);
      text += written;
      i += length - 1;
    } else if (!escape(text, utf8[i])) {
      text += utf8[i];
    }
  }
  return text;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  return "\"" +
         EscapeControls(utf8,
                        [](std::string& text, char c) {
                          if (c != '"' && c != '\\') return false;
                          text += '\\';
                          text += c;
                          return true;
                        }) +
         "\"";
}

std::string TerminalText(std::string_view utf8) {
  return EscapeControls(utf8, [](std::string&, char) { return false; });
}

std::string LabelValue(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (const char c : utf8) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"') {
      text += "\\\"";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace zelmora
