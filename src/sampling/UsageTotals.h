// Zelmora - network traffic monitor. Usage totals: the bytes each interface moved per local
// calendar day and per month, kept across runs, and since this run started.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelmora {

// The decimal number that text starts with, up to its first byte that is no digit: the count
// of its digits, with the number in value; 0 when text starts with no digit or the number is
// beyond the range of T. One pass that checks each step for overflow: a totals file holds two
// or three numbers on each of its hundreds of thousands of lines.
template <class T>
[[nodiscard]] std::size_t ReadDecimal(std::string_view text, T& value) noexcept {
  T number = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (__builtin_mul_overflow(number, T{10}, &number) ||
        __builtin_add_overflow(number, static_cast<T>(text[digits] - '0'), &number)) {
      return 0;
    }
  }
  if (digits != 0) value = number;
  return digits;
}

// A decimal field of exactly width digits (width 0: one or more digits, no sign, blank or
// prefix), in the range of T; value is left alone when the field is none.
template <class T>
[[nodiscard]] bool ParseDecimal(std::string_view field, std::size_t width, T& value) noexcept {
  if (field.empty() || (width != 0 && field.size() != width)) return false;
  T number = 0;
  if (ReadDecimal(field, number) != field.size()) return false;
  value = number;
  return true;
}

// A local calendar date. Ordered, so that it keys a map in time order.
struct TDate {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  friend constexpr auto operator<=>(const TDate&, const TDate&) = default;
};

// A calendar month, the key of a month's total.
struct TMonth {
  int Year = 1970;
  int Month = 1;  // 1..12
  friend constexpr auto operator<=>(const TMonth&, const TMonth&) = default;
};

[[nodiscard]] constexpr TMonth MonthOf(TDate date) noexcept { return {date.Year, date.Month}; }
// "2026-12-17" and "2026-12", ISO 8601's calendar date and month as the totals file and the
// reports write them: four digits of year with leading zeros, and all of a year beyond them
// (a clock far off).
[[nodiscard]] std::string IsoDateText(TDate date);
[[nodiscard]] std::string IsoMonthText(TMonth month);
// The day count since 1970-01-01 of a proleptic Gregorian date, and back: what the keeping of
// "the last 62 days" counts with, free of the clock's hours (a day of 23 or 25 hours is one).
[[nodiscard]] std::int64_t DayNumber(TDate date) noexcept;
[[nodiscard]] TDate DateOfDayNumber(std::int64_t days) noexcept;
// The local calendar date at the moment when, in the time zone in force then (TZ is looked
// at again each time).
[[nodiscard]] TDate LocalDate(std::time_t when);
// The month before.
[[nodiscard]] TMonth PreviousMonth(TMonth month) noexcept;

// A billing period: the days from First to Last, both counted.
struct TPeriod {
  TDate First;
  TDate Last;
  friend constexpr bool operator==(const TPeriod&, const TPeriod&) = default;
};
// The billing days a period may start on: every month has them all.
constexpr int kFirstBillingDay = 1;
constexpr int kLastBillingDay = 28;
// The period that holds date when periods start on billingDay (kFirstBillingDay ..
// kLastBillingDay; any other reads as 1): from that day of a month to the day before it in the
// next month. Billing day 1 gives the calendar months.
[[nodiscard]] TPeriod BillingPeriod(TDate date, int billingDay) noexcept;
// The period before.
[[nodiscard]] TPeriod PreviousPeriod(TPeriod period, int billingDay) noexcept;

// Bytes received and sent.
struct TUsage {
  std::uint64_t In = 0;
  std::uint64_t Out = 0;
  friend constexpr bool operator==(const TUsage&, const TUsage&) = default;
};

// Adds more to sum, each figure saturating at 2^64 - 1 rather than wrapping (only a damaged
// file could bring them near). Saturating sums do not depend on the order of their terms.
constexpr void AddTo(TUsage& sum, const TUsage& more) noexcept {
  if (__builtin_add_overflow(sum.In, more.In, &sum.In)) sum.In = UINT64_MAX;
  if (__builtin_add_overflow(sum.Out, more.Out, &sum.Out)) sum.Out = UINT64_MAX;
}

// Whether a period is one whole calendar month, whose bytes the month's line holds.
[[nodiscard]] bool IsCalendarMonth(TPeriod period) noexcept;

// In and out together, as an allowance counts them; 2^64 - 1 at most.
[[nodiscard]] constexpr std::uint64_t InPlusOut(const TUsage& usage) noexcept {
  return usage.In > UINT64_MAX - usage.Out ? UINT64_MAX : usage.In + usage.Out;
}

// A map kept as one array in key order. An interface's days and months are a few dozen
// entries that come in time order: one block each is far cheaper to make, walk and free than
// a tree node per entry, for a start or a report that reads hundreds of thousands of them, and
// it keeps the running program's heap smaller. A reader of a file in any order fills it with
// Append and then puts it in order once (Order), as an entry put in its place at once moves
// all the entries after it: a file newest first would move them all for each line.
template <class TKey, class TValue>
class TSortedMap {
 public:
  using value_type = std::pair<TKey, TValue>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  [[nodiscard]] bool empty() const noexcept { return FEntries.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return FEntries.size(); }
  [[nodiscard]] iterator begin() noexcept { return FEntries.begin(); }
  [[nodiscard]] iterator end() noexcept { return FEntries.end(); }
  [[nodiscard]] const_iterator begin() const noexcept { return FEntries.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return FEntries.end(); }
  [[nodiscard]] const value_type& back() const { return FEntries.back(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return FEntries.capacity(); }
  void reserve(std::size_t count) { FEntries.reserve(count); }

  [[nodiscard]] const_iterator lower_bound(const TKey& key) const {
    return std::lower_bound(FEntries.begin(), FEntries.end(), key,
                            [](const value_type& entry, const TKey& k) { return entry.first < k; });
  }
  [[nodiscard]] const_iterator find(const TKey& key) const {
    const const_iterator found = lower_bound(key);
    return found != end() && found->first == key ? found : end();
  }
  // The key's value, a new one (zero) when it has none. A key after the last, the usual case,
  // is appended.
  TValue& operator[](const TKey& key) {
    if (FEntries.empty() || FEntries.back().first < key)
      return FEntries.emplace_back(key, TValue{}).second;
    const auto at = FEntries.begin() + (lower_bound(key) - FEntries.cbegin());
    if (at->first == key) return at->second;
    return FEntries.insert(at, value_type(key, TValue{}))->second;
  }
  // Drops the entries with keys before key.
  void EraseBefore(const TKey& key) { FEntries.erase(FEntries.cbegin(), lower_bound(key)); }

  // Takes an entry in whatever order they come: a key after the last is appended, and one
  // equal to the last folds its value into the last's (fold(TValue& into, const TValue&)).
  // Any other key is appended too, and leaves the map out of order: Order must come before any
  // other use.
  template <class TFold>
  void Append(const TKey& key, const TValue& value, TFold&& fold) {
    if (!FEntries.empty() && !(FEntries.back().first < key)) {
      if (FEntries.back().first == key) {
        fold(FEntries.back().second, value);
        return;
      }
      FOrdered = false;
    }
    FEntries.emplace_back(key, value);
  }
  // Puts the entries that Append took in key order, the values of one key folded into one in
  // the order they came: one sort, n log n; nothing when they came in order.
  template <class TFold>
  void Order(TFold&& fold) {
    if (FOrdered) return;
    FOrdered = true;
    std::stable_sort(FEntries.begin(), FEntries.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    auto kept = FEntries.begin();
    for (auto entry = std::next(kept); entry != FEntries.end(); ++entry) {
      if (entry->first == kept->first) {
        fold(kept->second, entry->second);
      } else {
        *++kept = std::move(*entry);
      }
    }
    FEntries.erase(std::next(kept), FEntries.end());
  }

 private:
  std::vector<value_type> FEntries;
  bool FOrdered = true;  // false from an Append out of order until Order
};

// The hash of a table of interfaces by name that finds a name by its view, without a string
// made of it.
struct TNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

// One line of totals of a file (see TUsageTotals::Format): a day's, or a month's (Month set,
// the day 1). Name is a view of the file's text.
struct TTotalLine {
  TDate Date;
  bool Month = false;
  std::string_view Name;
  TUsage Usage;
};

// The line of totals that text starts with, with its line end (LF or CRLF; none at the text's
// end): the bytes it takes, with its fields in line. 0 when text starts with anything else.
[[nodiscard]] std::size_t ReadTotalLine(std::string_view text, TTotalLine& line);

// Goes through a totals file's text line by line: each line of totals to onLine(const
// TTotalLine&), each comment line (one that starts with '#', without its line end) to
// onComment(std::string_view); empty lines are skipped. false at the first line of any other
// form, with its number (from 1) in badLine.
template <class TOnLine, class TOnComment>
[[nodiscard]] bool ReadTotalsText(std::string_view text, TOnLine&& onLine, TOnComment&& onComment,
                                  int* badLine = nullptr) {
  for (int number = 1; !text.empty(); ++number) {
    TTotalLine total;
    if (const std::size_t used = ReadTotalLine(text, total); used != 0) {
      onLine(total);
      text.remove_prefix(used);
      continue;
    }
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      onComment(line);
      continue;
    }
    if (badLine != nullptr) *badLine = number;
    return false;
  }
  return true;
}

// Finds the entries of a file's names in the order the file gives them. TUsageTotals::Format
// writes every interface's line of a date together, the names in byte order, so a date's
// names are mostly those of the date before, in the same order: each line's name is first
// compared with the name that came next on the date before, one comparison of a few bytes
// instead of a hash and a table lookup per line. A
// name that is not there (a new interface, a file edited by hand, a name twice) goes to the
// reader's own lookup, so a file in any order reads the same.
template <class TEntry>
class TFileNames {
 public:
  // The entry of the line's name: the one it had on the date before, else find(name), which
  // gives an entry that stays where it is. The line's name must stay valid until the last call
  // (it is the file's text).
  template <class TFind>
  TEntry& Of(const TTotalLine& line, TFind&& find) {
    if (line.Date != FDate || line.Month != FMonth || !FStarted) {
      FDate = line.Date;
      FMonth = line.Month;
      FStarted = true;
      FBefore.swap(FNow);
      FNow.clear();
      FNext = 0;
    }
    TEntry* entry = nullptr;
    // Names of the date before that this date does not have are passed over. FNext only moves
    // forward within a date, so a date costs at most as many comparisons as both dates' lines.
    while (FNext < FBefore.size()) {
      const int order = FBefore[FNext].Name.compare(line.Name);
      if (order > 0) break;
      ++FNext;
      if (order == 0) {
        entry = FBefore[FNext - 1].Entry;
        break;
      }
    }
    if (entry == nullptr) entry = &find(line.Name);
    FNow.push_back({line.Name, entry});
    return *entry;
  }

 private:
  struct TSeen {
    std::string_view Name;
    TEntry* Entry;
  };
  TDate FDate;                 // of the last line
  bool FMonth = false;         // the last line was a month's
  bool FStarted = false;       // a line was seen
  std::vector<TSeen> FBefore;  // the names of the date before FDate, in the file's order
  std::vector<TSeen> FNow;     // those of FDate so far
  std::size_t FNext = 0;       // in FBefore: the first name not yet met on FDate
};

// The totals of every interface, by its name: a day's bytes for the last kKeptDays local
// dates, a month's for the last kKeptMonths months, and all bytes since this run started
// (which are not kept across runs). Fed with each sampling tick's per-interface deltas and the
// local date at that tick; the clock is the caller's, so a clock that jumps or a change of
// time zone only decides on which date a tick's bytes land, never whether they count. Adding
// drops nothing: one tick's date may be that of a clock that jumped and comes back, so old
// entries go only at a Prune for a date the clock has kept (TSettledDate).
class TUsageTotals {
 public:
  static constexpr int kKeptDays = 62;
  static constexpr int kKeptMonths = 24;

  // Adds one tick's bytes of the interface name on the local date today. Sums saturate at
  // 2^64 - 1 rather than wrap (only a damaged file could bring them near).
  void Add(std::string_view name, TDate today, std::uint64_t in, std::uint64_t out);
  // Adds bytes that the interface moved while the program was closed to the day and month of
  // today, as Add does, but not to since-start: that figure is what this run measured.
  void AddCaughtUp(std::string_view name, TDate today, std::uint64_t in, std::uint64_t out);

  [[nodiscard]] TUsage Day(std::string_view name, TDate date) const;
  // What of the day's bytes AddCaughtUp added: moved while the program was closed.
  [[nodiscard]] TUsage CaughtUp(std::string_view name, TDate date) const;
  // The allowance level last warned of for the interface in the billing period that starts on
  // periodFirst; 0 when none was (or only in another period).
  [[nodiscard]] int AlertedLevel(std::string_view name, TDate periodFirst) const;
  void SetAlertedLevel(std::string_view name, TDate periodFirst, int level);
  // The first day of the period of the level last warned of; nullopt when none was.
  [[nodiscard]] std::optional<TDate> AlertedPeriod(std::string_view name) const;
  [[nodiscard]] TUsage Month(std::string_view name, TMonth month) const;
  [[nodiscard]] TUsage SinceStart(std::string_view name) const;
  // The bytes of a period: a whole calendar month's line, else the sum of its days' lines
  // (the days kept hold the period of today and the one before).
  [[nodiscard]] TUsage Period(std::string_view name, TPeriod period) const;
  // The names of the interfaces that have totals, in byte order.
  [[nodiscard]] std::vector<std::string> Names() const;
  // The days that end with today, oldest first, count entries (0 for a day without traffic).
  [[nodiscard]] std::vector<TUsage> LastDays(std::string_view name, TDate today, int count) const;

  // The first day and the first month that a Prune for today keeps.
  [[nodiscard]] static TDate FirstKeptDay(TDate today) noexcept;
  [[nodiscard]] static TMonth FirstKeptMonth(TDate today) noexcept;

  // Drops the days before the last kKeptDays that end with today and the months before the
  // last kKeptMonths that end with today's month. Entries after today stay: they are still
  // to come (the clock went back), or hold what a clock that ran ahead counted; either way
  // they never make earlier entries go.
  void Prune(TDate today);

  // Whether anything was added or dropped since the last MarkSaved.
  [[nodiscard]] bool Changed() const noexcept { return FChanged; }
  void MarkSaved() noexcept { FChanged = false; }

  // The totals file's text: a comment header, then one line per day and interface and one
  // per month and interface, fields separated by one tab:
  //   YYYY-MM-DD <tab> name <tab> bytes in <tab> bytes out
  //   YYYY-MM <tab> name <tab> bytes in <tab> bytes out
  // in time order, the names in byte order within a date. Since-start figures are not kept.
  // Comment lines after them keep what of a day was caught up and the allowance level last
  // warned of:
  //   #@caught-up <tab> YYYY-MM-DD <tab> name <tab> bytes in <tab> bytes out
  //   #@alerted <tab> YYYY-MM-DD (the billing period's first day) <tab> name <tab> level
  [[nodiscard]] std::string Format() const;
  // The size of Format()'s text, counted from the lengths of its fields without writing it.
  [[nodiscard]] std::size_t FormatSize() const;
  // Reads such a text: lines starting with '#' and empty lines are skipped; any other line
  // that is not one of the two forms makes the whole text unreadable (nullopt, with the
  // number of the first bad line in badLine); a comment line of the two kinds above that is
  // not well formed is skipped. A name may hold any byte but tab, CR and LF;
  // lines may end in CRLF; a date or name that comes twice adds up.
  [[nodiscard]] static std::optional<TUsageTotals> Parse(std::string_view text,
                                                         int* badLine = nullptr);
  // Drops lines until Format() gives at most maxBytes; present names the interfaces that are
  // there now. First the interfaces that are not present go, whole, those with the fewest
  // days and months first (of two with as many, the one that moved nothing for longer, then
  // the first by name). Then the present ones lose their oldest lines, a date at a time for
  // all of them together: a day's lines with what was caught up on it, and a month's line as
  // of its last day. Only when even their alerted levels would not fit do present interfaces
  // go whole, in the same order as the others. An interface that takes no room in the file is
  // not dropped to make room (its since-start figures are this run's), and a kept one keeps
  // its alerted level. So a busy uplink outlasts any number of containers' short-lived
  // interfaces.
  void KeepWithin(std::size_t maxBytes, const std::vector<std::string_view>& present);

 private:
  struct TInterface {
    TSortedMap<TDate, TUsage> Days;
    TSortedMap<TMonth, TUsage> Months;
    TSortedMap<TDate, TUsage> CaughtUp;  // a part of Days
    TDate AlertPeriod;                   // the period's first day of AlertLevel
    int AlertLevel = 0;
    TUsage SinceStart;
  };
  [[nodiscard]] const TInterface* Find(std::string_view name) const;
  // The bytes of the interface's lines in Format()'s text.
  [[nodiscard]] static std::size_t InterfaceSize(const std::string& name,
                                                 const TInterface& interface);
  // The interface of the name, a new one when there is none.
  TInterface& Named(std::string_view name);
  // Takes up a comment line of the file that keeps a day's caught-up bytes or an alerted
  // level; any other comment, and one not well formed, is skipped.
  void ParseComment(std::string_view line);
  // The interface's day and month of today take the bytes; a new entry when it has none.
  TInterface& AddToDate(std::string_view name, TDate today, std::uint64_t in, std::uint64_t out);

  // By name, hashed: a tick looks up every interface that moved bytes, thousands on a
  // container host.
  std::unordered_map<std::string, TInterface, TNameHash, std::equal_to<>> FInterfaces;
  bool FChanged = false;
};

// The local date that a clock has kept for a while: the date that dropping old totals may go
// by. A clock that jumps ahead (a time server's bad answer, a mistyped date) and comes back
// must not cost a kept day, so the date of one reading never counts; a date counts once the
// readings have shown it, without the clock going back, for kHeldSeconds.
class TSettledDate {
 public:
  // An hour: a jump that is put right (by the time server, or by hand) is over within
  // minutes, and an hour's delay in dropping a day that fell out of the last 62 costs nothing.
  static constexpr std::time_t kHeldSeconds = 3600;

  // Takes a reading of the clock. The reading's local date when the readings have now shown
  // it for kHeldSeconds, once for each time a date settles; nothing otherwise.
  [[nodiscard]] std::optional<TDate> Read(std::time_t now);

 private:
  std::optional<TDate> FDate;  // the date of the readings since FSince
  std::time_t FSince = 0;      // the first reading of FDate
  std::time_t FLast = 0;       // the last reading
  bool FSettled = false;       // FDate was handed out
};

// An amount of bytes as the tooltips show it: 1024-based, "N B" below 1024 bytes, then one
// decimal in the largest unit that keeps the number below 1024 ("1.5 KB", "20.0 MB",
// "1.5 GB", "3.2 TB"; TB above that), rounded to the nearest tenth, halves up.
[[nodiscard]] std::string FormatAmount(std::uint64_t bytes);

}  // namespace zelmora
