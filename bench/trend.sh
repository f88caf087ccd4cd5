#!/usr/bin/env bash
# One paint of a trend chart per style, at 161x73 with 23 divisions (the monitor window at
# its smallest) and at 700x73 with 100, next to the same picture drawn by Qt's QPainter on
# a QImage (aliased) in the same run. Prints a Markdown table of medians in microseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x build/bench/trend_bench ]] || scripts/build >/dev/null
repetitions=${REPETITIONS:-15}

echo "| style | size | our paint (µs) | QPainter (µs) | ours / QPainter |"
echo "|---|---|---:|---:|---:|"
build/bench/trend_bench --benchmark_format=csv --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null |
  awk -F, '
    /_median"/ {
      gsub(/"/, "", $1)
      split($1, part, "/")          # OurPaint | size:N | style:M_median
      sub(/_median$/, "", part[3])
      key = part[2] "/" part[3]
      if (part[1] == "OurPaint") ours[key] = $3; else qt[key] = $3
      if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    }
    END {
      split("bar line scatter 3d filled", style, " ")
      split("161x73, 23 divisions|700x73, 100 divisions", size, "|")
      for (i = 1; i <= n; i++) {
        split(order[i], k, "/"); sub(/size:/, "", k[1]); sub(/style:/, "", k[2])
        printf "| %s | %s | %.1f | %.1f | %.2f |\n", style[k[2] + 1], size[k[1] + 1],
          ours[order[i]], qt[order[i]], ours[order[i]] / qt[order[i]]
      }
    }'
