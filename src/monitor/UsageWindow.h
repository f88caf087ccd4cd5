// Zelmora - network traffic monitor. The usage window: what one interface moved on each of
// the last 31 days, which day each bar is, and this month and the last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "sampling/UsageTotals.h"
#include "trend/QuiloTrend.h"

namespace zelmora {

// A bar chart of one direction's bytes per day. Each bar's tooltip and the description give
// the day's figure, which the chart's integer values can only show as a height.
class TDayChart final : public TQuiloTrend {
 public:
  static constexpr int kDays = 31;
  static constexpr int kBarWidth = 7;  // pixels, as the monitor's charts give each value
  // The bars' values run 0..kTop: the largest day of the window reaches the top.
  static constexpr std::int32_t kTop = 1000;
  // The chart's width: each day's bar within the chart's margins on either side.
  static constexpr int kWidth = 2 * kMargin + kDays * kBarWidth;

  // out: whether the bars are the bytes sent (else received).
  TDayChart(TControl* owner, bool out) : TQuiloTrend(owner), FOut(out) {}

  // The days to show, oldest first (kDays of them, the last one today), the largest day of
  // both charts' bars, and the first day of the period the totals are counted for.
  void SetDays(std::vector<std::pair<TDate, TUsage>> days, std::uint64_t largest,
               TDate periodStart);
  // What of each day's bytes (as SetDays gives the days) was caught up at a start: moved
  // while the program was closed. The tooltip of a day with any says how much.
  void SetCaughtUp(std::vector<TUsage> caughtUp) { FCaughtUp = std::move(caughtUp); }

  // The day under x (0 the oldest), or -1 between the margins and the bars.
  [[nodiscard]] int DayAt(int x) const;
  [[nodiscard]] std::string HintAt(int x, int y) const override;
  // "Bytes out per day, scale 1.5 GB: 17 Nov 0 B, ..., 1 Dec (period start) 3.0 MB, ...,
  // 17 Dec (today) 1.2 MB"
  [[nodiscard]] std::string AccessibleDescription() const override;

 private:
  [[nodiscard]] std::uint64_t Bytes(const TUsage& usage) const noexcept {
    return FOut ? usage.Out : usage.In;
  }

  bool FOut;
  std::vector<std::pair<TDate, TUsage>> FDays;
  std::vector<TUsage> FCaughtUp;
  std::uint64_t FLargest = 0;
  TDate FPeriodStart;
};

// Whether the bar of date gets its day-of-month number: the 1st, and the 8th, 15th, 22nd
// and 29th unless the next month's 1st is one of the two days after it.
[[nodiscard]] bool HasDayNumber(TDate date) noexcept;

// A strip as wide as a day chart that tells which day each bar is, one column a bar as the
// chart's. From the top: the mark row (a triangle under today's bar), the day numbers in the
// window's font and colours, and the underline row (a line under the bar of the period's
// first day).
class TDayStrip final : public TPanel {
 public:
  static constexpr int kMarkHeight = 4;
  static constexpr int kTextHeight = 14;  // the dialog font's 11-pixel digits and their leading
  static constexpr int kUnderlineHeight = 2;
  static constexpr int kHeight = kMarkHeight + kTextHeight + kUnderlineHeight;

  // A day number as painted: the bar it stands under, and its columns in the strip.
  struct TNumber {
    int Bar = 0;
    std::string Text;
    int Left = 0;
    int Right = 0;  // just past the last column
  };

  explicit TDayStrip(TControl* owner) : TPanel(owner) {}

  // The days of the bars, oldest first (the last one today), and the first day of the period
  // the totals are counted for, marked where it is among them.
  void SetDays(std::vector<TDate> days, TDate periodStart);

  // The numbers Paint draws, left to right, each centred on its bar unless that would take
  // it past an edge of the strip.
  [[nodiscard]] std::vector<TNumber> Numbers();
  // The bar under x (0 the oldest), or -1 in the margins.
  [[nodiscard]] int DayAt(int x) const;
  // The date of the bar under x, and whether it is today or the period's first day.
  [[nodiscard]] std::string HintAt(int x, int y) const override;
  // "Today 17 Dec, period start 1 Dec"
  [[nodiscard]] std::string AccessibleDescription() const override;

 protected:
  void Paint() override;

 private:
  [[nodiscard]] static int BarLeft(int bar) noexcept {
    return TDayChart::kMargin + bar * TDayChart::kBarWidth;
  }
  // The bar of the period's first day, or -1 when it is older than the strip's days.
  [[nodiscard]] int PeriodStartBar() const;

  std::vector<TDate> FDays;
  TDate FPeriodStart;
};

// The usage window for one interface: out above, in below, each as the last 31 days' bars
// on one scale that fits the largest day, and under them the totals of this month and the
// last. It closes with Escape.
class TUsageForm final : public TForm {
 public:
  // The outer size: the charts' width plus the frame, and the content's height plus it.
  static constexpr int kWidth = TDayChart::kWidth + kFrameWidth;
  static constexpr int kHeight = 245 + kFrameHeight;

  TUsageForm();

  TLabel Label1{this};               // "Traffic out, last 31 days"
  TDayChart DayChart1{this, true};   // bytes out per day
  TLabel Label2{this};               // scale inside DayChart1
  TLabel Label3{this};               // "Traffic in, last 31 days"
  TDayChart DayChart2{this, false};  // bytes in per day
  TLabel Label4{this};               // scale inside DayChart2
  TDayStrip DayStrip1{this};         // the day numbers under DayChart2
  TLabel Label5{this};               // this month, or this billing period
  TLabel Label6{this};               // last month, or the last billing period
  TLabel Label7{this};               // the share of the allowance used; empty without one
  TPopupMenu PopupMenu1;             // the context menu of the window and its controls
  TMenuItem& Allowance1;             // "Allowance...": the allowance and the billing day

  // Shows the figures of the interface name as they stand on the date today; an empty name
  // (no interface chosen) shows nothing counted. The billing periods start on billingDay
  // (1: calendar months); today's bar and that of the first day of today's period are
  // marked. allowance: the interface's, in bytes.
  void ShowUsage(const TUsageTotals& totals, const std::string& name, TDate today,
                 int billingDay = 1, std::optional<std::uint64_t> allowance = std::nullopt);
};

}  // namespace zelmora
