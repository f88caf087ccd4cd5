// Zelmora - network traffic monitor. Usage totals per interface, day and month.
#include "sampling/UsageTotals.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace zelmora {

namespace {

void AddTo(TUsage& usage, std::uint64_t in, std::uint64_t out) noexcept {
  zelmora::AddTo(usage, TUsage{in, out});
}

[[nodiscard]] std::int64_t MonthNumber(TMonth month) noexcept {
  return std::int64_t{month.Year} * 12 + (month.Month - 1);
}

// The month of a MonthNumber (of a year from 0 on, as the file's four digits give).
[[nodiscard]] TMonth MonthOfNumber(std::int64_t number) noexcept {
  return {static_cast<int>(number / 12), static_cast<int>(number % 12) + 1};
}

[[nodiscard]] bool IsLeapYear(int year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

[[nodiscard]] int DaysInMonth(int year, int month) noexcept {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr std::string_view kCaughtUpTag = "#@caught-up";
constexpr std::string_view kAlertedTag = "#@alerted";

// How a file's lines of one date and interface add up.
constexpr auto kFold = [](TUsage& sum, const TUsage& more) { AddTo(sum, more); };

void AppendLine(std::string& text, const std::string& when, const std::string& name,
                const TUsage& usage) {
  text += when;
  text += '\t';
  text += name;
  text += '\t';
  text += std::to_string(usage.In);
  text += '\t';
  text += std::to_string(usage.Out);
  text += '\n';
}

void AppendCaughtUpLine(std::string& text, const std::string& date, const std::string& name,
                        const TUsage& usage) {
  text += kCaughtUpTag;
  text += '\t';
  AppendLine(text, date, name, usage);
}

void AppendAlertedLine(std::string& text, const std::string& periodFirst, const std::string& name,
                       int level) {
  text += kAlertedTag;
  text += '\t';
  text += periodFirst;
  text += '\t';
  text += name;
  text += '\t';
  text += std::to_string(level);
  text += '\n';
}

constexpr std::string_view kHeader =
    "# Zelmora usage totals: bytes received (in) and sent (out) per interface, counted\n"
    "# while Zelmora ran or, at its start, moved while it was closed. Fields are separated\n"
    "# by one tab:\n"
    "# YYYY-MM-DD\tinterface\tbytes in\tbytes out   (one local calendar day)\n"
    "# YYYY-MM\tinterface\tbytes in\tbytes out   (one month)\n"
    "# The #@caught-up lines give what of a day's bytes moved while Zelmora was closed, the\n"
    "# #@alerted lines the allowance level last warned of in a billing period, and the\n"
    "# #@reading lines the interfaces' counters at this write, for the next start.\n";

// The sizes of the file's lines, counted as the Append*Line functions above write them: the
// size limit measures every line of tens of thousands of interfaces at each write, where
// writing them out to measure them would cost as much as the write itself.

// The decimal digits of value, as std::to_string writes it: from the bit length, which gives
// the count or one more (log10(2) is 1233 / 4096 to within 1e-5), put right by one compare.
[[nodiscard]] std::size_t DecimalDigits(std::uint64_t value) noexcept {
  static constexpr std::uint64_t kPowers[] = {1u,
                                              10u,
                                              100u,
                                              1000u,
                                              10000u,
                                              100000u,
                                              1000000u,
                                              10000000u,
                                              100000000u,
                                              1000000000u,
                                              10000000000u,
                                              100000000000u,
                                              1000000000000u,
                                              10000000000000u,
                                              100000000000000u,
                                              1000000000000000u,
                                              10000000000000000u,
                                              100000000000000000u,
                                              1000000000000000000u,
                                              10000000000000000000u};
  const auto guess = static_cast<std::size_t>(std::bit_width(value | 1) * 1233 >> 12);
  return guess + ((value | 1) >= kPowers[guess] ? 1 : 0);
}

// The width of value as "%0*d" writes it with the given width: its digits and its sign, or
// width when that is more.
[[nodiscard]] std::size_t PaddedWidth(int value, std::size_t width) noexcept {
  const std::int64_t wide = value;
  const std::size_t digits =
      DecimalDigits(static_cast<std::uint64_t>(wide < 0 ? -wide : wide)) + (wide < 0 ? 1 : 0);
  return std::max(digits, width);
}

// IsoDateText(date).size() and IsoMonthText(month).size(): ten and seven bytes, more for a
// year beyond 9999 (a clock far off).
[[nodiscard]] std::size_t DateSize(TDate date) noexcept {
  return PaddedWidth(date.Year, 4) + 1 + PaddedWidth(date.Month, 2) + 1 + PaddedWidth(date.Day, 2);
}
[[nodiscard]] std::size_t MonthSize(TMonth month) noexcept {
  return PaddedWidth(month.Year, 4) + 1 + PaddedWidth(month.Month, 2);
}

// A line of AppendLine after its date: the name and the two counts, three tabs and the line
// end.
[[nodiscard]] std::size_t LineSizeAfterDate(std::size_t nameSize, const TUsage& usage) noexcept {
  return 1 + nameSize + 1 + DecimalDigits(usage.In) + 1 + DecimalDigits(usage.Out) + 1;
}
[[nodiscard]] std::size_t DayLineSize(std::size_t nameSize, TDate date, const TUsage& usage) {
  return DateSize(date) + LineSizeAfterDate(nameSize, usage);
}
[[nodiscard]] std::size_t MonthLineSize(std::size_t nameSize, TMonth month, const TUsage& usage) {
  return MonthSize(month) + LineSizeAfterDate(nameSize, usage);
}
[[nodiscard]] std::size_t CaughtUpLineSize(std::size_t nameSize, TDate date, const TUsage& usage) {
  return kCaughtUpTag.size() + 1 + DayLineSize(nameSize, date, usage);
}
[[nodiscard]] std::size_t AlertedLineSize(std::size_t nameSize, TDate periodFirst, int level) {
  return kAlertedTag.size() + 1 + DateSize(periodFirst) + 1 + nameSize + 1 + PaddedWidth(level, 1) +
         1;
}

}  // namespace

namespace {

// The digits of value, right-aligned to end, over the zeros of text.
void PutDigits(std::string& text, std::size_t end, int value) {
  for (std::size_t at = end; value != 0; value /= 10) {
    text[--at] = static_cast<char>('0' + value % 10);
  }
}

}  // namespace

// The digits are put in place by hand: the totals file and a report of thousands of
// interfaces write tens of thousands of dates, and snprintf reads its format each time.
std::string IsoDateText(TDate date) {
  if (date.Year < 0 || date.Year > 9999 || date.Month < 0 || date.Month > 99 || date.Day < 0 ||
      date.Day > 99) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
    return text;
  }
  std::string text = "0000-00-00";
  PutDigits(text, 4, date.Year);
  PutDigits(text, 7, date.Month);
  PutDigits(text, 10, date.Day);
  return text;
}

std::string IsoMonthText(TMonth month) {
  if (month.Year < 0 || month.Year > 9999 || month.Month < 0 || month.Month > 99) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", month.Year, month.Month);
    return text;
  }
  std::string text = "0000-00";
  PutDigits(text, 4, month.Year);
  PutDigits(text, 7, month.Month);
  return text;
}

std::int64_t DayNumber(TDate date) noexcept {
  // Days from the civil date, after H. Hinnant's "chrono-compatible low-level date
  // algorithms": eras of 400 years that start on March 1.
  const std::int64_t y = std::int64_t{date.Year} - (date.Month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t m = date.Month;
  const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.Day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

TDate DateOfDayNumber(std::int64_t days) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

TDate LocalDate(std::time_t when) {
  // std::localtime looks at TZ each time (localtime_r need not): a time zone changed while
  // the program runs decides the dates from then on.
  const std::tm* local = std::localtime(&when);
  if (local == nullptr) return {};
  return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday};
}

TMonth PreviousMonth(TMonth month) noexcept {
  return month.Month == 1 ? TMonth{month.Year - 1, 12} : TMonth{month.Year, month.Month - 1};
}

TPeriod BillingPeriod(TDate date, int billingDay) noexcept {
  if (billingDay < kFirstBillingDay || billingDay > kLastBillingDay) billingDay = 1;
  TMonth first = MonthOf(date);
  if (date.Day < billingDay) first = PreviousMonth(first);
  const TMonth next =
      first.Month == 12 ? TMonth{first.Year + 1, 1} : TMonth{first.Year, first.Month + 1};
  return {{first.Year, first.Month, billingDay},
          DateOfDayNumber(DayNumber({next.Year, next.Month, billingDay}) - 1)};
}

TPeriod PreviousPeriod(TPeriod period, int billingDay) noexcept {
  return BillingPeriod(DateOfDayNumber(DayNumber(period.First) - 1), billingDay);
}

TUsageTotals::TInterface& TUsageTotals::AddToDate(std::string_view name, TDate today,
                                                  std::uint64_t in, std::uint64_t out) {
  TInterface& interface = Named(name);
  AddTo(interface.Days[today], in, out);
  AddTo(interface.Months[MonthOf(today)], in, out);
  FChanged = true;
  return interface;
}

void TUsageTotals::Add(std::string_view name, TDate today, std::uint64_t in, std::uint64_t out) {
  if (in == 0 && out == 0) return;
  AddTo(AddToDate(name, today, in, out).SinceStart, in, out);
}

void TUsageTotals::AddCaughtUp(std::string_view name, TDate today, std::uint64_t in,
                               std::uint64_t out) {
  if (in == 0 && out == 0) return;
  AddTo(AddToDate(name, today, in, out).CaughtUp[today], in, out);
}

TUsageTotals::TInterface& TUsageTotals::Named(std::string_view name) {
  // Looked up by the view first: a file read names each interface on dozens of lines.
  const auto found = FInterfaces.find(name);
  if (found != FInterfaces.end()) return found->second;
  return FInterfaces.emplace(std::string(name), TInterface{}).first->second;
}

const TUsageTotals::TInterface* TUsageTotals::Find(std::string_view name) const {
  const auto found = FInterfaces.find(name);
  return found != FInterfaces.end() ? &found->second : nullptr;
}

std::vector<std::string> TUsageTotals::Names() const {
  std::vector<std::string> names;
  names.reserve(FInterfaces.size());
  for (const auto& [name, interface] : FInterfaces) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

TUsage TUsageTotals::Day(std::string_view name, TDate date) const {
  const TInterface* interface = Find(name);
  if (interface == nullptr) return {};
  const auto day = interface->Days.find(date);
  return day != interface->Days.end() ? day->second : TUsage{};
}

TUsage TUsageTotals::Month(std::string_view name, TMonth month) const {
  const TInterface* interface = Find(name);
  if (interface == nullptr) return {};
  const auto found = interface->Months.find(month);
  return found != interface->Months.end() ? found->second : TUsage{};
}

TUsage TUsageTotals::CaughtUp(std::string_view name, TDate date) const {
  const TInterface* interface = Find(name);
  if (interface == nullptr) return {};
  const auto day = interface->CaughtUp.find(date);
  return day != interface->CaughtUp.end() ? day->second : TUsage{};
}

int TUsageTotals::AlertedLevel(std::string_view name, TDate periodFirst) const {
  const TInterface* interface = Find(name);
  return interface != nullptr && interface->AlertPeriod == periodFirst ? interface->AlertLevel : 0;
}

std::optional<TDate> TUsageTotals::AlertedPeriod(std::string_view name) const {
  const TInterface* interface = Find(name);
  if (interface == nullptr || interface->AlertLevel == 0) return std::nullopt;
  return interface->AlertPeriod;
}

void TUsageTotals::SetAlertedLevel(std::string_view name, TDate periodFirst, int level) {
  if (AlertedLevel(name, periodFirst) == level) return;
  TInterface& interface = Named(name);
  interface.AlertPeriod = periodFirst;
  interface.AlertLevel = level;
  FChanged = true;
}

TUsage TUsageTotals::SinceStart(std::string_view name) const {
  const TInterface* interface = Find(name);
  return interface != nullptr ? interface->SinceStart : TUsage{};
}

bool IsCalendarMonth(TPeriod period) noexcept {
  return period.First.Day == 1 &&
         period.Last.Day == DaysInMonth(period.Last.Year, period.Last.Month) &&
         MonthOf(period.First) == MonthOf(period.Last);
}

TUsage TUsageTotals::Period(std::string_view name, TPeriod period) const {
  if (IsCalendarMonth(period)) return Month(name, MonthOf(period.First));
  const TInterface* interface = Find(name);
  TUsage usage;
  if (interface == nullptr) return usage;
  for (auto day = interface->Days.lower_bound(period.First);
       day != interface->Days.end() && day->first <= period.Last; ++day) {
    AddTo(usage, day->second.In, day->second.Out);
  }
  return usage;
}

std::vector<TUsage> TUsageTotals::LastDays(std::string_view name, TDate today, int count) const {
  std::vector<TUsage> days;
  const std::int64_t last = DayNumber(today);
  for (std::int64_t day = last - count + 1; day <= last; ++day) {
    days.push_back(Day(name, DateOfDayNumber(day)));
  }
  return days;
}

TDate TUsageTotals::FirstKeptDay(TDate today) noexcept {
  return DateOfDayNumber(DayNumber(today) - (kKeptDays - 1));
}

TMonth TUsageTotals::FirstKeptMonth(TDate today) noexcept {
  return MonthOfNumber(MonthNumber(MonthOf(today)) - (kKeptMonths - 1));
}

void TUsageTotals::Prune(TDate today) {
  const TDate firstDay = FirstKeptDay(today);
  const TMonth firstMonth = FirstKeptMonth(today);
  for (auto entry = FInterfaces.begin(); entry != FInterfaces.end();) {
    TInterface& interface = entry->second;
    const std::size_t before = interface.Days.size() + interface.Months.size();
    interface.Days.EraseBefore(firstDay);
    interface.CaughtUp.EraseBefore(firstDay);
    interface.Months.EraseBefore(firstMonth);
    if (interface.Days.size() + interface.Months.size() != before) FChanged = true;
    // An interface with nothing kept and nothing counted in this run is forgotten.
    const bool empty =
        interface.Days.empty() && interface.Months.empty() && interface.SinceStart == TUsage{};
    entry = empty ? FInterfaces.erase(entry) : std::next(entry);
  }
}

std::optional<TDate> TSettledDate::Read(std::time_t now) {
  const TDate date = LocalDate(now);
  // A new date, or a clock set back within the date, starts the hour again.
  if (date != FDate || now < FLast) {
    FDate = date;
    FSince = now;
    FSettled = false;
  }
  FLast = now;
  if (FSettled || now - FSince < kHeldSeconds) return std::nullopt;
  FSettled = true;
  return date;
}

std::string TUsageTotals::Format() const {
  // Dates first, then names: a person reads a day's interfaces together, and a script that
  // wants one interface filters on the second field.
  std::map<TDate, std::vector<std::pair<const std::string*, TUsage>>> days;
  std::map<TMonth, std::vector<std::pair<const std::string*, TUsage>>> months;
  std::vector<const std::pair<const std::string, TInterface>*> byName;
  for (const auto& entry : FInterfaces) byName.push_back(&entry);
  std::sort(byName.begin(), byName.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : byName) {
    const auto& [name, interface] = *entry;
    for (const auto& [date, usage] : interface.Days) days[date].emplace_back(&name, usage);
    for (const auto& [month, usage] : interface.Months) months[month].emplace_back(&name, usage);
  }
  std::string text(kHeader);
  for (const auto& [date, entries] : days) {
    for (const auto& [name, usage] : entries) AppendLine(text, IsoDateText(date), *name, usage);
  }
  for (const auto& [month, entries] : months) {
    for (const auto& [name, usage] : entries) AppendLine(text, IsoMonthText(month), *name, usage);
  }
  for (const auto* entry : byName) {
    const auto& [name, interface] = *entry;
    for (const auto& [date, usage] : interface.CaughtUp) {
      AppendCaughtUpLine(text, IsoDateText(date), name, usage);
    }
    if (interface.AlertLevel != 0) {
      AppendAlertedLine(text, IsoDateText(interface.AlertPeriod), name, interface.AlertLevel);
    }
  }
  return text;
}

std::size_t TUsageTotals::InterfaceSize(const std::string& name, const TInterface& interface) {
  std::size_t size = 0;
  for (const auto& [date, usage] : interface.Days) size += DayLineSize(name.size(), date, usage);
  for (const auto& [month, usage] : interface.Months) {
    size += MonthLineSize(name.size(), month, usage);
  }
  for (const auto& [date, usage] : interface.CaughtUp) {
    size += CaughtUpLineSize(name.size(), date, usage);
  }
  if (interface.AlertLevel != 0) {
    size += AlertedLineSize(name.size(), interface.AlertPeriod, interface.AlertLevel);
  }
  return size;
}

std::size_t TUsageTotals::FormatSize() const {
  std::size_t size = kHeader.size();
  for (const auto& [name, interface] : FInterfaces) size += InterfaceSize(name, interface);
  return size;
}

void TUsageTotals::KeepWithin(std::size_t maxBytes, const std::vector<std::string_view>& present) {
  using TEntry = decltype(FInterfaces)::iterator;
  struct TCandidate {
    TEntry Entry;
    std::size_t Size;      // of its lines
    std::size_t History;   // its days and months
    std::int64_t LastDay;  // the day number of its last day with bytes
    bool Present;
  };
  std::unordered_set<const TInterface*> there;
  there.reserve(present.size());
  for (const std::string_view name : present) {
    if (const TInterface* interface = Find(name)) there.insert(interface);
  }
  std::vector<TCandidate> candidates;
  candidates.reserve(FInterfaces.size());
  std::size_t size = kHeader.size();
  for (auto entry = FInterfaces.begin(); entry != FInterfaces.end(); ++entry) {
    const auto& [name, interface] = *entry;
    TCandidate candidate{entry, InterfaceSize(name, interface),
                         interface.Days.size() + interface.Months.size(),
                         std::numeric_limits<std::int64_t>::min(), there.count(&interface) != 0};
    // Days are kept for the last weeks only: an interface without any moved its last bytes in
    // its last month, counted here as that month's last day.
    if (!interface.Days.empty()) {
      candidate.LastDay = DayNumber(interface.Days.back().first);
    } else if (!interface.Months.empty()) {
      const TMonth last = interface.Months.back().first;
      candidate.LastDay = DayNumber({last.Year, last.Month, DaysInMonth(last.Year, last.Month)});
    }
    size += candidate.Size;
    candidates.push_back(candidate);
  }
  if (size <= maxBytes) return;
  FChanged = true;
  std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
    if (a.History != b.History) return a.History < b.History;
    return a.LastDay != b.LastDay ? a.LastDay < b.LastDay : a.Entry->first < b.Entry->first;
  });
  std::vector<TEntry> dropped;
  // Drops the candidates of the kind whole, in their order, until the text fits; one that
  // takes no room would free nothing and lose this run's figures.
  const auto dropWhole = [&](bool presentOnes) {
    for (TCandidate& candidate : candidates) {
      if (size <= maxBytes) return;
      if (candidate.Present != presentOnes || candidate.Size == 0) continue;
      size -= candidate.Size;
      candidate.Size = 0;
      dropped.push_back(candidate.Entry);
    }
  };
  dropWhole(false);
  if (size > maxBytes) {
    // The bytes of the present interfaces' lines by the day number of their date; a month's
    // line counts on its last day, as it takes bytes until then.
    std::map<std::int64_t, std::size_t> byDay;
    const auto add = [&byDay](std::map<std::int64_t, std::size_t>::iterator& at, std::int64_t day,
                              std::size_t bytes) {
      // Each interface's entries come in time order, mostly on the dates of the one before:
      // a walk from the last one found rather than a search each.
      while (at != byDay.end() && at->first < day) ++at;
      if (at == byDay.end() || at->first != day) at = byDay.emplace_hint(at, day, 0);
      at->second += bytes;
    };
    for (const TCandidate& candidate : candidates) {
      if (!candidate.Present) continue;
      const std::size_t nameSize = candidate.Entry->first.size();
      const TInterface& interface = candidate.Entry->second;
      auto at = byDay.begin();
      for (const auto& [date, usage] : interface.Days) {
        add(at, DayNumber(date), DayLineSize(nameSize, date, usage));
      }
      at = byDay.begin();
      for (const auto& [date, usage] : interface.CaughtUp) {
        add(at, DayNumber(date), CaughtUpLineSize(nameSize, date, usage));
      }
      at = byDay.begin();
      for (const auto& [month, usage] : interface.Months) {
        add(at, DayNumber({month.Year, month.Month, DaysInMonth(month.Year, month.Month)}),
            MonthLineSize(nameSize, month, usage));
      }
    }
    // The first day that stays: lines dated before it go.
    std::optional<std::int64_t> firstKept;
    for (const auto& [day, bytes] : byDay) {
      if (size <= maxBytes) {
        firstKept = day;
        break;
      }
      size -= bytes;
    }
    for (TCandidate& candidate : candidates) {
      if (!candidate.Present) continue;
      TInterface& interface = candidate.Entry->second;
      if (firstKept) {
        const TDate first = DateOfDayNumber(*firstKept);
        interface.Days.EraseBefore(first);
        interface.CaughtUp.EraseBefore(first);
        interface.Months.EraseBefore(MonthOf(first));
      } else {
        interface.Days = {};
        interface.CaughtUp = {};
        interface.Months = {};
      }
      candidate.Size = InterfaceSize(candidate.Entry->first, interface);
      // One left with nothing to keep is forgotten, as Prune forgets one.
      if (interface.Days.empty() && interface.Months.empty() && interface.CaughtUp.empty() &&
          interface.AlertLevel == 0 && interface.SinceStart == TUsage{}) {
        dropped.push_back(candidate.Entry);
      }
    }
    dropWhole(true);
  }
  for (const TEntry entry : dropped) FInterfaces.erase(entry);
}

namespace {

// Splits a line into exactly count tab-separated fields; false for any other number.
template <std::size_t count>
[[nodiscard]] bool SplitFields(std::string_view line, std::string_view (&fields)[count]) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i + 1 == count)) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  }
  return true;
}

// "YYYY-MM" (day left at 1, month set) or "YYYY-MM-DD" (month false).
[[nodiscard]] bool ParseWhen(std::string_view when, TDate& date, bool& month) {
  // The digits stand at fixed places, four or two of them, too few to overflow: read in place,
  // as every line of the file starts with a date.
  const auto digits = [when](std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (when[i] < '0' || when[i] > '9') return false;
      value = value * 10 + (when[i] - '0');
    }
    return true;
  };
  if ((when.size() != 7 && when.size() != 10) || when[4] != '-' || !digits(0, 4, date.Year) ||
      !digits(5, 2, date.Month) || date.Month < 1 || date.Month > 12) {
    return false;
  }
  month = when.size() == 7;
  if (month) return true;
  return when[7] == '-' && digits(8, 2, date.Day) && date.Day >= 1 &&
         date.Day <= DaysInMonth(date.Year, date.Month);
}

[[nodiscard]] bool ParseDay(std::string_view when, TDate& date) {
  bool month = false;
  return ParseWhen(when, date, month) && !month;
}

}  // namespace

// Read where it stands, in one pass, each field up to the byte that ends it: finding the line's
// end first, then each tab, then reading each field went over every byte two or three times,
// with a memchr call per field, on each of a large file's hundreds of thousands of lines.
std::size_t ReadTotalLine(std::string_view text, TTotalLine& line) {
  // The first field, "YYYY-MM-DD" or "YYYY-MM", ends at its first tab, which only these two
  // lengths can have.
  const std::size_t whenEnd = text.size() > 7 && text[7] == '\t' ? 7 : 10;
  if (text.size() <= whenEnd || text[whenEnd] != '\t' ||
      !ParseWhen(text.substr(0, whenEnd), line.Date, line.Month)) {
    return 0;
  }
  // A name holds any byte but tab, CR and LF (a CR only where it does not end the line).
  std::size_t at = whenEnd + 1;
  while (at < text.size() && text[at] != '\t' && text[at] != '\n') ++at;
  if (at == text.size() || text[at] != '\t') return 0;
  line.Name = text.substr(whenEnd + 1, at - whenEnd - 1);
  ++at;
  const std::size_t inDigits = ReadDecimal(text.substr(at), line.Usage.In);
  at += inDigits;
  if (inDigits == 0 || at == text.size() || text[at] != '\t') return 0;
  ++at;
  const std::size_t outDigits = ReadDecimal(text.substr(at), line.Usage.Out);
  at += outDigits;
  if (outDigits == 0) return 0;
  if (at == text.size()) return at;
  if (text[at] == '\n') return at + 1;
  if (text[at] != '\r') return 0;
  ++at;
  if (at == text.size()) return at;
  return text[at] == '\n' ? at + 1 : 0;
}

void TUsageTotals::ParseComment(std::string_view line) {
  std::string_view fields[5];
  TDate date;
  if (line.starts_with(kCaughtUpTag) && SplitFields(line, fields) && fields[0] == kCaughtUpTag &&
      ParseDay(fields[1], date)) {
    TUsage usage;
    if (ParseDecimal(fields[3], 0, usage.In) && ParseDecimal(fields[4], 0, usage.Out) &&
        usage != TUsage{}) {
      Named(fields[2]).CaughtUp.Append(date, usage, kFold);
    }
    return;
  }
  std::string_view alerted[4];
  int level = 0;
  if (line.starts_with(kAlertedTag) && SplitFields(line, alerted) && alerted[0] == kAlertedTag &&
      ParseDay(alerted[1], date) && ParseDecimal(alerted[3], 0, level) && level >= 1 &&
      level <= 100) {
    TInterface& interface = Named(alerted[2]);
    interface.AlertPeriod = date;
    interface.AlertLevel = level;
  }
}

std::optional<TUsageTotals> TUsageTotals::Parse(std::string_view text, int* badLine) {
  TUsageTotals totals;
  TFileNames<TInterface> names;
  const auto named = [&totals](std::string_view name) -> TInterface& { return totals.Named(name); };
  const bool read = ReadTotalsText(
      text,
      [&](const TTotalLine& line) {
        TInterface& interface = names.Of(line, named);
        if (line.Month) {
          interface.Months.Append(MonthOf(line.Date), line.Usage, kFold);
        } else {
          interface.Days.Append(line.Date, line.Usage, kFold);
        }
      },
      [&totals](std::string_view comment) { totals.ParseComment(comment); }, badLine);
  if (!read) return std::nullopt;
  for (auto& [name, interface] : totals.FInterfaces) {
    interface.Days.Order(kFold);
    interface.Months.Order(kFold);
    interface.CaughtUp.Order(kFold);
  }
  return totals;
}

std::string FormatAmount(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  // Tenths of the unit, rounded half up; the remainder times 10 stays below 2^44.
  std::uint64_t divisor = 1024;
  std::uint64_t tenths = 0;
  std::size_t unit = 0;
  for (;; ++unit, divisor *= 1024) {
    tenths = bytes / divisor * 10 + (bytes % divisor * 10 + divisor / 2) / divisor;
    // 1023.96 KB rounds to 1024.0 KB: that is 1.0 MB.
    if (tenths < 10240 || unit + 1 == std::size(kUnits)) break;
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

}  // namespace zelmora
