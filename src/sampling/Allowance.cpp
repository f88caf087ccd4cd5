// Zelmora - network traffic monitor. Allowances and the warnings at their levels.
#include "sampling/Allowance.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "platform/IniFiles.h"
#include "platform/Language.h"
#include "platform/SysUtils.h"

namespace zelmora {

namespace {

constexpr const char* kMonthNames[] = {
    TrNoop("Dates", "January"), TrNoop("Dates", "February"), TrNoop("Dates", "March"),
    TrNoop("Dates", "April"),   TrNoop("Dates", "May"),      TrNoop("Dates", "June"),
    TrNoop("Dates", "July"),    TrNoop("Dates", "August"),   TrNoop("Dates", "September"),
    TrNoop("Dates", "October"), TrNoop("Dates", "November"), TrNoop("Dates", "December")};

// The escapes of a key: the character and its code.
struct TEscape {
  char Character;
  std::string_view Code;
};
constexpr TEscape kEscapes[] = {{'%', "%25"}, {'=', "%3D"}, {';', "%3B"}, {'[', "%5B"}};

[[nodiscard]] std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

int BillingDayOf(std::int32_t value) noexcept {
  return value >= kFirstBillingDay && value <= kLastBillingDay ? static_cast<int>(value) : 1;
}

int ReadBillingDay(const TIniFile& ini) {
  return BillingDayOf(ini.ReadInteger(kUsageSection, kBillingDayKey, 1));
}

std::string AllowanceKey(std::string_view name) {
  std::string key;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool escaped = c == '%' || c == '=' || (i == 0 && (c == ';' || c == '['));
    if (!escaped) {
      key += c;
      continue;
    }
    for (const TEscape& escape : kEscapes) {
      if (escape.Character == c) key += escape.Code;
    }
  }
  return key;
}

std::string AllowanceName(std::string_view key) {
  std::string name;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const TEscape* decoded = nullptr;
    for (const TEscape& escape : kEscapes) {
      if (key.size() - i >= 3 && AnsiSameText(key.substr(i, 3), escape.Code)) decoded = &escape;
    }
    if (decoded == nullptr) {
      name += key[i];
    } else {
      name += decoded->Character;
      i += 2;
    }
  }
  return name;
}

std::optional<std::uint64_t> ParseAllowance(std::string_view text) {
  std::string number(TrimView(text));
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  // Digits with at most one point: no sign, exponent, "inf" or "nan" that from_chars takes.
  const bool plain = !number.empty() &&
                     number.find_first_not_of("0123456789.") == std::string::npos &&
                     number.find('.') == number.rfind('.') && number != ".";
  if (!plain) return std::nullopt;
  double gigabytes = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), gigabytes);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!(gigabytes > 0) || gigabytes > kMostGigabytes) return std::nullopt;
  const auto bytes =
      static_cast<std::uint64_t>(std::llround(gigabytes * static_cast<double>(kGigabyte)));
  if (bytes == 0) return std::nullopt;
  return bytes;
}

std::string AllowanceText(std::uint64_t bytes) {
  std::string text = std::to_string(bytes / kGigabyte);
  std::string fraction = std::to_string(bytes % kGigabyte);
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::uint64_t AllowancePercent(std::uint64_t used, std::uint64_t allowance) noexcept {
  if (allowance == 0) return 0;
  // 128 bits: a use near 2^64 bytes times 100 does not fit 64.
  __extension__ using TWide = unsigned __int128;
  const TWide percent = TWide{used} * 100 / allowance;
  return percent > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(percent);
}

int AllowanceLevel(std::uint64_t used, std::uint64_t allowance) noexcept {
  const std::uint64_t percent = AllowancePercent(used, allowance);
  int reached = 0;
  for (const int level : kAllowanceLevels) {
    if (allowance != 0 && percent >= static_cast<std::uint64_t>(level)) reached = level;
  }
  return reached;
}

std::string AllowanceLine(std::uint64_t used, std::uint64_t allowance) {
  return Substitute(Tr("Allowance", "Allowance: %1 % of %2 GB (10^9 bytes)"),
                    {std::to_string(AllowancePercent(used, allowance)), AllowanceText(allowance)});
}

std::string DecimalAmount(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  std::uint64_t unit = 1000;
  std::size_t index = 0;
  while (index + 1 < std::size(kUnits) && bytes / unit >= 1000) {
    unit *= 1000;
    ++index;
  }
  const std::uint64_t tenths = bytes / (unit / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[index];
}

TAllowances TAllowances::Read(const TIniFile& ini) {
  TAllowances allowances;
  for (const auto& [key, value] : ini.ReadSection(kAllowanceSection)) {
    // The section's first key of a name counts, as a read of that key finds it; of two keys
    // that name one interface only in another spelling, the first too.
    const std::string name = Folded(AllowanceName(key));
    if (allowances.FBytes.contains(name)) continue;
    if (const auto bytes = ParseAllowance(value)) allowances.FBytes.emplace(name, *bytes);
  }
  return allowances;
}

std::optional<std::uint64_t> TAllowances::Of(std::string_view name) const {
  if (FBytes.empty()) return std::nullopt;
  const auto found = FBytes.find(Folded(name));
  return found != FBytes.end() ? std::optional(found->second) : std::nullopt;
}

void TAllowances::Set(std::string_view name, std::optional<std::uint64_t> bytes) {
  if (bytes) {
    FBytes.insert_or_assign(Folded(name), *bytes);
  } else {
    FBytes.erase(Folded(name));
  }
}

std::optional<TAllowanceNotice> CheckAllowance(TUsageTotals& totals, const TAllowances& allowances,
                                               std::string_view name, TDate today, int billingDay) {
  const std::optional<std::uint64_t> allowance = allowances.Of(name);
  if (!allowance) return std::nullopt;
  const TPeriod period = BillingPeriod(today, billingDay);
  const std::uint64_t used = InPlusOut(totals.Period(name, period));
  // A clock set back to before the period last warned of began: that period's warnings are
  // no longer known, and the later one's must not be lost, so nothing warns. A period that
  // began on a later day than today's (the billing day moved earlier, say from the 15th to
  // the 1st) but by today is an earlier one's neighbour, not a clock's fault: today's warns.
  if (const auto warnedPeriod = totals.AlertedPeriod(name); warnedPeriod > today) {
    return std::nullopt;
  }
  const int reached = AllowanceLevel(used, *allowance);
  const int warned = totals.AlertedLevel(name, period.First);
  // A raised allowance (or a clock set back) puts the use below levels warned of: they warn
  // again when it reaches them.
  if (reached < warned) totals.SetAlertedLevel(name, period.First, reached);
  if (reached <= warned) return std::nullopt;
  totals.SetAlertedLevel(name, period.First, reached);
  return TAllowanceNotice{std::string(name), reached, used, *allowance, period.First};
}

std::string NoticeSummary(const TAllowanceNotice& notice) {
  return Substitute(TrUtf8("Allowance", "%1: %2 % of the allowance used"),
                    {AnsiToUtf8(notice.Name), std::to_string(notice.Level)});
}

std::string NoticeBody(const TAllowanceNotice& notice) {
  const TDate first = notice.PeriodFirst;
  const std::string since =
      Substitute(TrUtf8("Dates", "%1 %2"),
                 {std::to_string(first.Day), TrUtf8("Dates", kMonthNames[(first.Month - 1) % 12])});
  return Substitute(TrUtf8("Allowance", "%1 of %2 GB since %3"),
                    {DecimalAmount(notice.Used), AllowanceText(notice.Allowance), since});
}

}  // namespace zelmora
