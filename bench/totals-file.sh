#!/usr/bin/env bash
# Zelmora - network traffic monitor. The totals file at its sizes (bench/TotalsBench.cpp): a
# read of 180,000 lines in time order and newest first, by the window's start
# (TUsageTotals::Parse) and by a report (ReadReport), for one interface over 180,000 days and
# for 4000 interfaces over 45 days; and a write (TUsageStore::Save) below the 64 MiB limit
# (17,000 interfaces) and at it (19,000 interfaces, every second one present or all present).
#
#   bench/totals-file.sh          # REPETITIONS=3 by default
#
# BENCH (default build/bench/sampling_bench) measures another build. Prints a Markdown table of
# the medians of the repetitions, in milliseconds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

repetitions=${REPETITIONS:-3}
[[ "$repetitions" =~ ^[0-9]+$ ]] && ((repetitions > 0 && repetitions <= 100)) ||
  { echo "${0##*/}: REPETITIONS 1..100" >&2; exit 2; }
bench=${BENCH:-build/bench/sampling_bench}
[[ -x build/bench/sampling_bench ]] || scripts/build >/dev/null
[[ -x "$bench" ]] || { echo "${0##*/}: no benchmark at $bench" >&2; exit 2; }

# JSON: the CSV output asks every benchmark for the same counters.
"$bench" --benchmark_format=json --benchmark_filter='^(TotalsRead|ReportRead|TotalsSave)/' \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true 2>/dev/null |
  python3 -c '
import json, re, sys
cases = {"0": "below the limit, 17,000 interfaces",
         "1": "at the limit, 19,000 interfaces, every second one present",
         "2": "at the limit, 19,000 interfaces, all present"}
print("| benchmark | median (ms) |")
print("|---|---:|")
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    name = re.sub(r"/iterations:[0-9]+$", "", run["run_name"])
    name = re.sub(r"^TotalsSave/case:([0-9])$", lambda m: "TotalsSave/" + cases[m.group(1)], name)
    milliseconds = run["real_time"]  # the unit every one of them reports in
    print(f"| {name} | {milliseconds:.1f} |")
'
