// Zelmora - network traffic monitor. Fuzz target: any bytes as the usage totals' file.
//
// Beside "no crash", a text the reader accepts must come back from the totals it gave as a
// text of the program's own (Format) that reads back to the very same text; a text it refuses
// names the line it stopped at, one of the text's lines. The counter readings among its
// comment lines must read back from their own text to the same readings. A usage report,
// which reads the same text its own way, must refuse it at the same line or give every name
// and figure that the totals give after a start's pruning.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampling/Readings.h"
#include "sampling/Report.h"
#include "sampling/UsageTotals.h"

namespace {

// The report of each kind, against the totals read from the same text and pruned for its day.
void CheckReports(std::string_view text, const std::optional<zelmora::TUsageTotals>& read,
                  int badLine) {
  using namespace zelmora;
  constexpr TDate kToday{2026, 12, 17};
  std::optional<TUsageTotals> totals = read;
  if (totals) totals->Prune(kToday);
  for (const TTotalsKind kind : {TTotalsKind::Summary, TTotalsKind::Days, TTotalsKind::Months}) {
    for (const int billingDay : {1, 15}) {
      int reportBadLine = 0;
      const std::optional<TReport> report =
          ReadReport(text, {kind, kToday, billingDay, {}, {}, {}}, &reportBadLine);
      if (report.has_value() != totals.has_value() || (!report && reportBadLine != badLine)) {
        std::fprintf(stderr, "the report reads the text otherwise\n");
        std::abort();
      }
      if (!report) continue;
      std::vector<std::string> names;
      for (const TInterfaceReport& interface : report->Interfaces) {
        names.push_back(interface.Name);
        const TPeriod period = BillingPeriod(kToday, billingDay);
        for (std::size_t k = 0; k < interface.Spans.size(); ++k) {
          const TReportSpan& span = interface.Spans[k];
          TUsage expected;
          switch (kind) {
            case TTotalsKind::Summary:
              expected = k == 0 ? totals->Day(interface.Name, kToday)
                         : k == 1
                             ? totals->Period(interface.Name, period)
                             : totals->Period(interface.Name, PreviousPeriod(period, billingDay));
              break;
            case TTotalsKind::Days:
              expected = totals->Day(interface.Name, span.First);
              break;
            case TTotalsKind::Months:
              expected = totals->Month(interface.Name, MonthOf(span.First));
              break;
          }
          if (span.Usage != expected) {
            std::fprintf(stderr, "the report's figure differs from the totals'\n");
            std::abort();
          }
        }
      }
      if (names != totals->Names()) {
        std::fprintf(stderr, "the report names other interfaces than the totals\n");
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zelmora::TUsageTotals;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<zelmora::TReading> readings = zelmora::ParseReadings(text);
  if (zelmora::ParseReadings(zelmora::FormatReadings(readings)) != readings) {
    std::fprintf(stderr, "readings do not read back from their own text\n");
    std::abort();
  }
  int badLine = 0;
  const std::optional<TUsageTotals> totals = TUsageTotals::Parse(text, &badLine);
  CheckReports(text, totals, badLine);
  if (!totals) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    if (badLine < 1 || static_cast<std::size_t>(badLine) > lines) {
      std::fprintf(stderr, "refused at line %d of %zu\n", badLine, lines);
      std::abort();
    }
    return 0;
  }
  const std::string formatted = totals->Format();
  const std::optional<TUsageTotals> again = TUsageTotals::Parse(formatted);
  if (!again || again->Format() != formatted) {
    std::fprintf(stderr, "the program's own text does not read back:\n%s\n", formatted.c_str());
    std::abort();
  }
  return 0;
}
