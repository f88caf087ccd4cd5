#!/usr/bin/env bash
# Zelmora - network traffic monitor. The whole program's cost while it runs: CPU time and
# memory of build/zelmora watching lo under a steady loopback stream, next to two references:
# a bare Qt 6 Widgets window that redraws a 161 x 73 picture once a second
# (bench/BareQtWindow.cpp), and a plain Qt Widgets program that shows what the monitor shows
# (bench/PlainQtWindow.cpp: two chart images, four QLabels, a QComboBox, two 1-second
# timers), all three in the same private X session (Xvfb + openbox), at the same time, under
# the same load.
#
#   bench/program.sh            # SETTLE=5 MEASURE=60 RATE_KB=512 FOCUS=bare by default
#
# RATE_KB is the loopback stream in KiB/s. The default keeps the rate labels in the KB/s
# range, where their text changes from tick to tick as it does in use; from 1 MiB/s on they
# read a steady "1 MB/s" and only the charts repaint.
#
# PROGRAM (default build/zelmora) measures another build of the program, e.g. a candidate
# change, against the same reference.
#
# FOCUS names the window that holds the keyboard focus during the run: "bare" (the usual
# case: the monitor sits in its corner while one works elsewhere) or "zelmora" (its combo
# box then has the focus, and its text cursor blinks, which costs two repaints a second).
#
# CPU is utime + stime of the whole process (/proc/PID/stat, fields 14 and 15, all threads)
# from SETTLE seconds after start-up to SETTLE + MEASURE, in milliseconds of CPU per second.
# Peak memory is VmHWM (/proc/PID/status) at the end. What one more program costs a desktop is
# the memory that is its own: Private_Dirty (pages only it has written: heap, stacks, its
# relocated data) and Pss (every page it maps, shared ones divided among their users), both
# from /proc/PID/smaps_rollup at the end. Prints a Markdown table. Clock ticks
# are 10 ms, coarse for a few ms a second, so the run time the scheduler counts in
# nanoseconds (/proc/PID/task/*/schedstat, first field, summed over the threads) is printed
# below the table as a check.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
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
sync "$app/zelmora" build/bench/bare_qt_window build/bench/plain_qt_window
xs_spawn load tools/loopback-load "$rate" $((settle + measure + 10))
xs_spawn zelmora "$app/zelmora"
xs_spawn bare build/bench/bare_qt_window
xs_spawn plain build/bench/plain_qt_window
zelmora_window=$(xs_window "$zelmora" "Zelmora V.1.2")
bare_window=$(xs_window "$bare" "Bare Qt window")
plain_window=$(xs_window "$plain" "Plain Qt window")
xdotool windowmove "$bare_window" 600 100
xdotool windowmove "$plain_window" 350 100
if [[ "$focus" == bare ]]; then
  xdotool windowactivate --sync "$bare_window"
else
  xdotool windowactivate --sync "$zelmora_window"
fi

# utime + stime in clock ticks.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# Nanoseconds on a CPU, summed over the threads that run now (Qt's stay for the whole run).
run_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d", sum }'; }
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# A field of /proc/PID/smaps_rollup in kB.
rollup_kb() { awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/smaps_rollup"; }
alive() {
  kill -0 "$1" 2>/dev/null || { echo "${0##*/}: $2 ended during the run" >&2; exit 1; }
}

for ((i = 0; i < settle; i++)); do sleep 1; done
zelmora_start=$(cpu_ticks "$zelmora")
bare_start=$(cpu_ticks "$bare")
plain_start=$(cpu_ticks "$plain")
zelmora_ns_start=$(run_ns "$zelmora")
bare_ns_start=$(run_ns "$bare")
lo_start=$(cat /sys/class/net/lo/statistics/tx_bytes)
for ((i = 0; i < measure; i++)); do sleep 1; done
alive "$zelmora" zelmora
alive "$bare" bare_qt_window
alive "$plain" plain_qt_window
zelmora_end=$(cpu_ticks "$zelmora")
bare_end=$(cpu_ticks "$bare")
plain_end=$(cpu_ticks "$plain")
zelmora_ns_end=$(run_ns "$zelmora")
bare_ns_end=$(run_ns "$bare")
lo_end=$(cat /sys/class/net/lo/statistics/tx_bytes)
zelmora_peak=$(peak_kb "$zelmora")
bare_peak=$(peak_kb "$bare")
plain_peak=$(peak_kb "$plain")
zelmora_dirty=$(rollup_kb "$zelmora" Private_Dirty)
bare_dirty=$(rollup_kb "$bare" Private_Dirty)
plain_dirty=$(rollup_kb "$plain" Private_Dirty)
zelmora_pss=$(rollup_kb "$zelmora" Pss)
bare_pss=$(rollup_kb "$bare" Pss)
plain_pss=$(rollup_kb "$plain" Pss)
xs_viewable "$zelmora_window" && xs_viewable "$bare_window" && xs_viewable "$plain_window" ||
  { echo "${0##*/}: a window left the screen during the run" >&2; exit 1; }

echo "Measured $(date +%F) on $(nproc) cores, $(uname -r): ${measure} s after ${settle} s of" \
  "start-up, lo carrying $(((lo_end - lo_start) / measure / 1024)) KiB/s, focus on the" \
  "$([[ $focus == bare ]] && echo "bare window" || echo "program")."
echo
awk -v hz="$ticks_per_second" -v seconds="$measure" \
  -v zc=$((zelmora_end - zelmora_start)) -v bc=$((bare_end - bare_start)) \
  -v pc=$((plain_end - plain_start)) \
  -v zm="$zelmora_peak" -v bm="$bare_peak" -v pm="$plain_peak" \
  -v zd="$zelmora_dirty" -v bd="$bare_dirty" -v pd="$plain_dirty" \
  -v zp="$zelmora_pss" -v bp="$bare_pss" -v pp="$plain_pss" \
  -v zn=$((zelmora_ns_end - zelmora_ns_start)) -v bn=$((bare_ns_end - bare_ns_start)) 'BEGIN {
    zcpu = zc * 1000 / hz / seconds; bcpu = bc * 1000 / hz / seconds
    pcpu = pc * 1000 / hz / seconds
    cpu_ratio = "n/a"; plain_ratio = "n/a"; cpu_met = "missed"; memory_met = "missed"
    dirty_met = "missed"; run_ratio = 0
    if (bcpu > 0) cpu_ratio = sprintf("%.2f", zcpu / bcpu)
    if (bcpu > 0) plain_ratio = sprintf("%.2f", pcpu / bcpu)
    if (bcpu > 0 && zcpu <= 1.2 * bcpu) cpu_met = "met"
    if (zm <= 1.15 * bm) memory_met = "met"
    if (zd <= pd) dirty_met = "met"
    if (bn > 0) run_ratio = zn / bn
    print "| program | CPU (ms/s) | VmHWM (MB) | Private_Dirty (MB) | Pss (MB) | CPU / bare | VmHWM / bare | Private_Dirty / bare |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|"
    printf "| zelmora | %.2f | %.1f | %.2f | %.2f | %s | %.2f | %.2f |\n", zcpu, zm / 1024, \
      zd / 1024, zp / 1024, cpu_ratio, zm / bm, zd / bd
    printf "| plain Qt program | %.2f | %.1f | %.2f | %.2f | %s | %.2f | %.2f |\n", pcpu, \
      pm / 1024, pd / 1024, pp / 1024, plain_ratio, pm / bm, pd / bd
    printf "| bare Qt window | %.2f | %.1f | %.2f | %.2f | 1.00 | 1.00 | 1.00 |\n", bcpu, \
      bm / 1024, bd / 1024, bp / 1024
    print ""
    printf "Targets: CPU at most 1.2x the bare window (%s), VmHWM at most 1.15x (%s),\n", \
      cpu_met, memory_met
    printf "Private_Dirty at most the plain Qt program (%s).\n", dirty_met
    printf "CPU ticks are %d ms: zelmora %d ticks, bare window %d ticks.\n", 1000 / hz, zc, bc
    printf "Scheduler run time: zelmora %.2f ms/s, bare window %.2f ms/s, ratio %.2f.\n", \
      zn / 1e6 / seconds, bn / 1e6 / seconds, run_ratio
  }'
