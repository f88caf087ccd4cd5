// Zelmora - network traffic monitor. Allowances: how many bytes a provider allows an interface
// in a billing period, read from the settings, and how much of it the period's use has taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sampling/UsageTotals.h"

namespace zelmora {

class TIniFile;

// The settings that go with the totals: [Verbrauch] Monatsbeginn=N is the billing day for
// all interfaces; [Kontingent] holds one allowance per interface, in GB of 10^9 bytes.
constexpr const char* kUsageSection = "Verbrauch";
constexpr const char* kBillingDayKey = "Monatsbeginn";
constexpr const char* kAllowanceSection = "Kontingent";

// Providers count in powers of ten: an allowance's GB is 10^9 bytes (the rest of the program
// counts 1024-based).
constexpr std::uint64_t kGigabyte = 1'000'000'000;
// The largest allowance read: 10^9 GB, an exabyte, far above any plan and well inside 2^64.
constexpr double kMostGigabytes = 1e9;

// The billing day a setting's value gives: kFirstBillingDay .. kLastBillingDay as it stands,
// anything else 1.
[[nodiscard]] int BillingDayOf(std::int32_t value) noexcept;
[[nodiscard]] int ReadBillingDay(const TIniFile& ini);

// An interface name as a key of [Kontingent]: "%" and "=" anywhere, and a ";" or "[" at the
// start (which would make the line a comment or a heading), written as %25, %3D, %3B, %5B.
[[nodiscard]] std::string AllowanceKey(std::string_view name);
// The name a key stands for: those four escapes (hex digits of either case) decoded, any
// other text as it stands.
[[nodiscard]] std::string AllowanceName(std::string_view key);

// An allowance's value in bytes: a decimal number of GB with a point or a comma ("50",
// "7.5", "7,5"), blanks around it allowed. Zero, empty, negative, above kMostGigabytes or
// unreadable: none.
[[nodiscard]] std::optional<std::uint64_t> ParseAllowance(std::string_view text);
// The value as the file keeps it: the GB with a decimal point, no more digits than it needs
// ("50", "7.5", "0.05").
[[nodiscard]] std::string AllowanceText(std::uint64_t bytes);

// The levels that warn, in percent of the allowance.
constexpr int kAllowanceLevels[] = {80, 90, 100};
// The share of the allowance used, in percent rounded down (above 100 once exceeded).
[[nodiscard]] std::uint64_t AllowancePercent(std::uint64_t used, std::uint64_t allowance) noexcept;
// The highest level of kAllowanceLevels that used has reached; 0 below the first.
[[nodiscard]] int AllowanceLevel(std::uint64_t used, std::uint64_t allowance) noexcept;
// "Allowance: 63 % of 50 GB (10^9 bytes)", in the user's language (Windows-1252).
[[nodiscard]] std::string AllowanceLine(std::uint64_t used, std::uint64_t allowance);
// An amount in powers of ten, as the allowance counts: one decimal, rounded down, in the
// largest of kB, MB, GB and TB (10^3 .. 10^12 bytes) that keeps it at 1 or more ("40.0 GB",
// "40.5 MB"); bytes below 1000 ("999 B").
[[nodiscard]] std::string DecimalAmount(std::uint64_t bytes);

// The allowances of [Kontingent], by interface name without regard to letter case
// (Windows-1252 folding, as the settings' keys compare): names that differ only in case share
// one. A key that comes twice counts once, the first.
class TAllowances {
 public:
  [[nodiscard]] static TAllowances Read(const TIniFile& ini);
  // The allowance of the interface, in bytes; nullopt when none is set.
  [[nodiscard]] std::optional<std::uint64_t> Of(std::string_view name) const;
  void Set(std::string_view name, std::optional<std::uint64_t> bytes);
  [[nodiscard]] bool Empty() const noexcept { return FBytes.empty(); }

 private:
  std::unordered_map<std::string, std::uint64_t> FBytes;  // by the name folded to lower case
};

// A warning that an interface's use reached a level of its allowance.
struct TAllowanceNotice {
  std::string Name;  // as the totals hold it
  int Level = 0;     // one of kAllowanceLevels
  std::uint64_t Used = 0;
  std::uint64_t Allowance = 0;
  TDate PeriodFirst;
};

// Checks the interface's use in the billing period of today against its allowance. The first
// time in a period that the use reaches a level above the one last warned of, the totals
// remember the level (so a restart does not warn again) and the notice comes back, for the
// highest level reached; levels above the use (after the allowance was raised) are armed
// again. Without an allowance nothing happens.
[[nodiscard]] std::optional<TAllowanceNotice> CheckAllowance(TUsageTotals& totals,
                                                             const TAllowances& allowances,
                                                             std::string_view name, TDate today,
                                                             int billingDay);

// The notice's texts: "wlp2s0: 80 % of the allowance used" and "40.0 GB of 50 GB since 1
// December", in the user's language and in UTF-8 (the name is Windows-1252 text, as the
// window shows it).
[[nodiscard]] std::string NoticeSummary(const TAllowanceNotice& notice);
[[nodiscard]] std::string NoticeBody(const TAllowanceNotice& notice);

}  // namespace zelmora
