// Zelmora - network traffic monitor. The totals file at its sizes: a read of a file whose lines
// come newest first, next to the same lines in time order, by the window's start
// (TUsageTotals::Parse) and by a report (ReadReport); and a write of the totals at the file's
// size limit, next to one below it. Run through bench/totals-file.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "sampling/Report.h"
#include "sampling/UsageStore.h"
#include "sampling/UsageTotals.h"

namespace {

using namespace zelmora;

constexpr TDate kToday{2026, 12, 17};
// 2026-12-17 12:00 UTC.
constexpr std::time_t kNoon = 1797508800;

// "veth" and seven hex digits, as a container's host end is named.
std::string VethName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "veth%07x", static_cast<unsigned>(number));
  return name;
}

// A totals file of day lines: for each of the days that end today, one line per interface
// ("eth0" alone, else VethName of 0 ..), in time order and the names in byte order, as the
// program writes them, or every line the other way round (newest first).
std::string DayLines(int interfaces, int days, bool newestFirst) {
  std::vector<std::string> names;
  for (int n = 0; n < interfaces; ++n) names.push_back(interfaces == 1 ? "eth0" : VethName(n));
  std::sort(names.begin(), names.end());
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(interfaces) * static_cast<std::size_t>(days));
  const std::int64_t last = DayNumber(kToday);
  for (std::int64_t day = last - days + 1; day <= last; ++day) {
    const std::string date = IsoDateText(DateOfDayNumber(day));
    const auto number = static_cast<std::uint64_t>(day);
    for (std::size_t n = 0; n < names.size(); ++n) {
      lines.push_back(date + "\t" + names[n] + "\t" + std::to_string(1000000 + number * 7 + n) +
                      "\t" + std::to_string(20000 + number + n) + "\n");
    }
  }
  if (newestFirst) std::reverse(lines.begin(), lines.end());
  std::string text = "# Zelmora usage totals\n";
  for (const std::string& line : lines) text += line;
  return text;
}

// 180,000 lines: one interface over 180,000 days (a file whose every line adds a day before
// all the others when read newest first), or 4000 interfaces over 45 days.
constexpr int kFileLines = 180000;

void TotalsRead(benchmark::State& state) {
  const int interfaces = static_cast<int>(state.range(0));
  const std::string text = DayLines(interfaces, kFileLines / interfaces, state.range(1) != 0);
  for (auto _ : state) {
    const std::optional<TUsageTotals> totals = TUsageTotals::Parse(text);
    if (!totals) state.SkipWithError("the file does not read");
    benchmark::DoNotOptimize(&totals);
  }
  state.counters["lines"] = kFileLines;
}

void ReportRead(benchmark::State& state) {
  const int interfaces = static_cast<int>(state.range(0));
  const std::string text = DayLines(interfaces, kFileLines / interfaces, state.range(1) != 0);
  TReportBasis basis;
  basis.Kind = TTotalsKind::Days;
  basis.Today = kToday;
  for (auto _ : state) {
    const std::optional<TReport> report = ReadReport(text, basis);
    if (!report || report->Interfaces.size() != static_cast<std::size_t>(interfaces)) {
      state.SkipWithError("the report does not read");
    }
    benchmark::DoNotOptimize(&report);
  }
  state.counters["lines"] = kFileLines;
}

void ReadArguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"interfaces", "newest_first"});
  for (const int interfaces : {1, 4000}) {
    for (const int newestFirst : {0, 1}) bench->Args({interfaces, newestFirst});
  }
}
BENCHMARK(TotalsRead)->Apply(ReadArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportRead)->Apply(ReadArguments)->Unit(benchmark::kMillisecond);

// A write of the totals of interfaces that each have all 62 days and 24 months kept, with
// eleven-byte names and counts of nine to eleven digits: 3718 bytes of lines each, so 17,000 of
// them make 63.2 MB (65.2 MB with their readings' lines), below the 64 MiB (67.1 MB) limit, and
// 19,000 make 70.6 MB, above it. The interfaces present (the counters' callback) are all of
// them or every second one. Each write starts from the same totals, and goes to a folder in
// /dev/shm, where the file's flush to the disk costs nothing: what is measured is the work on
// the window's thread.
enum TSaveCase { kBelowLimit, kAtLimitHalfPresent, kAtLimitAllPresent };

TUsageTotals FullTotals(int interfaces) {
  TUsageTotals totals;
  const std::int64_t last = DayNumber(kToday);
  for (int n = 0; n < interfaces; ++n) {
    const std::string name = VethName(n);
    // A tick on the first of each month kept, then one on each of the 62 days; the Prune
    // below drops the days of the first ticks and keeps their months.
    for (TMonth month = TUsageTotals::FirstKeptMonth(kToday); month <= MonthOf(kToday);
         month = month.Month == 12 ? TMonth{month.Year + 1, 1}
                                   : TMonth{month.Year, month.Month + 1}) {
      totals.Add(name, {month.Year, month.Month, 1}, 3000000000u + static_cast<unsigned>(n),
                 300000000u);
    }
    for (std::int64_t day = last - (TUsageTotals::kKeptDays - 1); day <= last; ++day) {
      totals.Add(name, DateOfDayNumber(day), 1000000000u + static_cast<std::uint64_t>(day),
                 100000000u + static_cast<std::uint64_t>(n));
    }
  }
  totals.Prune(kToday);
  return totals;
}

void TotalsSave(benchmark::State& state) {
  const auto which = static_cast<TSaveCase>(state.range(0));
  const int interfaces = which == kBelowLimit ? 17000 : 19000;
  const TUsageTotals full = FullTotals(interfaces);
  std::vector<TInterfaceCounters> present;
  for (int n = 0; n < interfaces; ++n) {
    if (which == kAtLimitHalfPresent && n % 2 == 1) continue;
    present.push_back({static_cast<std::uint32_t>(n + 1), VethName(n), 5000, 6000});
  }
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string folder = std::string(base) + "/zelmora-save-bench-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no folder to write in");
    return;
  }
  folder += "/";
  TUsageStore store(folder);
  store.Load(kNoon, {"5b1c0d9e7f2a4c3b8d6e1f0a2b3c4d5e", "1ca0f967-209a-4e0d-8a21-3557db67376a",
                     4026531833u});
  store.Counters = [&present] { return present; };
  std::size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store.Totals() = full;
    state.ResumeTiming();
    store.Save(kNoon);
    state.PauseTiming();
    if (!store.NotSavedReason().empty()) state.SkipWithError(store.NotSavedReason().c_str());
    written = std::filesystem::file_size(store.FileName());
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  state.counters["interfaces"] = interfaces;
  state.counters["file_MB"] = static_cast<double>(written) / 1e6;
}
BENCHMARK(TotalsSave)
    ->ArgName("case")
    ->Arg(kBelowLimit)
    ->Arg(kAtLimitHalfPresent)
    ->Arg(kAtLimitAllPresent)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
