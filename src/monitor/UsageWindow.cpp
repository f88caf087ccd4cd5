// Zelmora - network traffic monitor. The usage window and its day charts.
#include "monitor/UsageWindow.h"

#include <algorithm>
#include <cmath>

#include "monitor/Unit1.h"
#include "monitor/WindowText.h"
#include "platform/SysUtils.h"

namespace zelmora {

namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "17 Dec 2026", or "17 Dec" without the year.
std::string DateText(TDate date, bool year) {
  std::string text = IntToStr(date.Day) + " " + kMonthNames[(date.Month - 1) % 12];
  if (year) text += " " + IntToStr(date.Year);
  return text;
}

constexpr int kChartHeight = 73;

void LoadChart(TDayChart& chart, TForm& parent, int top, TColor color, int tabOrder,
               const char* name) {
  chart.SetParent(&parent);
  chart.SetBounds(0, top, TDayChart::kWidth, kChartHeight);
  chart.SetColor(color);
  chart.SetTabStop(true);
  chart.SetTabOrder(tabOrder);
  chart.SetAccessibleName(name);
  chart.SetMaxVal(TDayChart::kTop);
  chart.SetDivisions(TDayChart::kDays);
  chart.SetStyle(TTrendStyle::tsBar);
  chart.SetGridStyle(TGridStyle::gsYGrid);
  chart.SetGridYstep(TDayChart::kTop / 4);
}

std::string MonthLine(const char* which, const TUsage& usage) {
  return std::string(which) + ": in " + FormatAmount(usage.In) + ", out " + FormatAmount(usage.Out);
}

}  // namespace

void TDayChart::SetDays(std::vector<std::pair<TDate, TUsage>> days, std::uint64_t largest) {
  FDays = std::move(days);
  FLargest = largest;
  for (const auto& [date, usage] : FDays) {
    // The share of the largest day, in thousandths: 0 when nothing was counted at all.
    const double share =
        largest == 0 ? 0.0 : static_cast<double>(Bytes(usage)) / static_cast<double>(largest);
    AddValue(static_cast<std::int32_t>(std::lround(share * kTop)));
  }
}

int TDayChart::DayAt(int x) const {
  // The painter's bars: bar i runs from kMargin + i * step to kMargin + (i + 1) * step, step
  // being the width within the margins over the number of values.
  const double step = static_cast<double>(Width() - 2 * kMargin) / Divisions();
  if (x < kMargin || step <= 0) return -1;
  const auto day = static_cast<int>((x - kMargin) / step);
  return day < static_cast<int>(FDays.size()) ? day : -1;
}

std::string TDayChart::HintAt(int x, int) const {
  const int day = DayAt(x);
  if (day < 0) return {};
  const auto& [date, usage] = FDays[static_cast<std::size_t>(day)];
  return DateText(date, true) + "\nout " + FormatAmount(usage.Out) + "\nin " +
         FormatAmount(usage.In);
}

std::string TDayChart::AccessibleDescription() const {
  std::string text = std::string(FOut ? "Bytes out" : "Bytes in") + " per day, scale " +
                     FormatAmount(FLargest) + ":";
  for (std::size_t i = 0; i < FDays.size(); ++i) {
    text += (i == 0 ? " " : ", ") + DateText(FDays[i].first, false) + " " +
            FormatAmount(Bytes(FDays[i].second));
  }
  return text;
}

TUsageForm::TUsageForm() {
  SetCaption("Verbrauch");
  SetConstraints(kWidth, kHeight, kHeight);
  SetBounds(0, 0, kWidth, kHeight);
  SetColor(clWindow);
  SetCloseOnEscape(true);
  SetProgramIcon(*this);
  LoadWindowLabel(Label1, *this, 1, "Traffic out, last 31 days");
  LoadChart(DayChart1, *this, 15, clGreen, 0, "Traffic out per day");
  LoadScaleLabel(Label2, DayChart1, "0 B");
  LoadWindowLabel(Label3, *this, 90, "Traffic in, last 31 days");
  LoadChart(DayChart2, *this, 104, clNavy, 1, "Traffic in per day");
  LoadScaleLabel(Label4, DayChart2, "0 B");
  LoadWindowLabel(Label5, *this, 180, "This month");
  LoadWindowLabel(Label6, *this, 194, "Last month");
}

void TUsageForm::ShowUsage(const TUsageTotals& totals, const std::string& name, TDate today) {
  SetCaption(name.empty() ? std::string("Verbrauch") : "Verbrauch " + name);
  std::vector<std::pair<TDate, TUsage>> days;
  std::uint64_t largest = 0;
  const std::vector<TUsage> figures = name.empty() ? std::vector<TUsage>(TDayChart::kDays)
                                                   : totals.LastDays(name, today, TDayChart::kDays);
  const std::int64_t first = DayNumber(today) - TDayChart::kDays + 1;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    days.emplace_back(DateOfDayNumber(first + static_cast<std::int64_t>(i)), figures[i]);
    largest = std::max({largest, figures[i].In, figures[i].Out});
  }
  // One scale for both charts, named in both corners.
  Label2.SetCaption(FormatAmount(largest));
  Label4.SetCaption(FormatAmount(largest));
  DayChart1.SetDays(days, largest);
  DayChart2.SetDays(std::move(days), largest);
  const TMonth month = MonthOf(today);
  const auto monthly = [&](TMonth which) {
    return name.empty() ? TUsage{} : totals.Month(name, which);
  };
  Label5.SetCaption(MonthLine("This month", monthly(month)));
  Label6.SetCaption(MonthLine("Last month", monthly(PreviousMonth(month))));
}

}  // namespace zelmora
