#!/usr/bin/env bash
# One sampling tick (snapshot + update) at 1, 100, 1000 and 4000 interfaces, next to a bare
# RTM_GETSTATS dump of the same table (the floor) and a /proc/net/dev read (what most
# monitors use), and a tick right after 1% of the interfaces (at least one) were deleted and
# made anew, all measured in the same run. The interfaces are ifb devices in a network
# namespace that this script makes and removes (this kernel has no dummy module). Needs root.
# Prints a Markdown table of medians in microseconds.
#
# Each size's namespace stays until the end: the kernel takes the interfaces of a deleted
# namespace down in the background, holding the rtnetlink lock for seconds at 4000, and the
# dumps measured meanwhile would wait for it. The tick and its floor run first, their
# repetitions interleaved at random so that both see the same moments of a busy host;
# /proc/net/dev in a run of its own, as its reads of every interface's counters disturb the
# timing of whatever runs beside them; the churned ones last, as the work a deleted interface
# leaves the kernel to do later would slow whatever runs after them.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x build/bench/sampling_bench ]] || scripts/build >/dev/null
sizes=${SIZES:-"1 100 1000 4000"}
repetitions=${REPETITIONS:-15}

ns="zelmora-bench-$$"
trap 'for n in $sizes; do ip netns del "$ns-$n" 2>/dev/null || true; done' EXIT

echo "| interfaces | tick (µs) | bare RTM_GETSTATS (µs) | tick / floor | /proc/net/dev (µs) | /proc/net/dev / tick | tick after 1% changed (µs) | bare dump after 1% changed (µs) | changed tick / its floor |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
run() {
  ip netns exec "$ns-$1" build/bench/sampling_bench --benchmark_format=csv \
      --benchmark_filter="$2" --benchmark_repetitions="$repetitions" \
      --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
      --benchmark_min_time=0.2 2>/dev/null
}
for n in $sizes; do
  ip netns add "$ns-$n"
  # A new namespace has lo; the rest are ifb devices.
  if (( n > 1 )); then
    for ((i = 1; i < n; i++)); do echo "link add zb$i type ifb"; done | ip -n "$ns-$n" -batch -
  fi
  sleep 2  # the kernel's own work for the new links
  { run "$n" '^(SamplingTick|BareStatsDump)$'; run "$n" '^ProcNetDevRead$'; run "$n" 'AfterChurn'; } |
    awk -F, -v n="$n" '
      /_median"/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); sub(/\/iterations:[0-9]+$/, "", $1); t[$1] = $3 }
      END {
        churn = "SamplingTickAfterChurn"; floor = "BareStatsDumpAfterChurn"
        printf "| %d | %.1f | %.1f | %.2f | %.1f | %.2f | %s | %s | %s |\n", n,
          t["SamplingTick"], t["BareStatsDump"], t["SamplingTick"] / t["BareStatsDump"],
          t["ProcNetDevRead"], t["ProcNetDevRead"] / t["SamplingTick"],
          (churn in t) ? sprintf("%.1f", t[churn]) : "-",
          (floor in t) ? sprintf("%.1f", t[floor]) : "-",
          (churn in t && floor in t) ? sprintf("%.2f", t[churn] / t[floor]) : "-"
      }'
done
