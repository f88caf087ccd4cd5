// Zelmora - network traffic monitor. The usage window, its day charts and the strip of days
// under them.
#include "monitor/UsageWindow.h"

#include <algorithm>
#include <cmath>

#include "monitor/ProgramIcon.h"
#include "monitor/WindowText.h"
#include "platform/Language.h"
#include "platform/SysUtils.h"
#include "sampling/Allowance.h"

namespace zelmora {

namespace {

constexpr const char* kMonthNames[] = {
    TrNoop("Dates", "Jan"), TrNoop("Dates", "Feb"), TrNoop("Dates", "Mar"), TrNoop("Dates", "Apr"),
    TrNoop("Dates", "May"), TrNoop("Dates", "Jun"), TrNoop("Dates", "Jul"), TrNoop("Dates", "Aug"),
    TrNoop("Dates", "Sep"), TrNoop("Dates", "Oct"), TrNoop("Dates", "Nov"), TrNoop("Dates", "Dec")};

// "17 Dec 2026", or "17 Dec" without the year (German: "17. Dez 2026").
std::string DateText(TDate date, bool year) {
  const std::string month = Tr("Dates", kMonthNames[(date.Month - 1) % 12]);
  if (!year) return Substitute(Tr("Dates", "%1 %2"), {IntToStr(date.Day), month});
  return Substitute(Tr("Dates", "%1 %2 %3"), {IntToStr(date.Day), month, IntToStr(date.Year)});
}

// What a day's text adds when its bar is marked: " (today)", " (period start)", both, or
// nothing.
std::string MarkText(TDate date, TDate today, TDate periodStart) {
  if (date == today && date == periodStart) return Tr("UsageWindow", " (today, period start)");
  if (date == today) return Tr("UsageWindow", " (today)");
  return date == periodStart ? Tr("UsageWindow", " (period start)") : "";
}

constexpr int kChartHeight = 73;

void LoadChart(TDayChart& chart, TForm& parent, int top, TColor color, int tabOrder,
               const std::string& name) {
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

void LoadDayStrip(TDayStrip& strip, TForm& parent, int top) {
  strip.SetParent(&parent);
  strip.SetBounds(0, top, TDayChart::kWidth, TDayStrip::kHeight);
  strip.SetColor(clWindow);
  strip.SetAccessibleName(Tr("UsageWindow", "Days"));
}

// "This month: in 1.0 MB, out 2.0 MB"; which is a text of the catalog.
std::string MonthLine(const char* which, const TUsage& usage) {
  return Substitute(Tr("UsageWindow", "%1: in %2, out %3"),
                    {Tr("UsageWindow", which), FormatAmount(usage.In), FormatAmount(usage.Out)});
}

}  // namespace

void TDayChart::SetDays(std::vector<std::pair<TDate, TUsage>> days, std::uint64_t largest,
                        TDate periodStart) {
  FDays = std::move(days);
  FLargest = largest;
  FPeriodStart = periodStart;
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
  std::string hint = DateText(date, true) + "\n" +
                     Substitute(Tr("UsageWindow", "out %1\nin %2"),
                                {FormatAmount(usage.Out), FormatAmount(usage.In)});
  const TUsage caughtUp = static_cast<std::size_t>(day) < FCaughtUp.size()
                              ? FCaughtUp[static_cast<std::size_t>(day)]
                              : TUsage{};
  if (caughtUp != TUsage{}) {
    hint += "\n" + Substitute(Tr("UsageWindow", "caught up at a start: out %1, in %2"),
                              {FormatAmount(caughtUp.Out), FormatAmount(caughtUp.In)});
  }
  return hint;
}

std::string TDayChart::AccessibleDescription() const {
  std::string text = Substitute(FOut ? Tr("UsageWindow", "Bytes out per day, scale %1:")
                                     : Tr("UsageWindow", "Bytes in per day, scale %1:"),
                                {FormatAmount(FLargest)});
  for (std::size_t i = 0; i < FDays.size(); ++i) {
    const TDate date = FDays[i].first;
    text += (i == 0 ? " " : ", ") + DateText(date, false) +
            MarkText(date, FDays.back().first, FPeriodStart) + " " +
            FormatAmount(Bytes(FDays[i].second));
  }
  return text;
}

bool HasDayNumber(TDate date) noexcept {
  // A two-digit number in the window's 11-pixel font is some 13 pixels wide, wider than a
  // 7-pixel bar: centred on its bar it reaches into both neighbours. Within a month the
  // numbers stand 7 bars apart; the 29th would stand 1 or 2 bars before the next 1st in every
  // month but those of 31 days, so only those number it. That keeps any two numbers at least
  // 3 bars (21 pixels) apart, centre to centre: room for numbers up to 21 pixels wide.
  if (date.Day == 1) return true;
  if ((date.Day - 1) % 7 != 0) return false;
  const std::int64_t day = DayNumber(date);
  return DateOfDayNumber(day + 1).Day != 1 && DateOfDayNumber(day + 2).Day != 1;
}

void TDayStrip::SetDays(std::vector<TDate> days, TDate periodStart) {
  FDays = std::move(days);
  FPeriodStart = periodStart;
  Invalidate();
}

std::vector<TDayStrip::TNumber> TDayStrip::Numbers() {
  TCanvas& canvas = Canvas();
  canvas.Font = WindowFont();
  std::vector<TNumber> numbers;
  for (std::size_t i = 0; i < FDays.size(); ++i) {
    if (!HasDayNumber(FDays[i])) continue;
    TNumber number{static_cast<int>(i), IntToStr(FDays[i].Day)};
    const int width = canvas.TextWidth(number.Text);
    // Centred on the bar, but whole within the strip: the oldest and the newest bar stand
    // only the chart's margin from its edges.
    const int centred = BarLeft(number.Bar) + (TDayChart::kBarWidth - width) / 2;
    number.Left = std::clamp(centred, 0, std::max(Width() - width, 0));
    number.Right = number.Left + width;
    numbers.push_back(std::move(number));
  }
  return numbers;
}

int TDayStrip::DayAt(int x) const {
  if (x < TDayChart::kMargin) return -1;
  const int day = (x - TDayChart::kMargin) / TDayChart::kBarWidth;
  return day < static_cast<int>(FDays.size()) ? day : -1;
}

std::string TDayStrip::HintAt(int x, int) const {
  const int day = DayAt(x);
  if (day < 0) return {};
  const TDate date = FDays[static_cast<std::size_t>(day)];
  return DateText(date, true) + MarkText(date, FDays.back(), FPeriodStart);
}

std::string TDayStrip::AccessibleDescription() const {
  if (FDays.empty()) return {};
  std::string text = Substitute(Tr("UsageWindow", "Today %1"), {DateText(FDays.back(), false)});
  if (PeriodStartBar() >= 0) {
    text += Substitute(Tr("UsageWindow", ", period start %1"), {DateText(FPeriodStart, false)});
  }
  return text;
}

int TDayStrip::PeriodStartBar() const {
  const auto found = std::find(FDays.begin(), FDays.end(), FPeriodStart);
  return found == FDays.end() ? -1 : static_cast<int>(found - FDays.begin());
}

void TDayStrip::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Assign(Brush());
  canvas.FillRect(ClientRect());
  canvas.Brush.SetStyle(TBrushStyle::bsClear);  // the numbers over the strip's colour
  for (const TNumber& number : Numbers()) canvas.TextOut(number.Left, kMarkHeight, number.Text);
  // The marks in the numbers' colour.
  canvas.Brush.SetColor(canvas.Font.Color);
  if (!FDays.empty()) {
    // A triangle pointing up at today's bar, one pixel at its tip, the bar's width at its base.
    const int centre = BarLeft(static_cast<int>(FDays.size()) - 1) + TDayChart::kBarWidth / 2;
    for (int row = 0; row < kMarkHeight; ++row) {
      canvas.FillRect({centre - row, row, centre + row + 1, row + 1});
    }
  }
  if (const int bar = PeriodStartBar(); bar >= 0) {
    canvas.FillRect(
        {BarLeft(bar), kHeight - kUnderlineHeight, BarLeft(bar) + TDayChart::kBarWidth, kHeight});
  }
}

// In German "Kontingent…", its ellipsis one character of Windows-1252 (0x85).
TUsageForm::TUsageForm() : Allowance1(PopupMenu1.Add(Tr("UsageWindow", "Allowance..."))) {
  Allowance1.SetCheckable(false);
  SetCaption(Tr("UsageWindow", "Usage"));
  SetConstraints(kWidth, kHeight, kHeight);
  SetBounds(0, 0, kWidth, kHeight);
  SetColor(clWindow);
  SetCloseOnEscape(true);
  SetProgramIcon(*this);
  LoadWindowLabel(Label1, *this, 1, Tr("UsageWindow", "Traffic out, last 31 days"));
  LoadChart(DayChart1, *this, 15, clGreen, 0, Tr("UsageWindow", "Traffic out per day"));
  LoadScaleLabel(Label2, DayChart1, "0 B");
  LoadWindowLabel(Label3, *this, 90, Tr("UsageWindow", "Traffic in, last 31 days"));
  LoadChart(DayChart2, *this, 104, clNavy, 1, Tr("UsageWindow", "Traffic in per day"));
  LoadScaleLabel(Label4, DayChart2, "0 B");
  // Under the lower chart only: the upper one's bars stand in the same columns.
  LoadDayStrip(DayStrip1, *this, 104 + kChartHeight);
  LoadWindowLabel(Label5, *this, 200, Tr("UsageWindow", "This month"));
  LoadWindowLabel(Label6, *this, 214, Tr("UsageWindow", "Last month"));
  LoadWindowLabel(Label7, *this, 228, "");
  // A right-click anywhere in the window, and Shift+F10 or the menu key on a chart, opens it.
  for (TControl* control :
       std::initializer_list<TControl*>{this, &Label1, &DayChart1, &Label2, &Label3, &DayChart2,
                                        &Label4, &DayStrip1, &Label5, &Label6, &Label7}) {
    control->SetPopupMenu(&PopupMenu1);
  }
}

void TUsageForm::ShowUsage(const TUsageTotals& totals, const std::string& name, TDate today,
                           int billingDay, std::optional<std::uint64_t> allowance) {
  const std::string usage = Tr("UsageWindow", "Usage");
  SetCaption(name.empty() ? usage : usage + " " + name);
  std::vector<std::pair<TDate, TUsage>> days;
  std::vector<TUsage> caughtUp;
  std::vector<TDate> dates;
  std::uint64_t largest = 0;
  const std::vector<TUsage> figures = name.empty() ? std::vector<TUsage>(TDayChart::kDays)
                                                   : totals.LastDays(name, today, TDayChart::kDays);
  const std::int64_t first = DayNumber(today) - TDayChart::kDays + 1;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    days.emplace_back(DateOfDayNumber(first + static_cast<std::int64_t>(i)), figures[i]);
    dates.push_back(days.back().first);
    caughtUp.push_back(name.empty() ? TUsage{} : totals.CaughtUp(name, dates.back()));
    largest = std::max({largest, figures[i].In, figures[i].Out});
  }
  // One scale for both charts, named in both corners.
  Label2.SetCaption(FormatAmount(largest));
  Label4.SetCaption(FormatAmount(largest));
  const TPeriod period = BillingPeriod(today, billingDay);
  DayChart1.SetCaughtUp(caughtUp);
  DayChart2.SetCaughtUp(std::move(caughtUp));
  DayChart1.SetDays(days, largest, period.First);
  DayChart2.SetDays(std::move(days), largest, period.First);
  DayStrip1.SetDays(std::move(dates), period.First);
  const auto used = [&](TPeriod which) {
    return name.empty() ? TUsage{} : totals.Period(name, which);
  };
  const bool months = BillingDayOf(billingDay) == 1;
  Label5.SetCaption(
      MonthLine(months ? TrNoop("UsageWindow", "This month") : TrNoop("UsageWindow", "This period"),
                used(period)));
  Label6.SetCaption(
      MonthLine(months ? TrNoop("UsageWindow", "Last month") : TrNoop("UsageWindow", "Last period"),
                used(PreviousPeriod(period, billingDay))));
  Label7.SetCaption(allowance && !name.empty() ? AllowanceLine(InPlusOut(used(period)), *allowance)
                                               : std::string());
}

}  // namespace zelmora
