#!/usr/bin/env bash
# Zelmora - network traffic monitor. How long `zelmora --totals` takes on a large totals file:
# 4000 interfaces with all 62 days and 24 months kept (some 344,000 lines, 11 MB), next to
# `zelmora --version`, which loads the same program and libraries and does nothing else. The
# difference is the report's own work: reading and parsing the file, the kernel's interface
# table, and the report.
#
#   bench/totals.sh            # RUNS=20 SETS=2 by default
#
# PROGRAM (default build/zelmora) measures another build. Each set times RUNS of each command,
# interleaved (--version, --totals, --version, ...) so that both see the same moments of the
# machine, with no display and the output thrown away; a set's figure is the median wall
# time. Prints a Markdown table, one row per set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=${RUNS:-20}
sets=${SETS:-2}
for value in "$runs" "$sets"; do
  [[ "$value" =~ ^[0-9]+$ ]] || { echo "${0##*/}: RUNS and SETS are numbers" >&2; exit 2; }
done
((runs > 0 && runs <= 1000 && sets > 0 && sets <= 10)) ||
  { echo "${0##*/}: RUNS 1..1000, SETS 1..10" >&2; exit 2; }
program=${PROGRAM:-build/zelmora}
[[ -x build/zelmora ]] || scripts/build >/dev/null
[[ -x "$program" ]] || { echo "${0##*/}: no program at $program" >&2; exit 2; }

# A copy of its own (a copy keeps its totals in Config/ beside itself), in a folder that goes
# at the end.
work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-totals-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Config"
cp "$program" "$work/zelmora"
sync "$work/zelmora"

# The file as the program writes it: the days in time order, then the months, the names in
# byte order within each date.
python3 - "$work/Config/Totals.txt" <<'PYTHON'
import datetime, sys
today = datetime.date.today()
with open(sys.argv[1], "w") as out:
    out.write("# Zelmora usage totals\n")
    for back in range(61, -1, -1):
        day = (today - datetime.timedelta(days=back)).isoformat()
        out.writelines(f"{day}\tveth{n:04d}\t{n * 1000 + back}\t{n * 7 + back}\n"
                       for n in range(4000))
    for back in range(23, -1, -1):
        year, month = divmod(today.year * 12 + today.month - 1 - back, 12)
        out.writelines(f"{year:04d}-{month + 1:02d}\tveth{n:04d}\t{n * 31000 + back}\t{n * 217 + back}\n"
                       for n in range(4000))
PYTHON
"$work/zelmora" --totals >/dev/null || { echo "${0##*/}: zelmora --totals failed" >&2; exit 1; }

echo "| set | \`--version\` (ms) | \`--totals\` (ms) | difference (ms) |"
echo "|---:|---:|---:|---:|"
for ((set = 1; set <= sets; set++)); do
  env -u DISPLAY -u WAYLAND_DISPLAY python3 - "$work/zelmora" "$runs" "$set" <<'PYTHON'
import statistics, subprocess, sys, time
program, runs, number = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def wall(arguments):
    start = time.perf_counter()
    subprocess.run([program, *arguments], stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000
version, totals = [], []
for _ in range(runs):
    version.append(wall(["--version"]))
    totals.append(wall(["--totals"]))
v, t = statistics.median(version), statistics.median(totals)
print(f"| {number} | {v:.1f} | {t:.1f} | {t - v:.1f} |")
PYTHON
done
