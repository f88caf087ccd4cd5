// Zelmora - network traffic monitor. The usage window: what one interface moved on each of
// the last 31 days, and this month and the last.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Forms.h"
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

  // The days to show, oldest first (kDays of them), and the largest day of both charts' bars.
  void SetDays(std::vector<std::pair<TDate, TUsage>> days, std::uint64_t largest);

  // The day under x (0 the oldest), or -1 between the margins and the bars.
  [[nodiscard]] int DayAt(int x) const;
  [[nodiscard]] std::string HintAt(int x, int y) const override;
  // "Bytes out per day, scale 1.5 GB: 17 Nov 0 B, 18 Nov 1.2 MB, ..."
  [[nodiscard]] std::string AccessibleDescription() const override;

 private:
  [[nodiscard]] std::uint64_t Bytes(const TUsage& usage) const noexcept {
    return FOut ? usage.Out : usage.In;
  }

  bool FOut;
  std::vector<std::pair<TDate, TUsage>> FDays;
  std::uint64_t FLargest = 0;
};

// The usage window for one interface: out above, in below, each as the last 31 days' bars
// on one scale that fits the largest day, and under them the totals of this month and the
// last. It closes with Escape.
class TUsageForm final : public TForm {
 public:
  // The outer size: the charts' width plus the frame, and the content's height plus it.
  static constexpr int kWidth = TDayChart::kWidth + kFrameWidth;
  static constexpr int kHeight = 211 + kFrameHeight;

  TUsageForm();

  TLabel Label1{this};               // "Traffic out, last 31 days"
  TDayChart DayChart1{this, true};   // bytes out per day
  TLabel Label2{this};               // scale inside DayChart1
  TLabel Label3{this};               // "Traffic in, last 31 days"
  TDayChart DayChart2{this, false};  // bytes in per day
  TLabel Label4{this};               // scale inside DayChart2
  TLabel Label5{this};               // this month
  TLabel Label6{this};               // last month

  // Shows the figures of the interface name as they stand on the date today; an empty name
  // (no interface chosen) shows nothing counted.
  void ShowUsage(const TUsageTotals& totals, const std::string& name, TDate today);
};

}  // namespace zelmora
