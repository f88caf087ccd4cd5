#!/usr/bin/env bash
# Zelmora - network traffic monitor. The whole program's cost while it runs: CPU time and
# memory of build/zelmora watching lo under a steady loopback stream, next to three references:
# conky (Debian's conky-std, bench/conky.conf: the same two rate texts and an up and a down
# graph of lo, Xft text, one update a second, in a window of its own), a plain Qt Widgets
# program that shows what the monitor shows (bench/PlainQtWindow.cpp: two chart images, four
# QLabels, a QComboBox, two 1-second timers) and a bare Qt 6 Widgets window that redraws a
# 161 x 73 picture once a second (bench/BareQtWindow.cpp), all four in the same private X
# session (Xvfb + openbox), at the same time, under the same load.
#
#   bench/program.sh            # SETTLE=5 MEASURE=60 RATE_KB=512 FOCUS=bare by default
#
# RATE_KB is the loopback stream in KiB/s. The default keeps the rate labels in the KB/s
# range, where their text changes from tick to tick as it does in use; from 1 MiB/s on they
# read a steady "1 MB/s" and only the charts repaint.
#
# PROGRAM (default build/zelmora) measures another build of the program, e.g. a candidate
# change or an older commit's, against the same references.
#
# FOCUS names the window that holds the keyboard focus during the run: "bare" (the usual
# case: the monitor sits in its corner while one works elsewhere) or "zelmora" (its combo
# box then has the focus, and its text cursor blinks, which costs two repaints a second).
#
# CPU is utime + stime of the whole process (/proc/PID/stat, fields 14 and 15, all threads)
# from SETTLE seconds after start-up to SETTLE + MEASURE, in milliseconds of CPU per second.
# Clock ticks are 10 ms, coarse for a few ms a second, so the run time the scheduler counts in
# nanoseconds over the same span (/proc/PID/task/*/schedstat, first field, summed over the
# threads) is given beside it. Peak memory is VmHWM (/proc/PID/status) at the end. What one
# more program costs a desktop is the memory that is its own: Private_Dirty (pages only it
# has written: heap, stacks, its relocated data) and Pss (every page it maps, shared ones
# divided among their users), both from /proc/PID/smaps_rollup at the end. Prints a Markdown
# table.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# The run has a network namespace of its own (root only): other programs' loopback traffic,
# a test or another benchmark on the same machine, would add to the stream that the program
# and conky show. Its lo carries the script's stream alone.
if [[ -z "${ZELMORA_BENCH_NETNS:-}" ]]; then
  # shellcheck disable=SC2016  # the inner shell expands its own "$0" and "$@"
  exec env ZELMORA_BENCH_NETNS=1 unshare --net -- \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
# shellcheck source=../tools/xsession.sh
source tools/xsession.sh

settle=${SETTLE:-5}
measure=${MEASURE:-60}
rate=${RATE_KB:-512}
focus=${FOCUS:-bare}
[[ "$focus" == bare || "$focus" == zelmora ]] || { echo "${0##*/}: FOCUS is bare or zelmora" >&2; exit 2; }
for value in "$settle" "$measure" "$rate"; do
  [[ "$value" =~ ^[0-9]+$ ]] || { echo "${0##*/}: SETTLE, MEASURE, RATE_KB are numbers" >&2; exit 2; }
done
((measure > 0 && measure <= 600 && settle <= 60)) || { echo "${0##*/}: MEASURE 1..600, SETTLE 0..60" >&2; exit 2; }
program=${PROGRAM:-build/zelmora}
[[ -x build/zelmora && -x build/bench/bare_qt_window && -x build/bench/plain_qt_window ]] ||
  scripts/build >/dev/null
[[ -x "$program" ]] || { echo "${0##*/}: no program at $program" >&2; exit 2; }
command -v conky >/dev/null ||
  { echo "${0##*/}: conky is missing (apt-get install conky-std)" >&2; exit 2; }
ticks_per_second=$(getconf CLK_TCK)

trap xs_stop EXIT
trap 'exit 1' INT TERM
xs_start

# The program in a folder of its own, watching lo, at a place where no other window covers
# it (a covered window paints less).
app="$XS_DIR/app"
xs_app "$program" $'[Graph]\r\nVerbindung=lo\r\n[Trafic]\r\nVLinks=100\r\nVOben=100\r\n'

# A file written moments ago (this copy, a fresh build) keeps its pages in the page cache
# dirty until write-back, which may wait ten minutes (vm.dirty_expire_centisecs), and smaps
# counts dirty file pages as Private_Dirty of the process that maps them: written out first,
# the executables' code counts as the clean pages it is.
conky_program=$(command -v conky)
sync "$app/zelmora" build/bench/bare_qt_window build/bench/plain_qt_window "$conky_program"
xs_spawn load tools/loopback-load "$rate" $((settle + measure + 10))
xs_spawn zelmora "$app/zelmora"
xs_spawn conky "$conky_program" -c bench/conky.conf
xs_spawn bare build/bench/bare_qt_window
xs_spawn plain build/bench/plain_qt_window
zelmora_window=$(xs_window "$zelmora" "Zelmora V.1.2")
bare_window=$(xs_window "$bare" "Bare Qt window")
plain_window=$(xs_window "$plain" "Plain Qt window")
# conky sets no _NET_WM_PID: its window is the one with its title.
conky_windows() { xdotool search --all --name '^Conky reference$' 2>/dev/null | head -n 1; }
conky_framed() {
  local window
  window=$(conky_windows) && [[ -n "$window" ]] && xs_viewable "$window"
}
xs_poll "$XS_LIMIT" conky_framed || { echo "${0##*/}: no conky window" >&2; exit 1; }
conky_window=$(conky_windows)
xdotool windowmove "$plain_window" 350 100
xdotool windowmove "$bare_window" 600 100
xdotool windowmove "$conky_window" 800 100
if [[ "$focus" == bare ]]; then
  xdotool windowactivate --sync "$bare_window"
else
  xdotool windowactivate --sync "$zelmora_window"
fi

# utime + stime in clock ticks.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# Nanoseconds on a CPU, summed over the threads that run now (Qt's and conky's stay for the
# whole run).
run_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d", sum }'; }
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# Bytes lo has sent, from /proc/net/dev: it shows the script's own namespace, where
# /sys/class/net shows the one /sys was mounted in.
lo_tx_bytes() { awk -F'[: ]+' '$2 == "lo" { print $11 }' /proc/net/dev; }
# A field of /proc/PID/smaps_rollup in kB.
rollup_kb() { awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/smaps_rollup"; }

names=(zelmora conky plain bare)
labels=("zelmora" "conky" "plain Qt program" "bare Qt window")
declare -A pid=([zelmora]=$zelmora [conky]=$conky [plain]=$plain [bare]=$bare)
declare -A ticks ns
for ((i = 0; i < settle; i++)); do sleep 1; done
for name in "${names[@]}"; do
  ticks[$name]=$(cpu_ticks "${pid[$name]}")
  ns[$name]=$(run_ns "${pid[$name]}")
done
lo_start=$(lo_tx_bytes)
for ((i = 0; i < measure; i++)); do sleep 1; done
lo_end=$(lo_tx_bytes)
# One line per program for the table: label, CPU ticks, run time (ns), VmHWM, Private_Dirty
# and Pss (kB), separated by tabs.
rows=""
for index in "${!names[@]}"; do
  name=${names[index]}
  kill -0 "${pid[$name]}" 2>/dev/null || { echo "${0##*/}: $name ended during the run" >&2; exit 1; }
  rows+="${labels[index]}"$'\t'"$(($(cpu_ticks "${pid[$name]}") - ticks[$name]))"
  rows+=$'\t'"$(($(run_ns "${pid[$name]}") - ns[$name]))"$'\t'"$(peak_kb "${pid[$name]}")"
  rows+=$'\t'"$(rollup_kb "${pid[$name]}" Private_Dirty)"$'\t'"$(rollup_kb "${pid[$name]}" Pss)"
  rows+=$'\n'
done
for window in "$zelmora_window" "$conky_window" "$plain_window" "$bare_window"; do
  xs_viewable "$window" || { echo "${0##*/}: a window left the screen during the run" >&2; exit 1; }
done

echo "Measured $(date +%F) on $(nproc) cores, $(uname -r): ${measure} s after ${settle} s of" \
  "start-up, lo carrying $(((lo_end - lo_start) / measure / 1024)) KiB/s, focus on the" \
  "$([[ $focus == bare ]] && echo "bare window" || echo "program"), load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
printf '%s' "$rows" | awk -F'\t' -v hz="$ticks_per_second" -v seconds="$measure" '
  {
    label[NR] = $1; cpu[NR] = $2 * 1000 / hz / seconds; ticks[NR] = $2
    run[NR] = $3 / 1e6 / seconds; peak[NR] = $4 / 1024; dirty[NR] = $5 / 1024; pss[NR] = $6 / 1024
  }
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
  function met(condition) { return condition ? "met" : "missed" }
  END {
    # Rows: 1 zelmora, 2 conky, 3 plain Qt program, 4 bare Qt window.
    print "| program | CPU (ms/s) | run time (ms/s) | VmHWM (MB) | Private_Dirty (MB) | Pss (MB) | CPU / conky | run time / conky | Private_Dirty / conky | CPU / bare | Private_Dirty / bare |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= NR; i++)
      printf "| %s | %.2f | %.2f | %.1f | %.2f | %.2f | %s | %s | %s | %s | %s |\n", label[i], \
        cpu[i], run[i], peak[i], dirty[i], pss[i], ratio(cpu[i], cpu[2]), ratio(run[i], run[2]), \
        ratio(dirty[i], dirty[2]), ratio(cpu[i], cpu[4]), ratio(dirty[i], dirty[4])
    print ""
    printf "Targets: CPU at most 0.8x conky (%s; run time %s), Private_Dirty at most conky (%s);\n", \
      met(cpu[2] > 0 && cpu[1] <= 0.8 * cpu[2]), met(run[2] > 0 && run[1] <= 0.8 * run[2]), \
      met(dirty[1] <= dirty[2])
    printf "CPU at most 1.2x the bare window (%s), VmHWM at most 1.15x (%s), Private_Dirty at most the plain Qt program (%s).\n", \
      met(cpu[4] > 0 && cpu[1] <= 1.2 * cpu[4]), met(peak[1] <= 1.15 * peak[4]), \
      met(dirty[1] <= dirty[3])
    printf "CPU ticks are %d ms:", 1000 / hz
    for (i = 1; i <= NR; i++) printf " %s %d%s", label[i], ticks[i], i < NR ? "," : ".\n"
  }'
