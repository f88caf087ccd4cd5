#!/usr/bin/env bash
# Zelmora - network traffic monitor. Takes the picture of the running window for the docs:
# the program watches lo in a private X session (Xvfb + openbox) while loopback traffic
# ramps up and down, and once both charts are full the window is cut, frame and all, out of
# a picture of the screen.
#
#   tools/screenshot.sh [PROGRAM [OUTPUT.png]]     # defaults: build/zelmora, docs/zelmora.png
#
# SECONDS_TO_FILL (default 26) is how long the charts fill: 23 entries at the smallest
# width, one a second, and the first ticks. STYLE (default 3D) picks the view: 3D, Linie,
# Balken. WINDOW=usage takes the usage window instead (default output docs/usage.png),
# opened from the view menu over totals made up for the last 40 days and two months. THEME
# (default: none, Qt's own light palette) dresses the desktop: breeze-dark gives KDE's Breeze
# Dark colours through a platform theme of their own (qt6ct with tools/breeze-dark.conf, as
# KDE's theme gives them from kdeglobals); gnome-dark is GNOME's dark preference, which the
# program reads from a stand-in desktop portal (tools/color-scheme-portal.py) on a session bus
# of the picture's own.
# PICTURE_LOCALE (default en_US.UTF-8, whatever the machine's locale) is the locale the
# program runs in: de_DE.UTF-8 takes the German window.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=xsession.sh
source tools/xsession.sh

program=${1:-build/zelmora}
usage_window=0
[[ "${WINDOW:-}" == usage ]] && usage_window=1
default_output=docs/zelmora.png
((usage_window)) && default_output=docs/usage.png
output=${2:-$default_output}
fill=${SECONDS_TO_FILL:-26}
style=${STYLE:-3D}
picture_locale=${PICTURE_LOCALE:-en_US.UTF-8}
usage_title="Usage lo"
[[ "$picture_locale" == de* ]] && usage_title="Verbrauch lo"
[[ -x "$program" ]] || { echo "${0##*/}: no program at $program (build it first)" >&2; exit 2; }
[[ "$fill" =~ ^[0-9]+$ ]] && ((fill <= 300)) || { echo "${0##*/}: bad SECONDS_TO_FILL" >&2; exit 2; }
mkdir -p "$(dirname "$output")"

trap xs_stop EXIT
trap 'exit 1' INT TERM
xs_start

case "${THEME:-}" in
  "") ;;
  breeze-dark)
    mkdir -p "$XS_DIR/config/qt6ct"
    printf '[Appearance]\ncolor_scheme_path=%s\ncustom_palette=true\nstyle=Fusion\n' \
      "$PWD/tools/breeze-dark.conf" >"$XS_DIR/config/qt6ct/qt6ct.conf"
    export QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$XS_DIR/config"
    ;;
  gnome-dark)
    eval "$(dbus-launch --sh-syntax)"
    XS_BUS_PID=${DBUS_SESSION_BUS_PID:-}  # no child of this shell: xs_stop ends it by its PID
    xs_spawn portal tools/color-scheme-portal.py 1 $((fill + 60))
    portal_ready() { grep -qs '^ready' "$XS_DIR/spawned.log"; }
    xs_poll "$XS_LIMIT" portal_ready || { echo "${0##*/}: the stand-in portal did not start" >&2; exit 1; }
    ;;
  *) echo "${0##*/}: unknown THEME: $THEME" >&2; exit 2 ;;
esac

app="$XS_DIR/app"
printf -v settings '[Graph]\r\nStyle=%s\r\nVerbindung=lo\r\n' "$style"
# The usage window shows the share of an allowance too.
((usage_window)) && settings+=$'[Kontingent]\r\nlo=50\r\n'
xs_app "$program" "$settings"
if ((usage_window)); then
  # A working week's pattern: busy weekdays, quiet weekends, more in than out.
  for ((day = 40; day >= 1; day--)); do
    date=$(date -d "-$day day" +%F)
    weekday=$(date -d "-$day day" +%u)
    mib=$(((weekday >= 6 ? 40 : 300) + (day * 37 % 11) * 40))
    printf '%s\tlo\t%d\t%d\n' "$date" $((mib * 1048576)) $((mib * 1048576 / 4))
  done >"$app/Config/Totals.txt"
  printf '%s\tlo\t%d\t%d\n' "$(date -d "$(date +%Y-%m-01) -1 day" +%Y-%m)" \
    $((9 * 1073741824)) $((2 * 1073741824)) "$(date +%Y-%m)" $((5 * 1073741824)) \
    $((1 * 1073741824)) >>"$app/Config/Totals.txt"
fi

# 128 to 1024 KiB/s and back every 9 s: the scale label steps between 1,5Mbps and 10Mbps
# and the charts get a shape.
xs_spawn load tools/loopback-load 1024 $((fill + 10)) 9
xs_spawn pid env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$picture_locale" "$app/zelmora"
window=$(xs_window "$pid" "Zelmora V.1.2")
for ((i = 0; i < fill; i++)); do sleep 1; done
if ((usage_window)); then
  # The view menu's fourth entry, past the separator.
  xdotool mousemove --window "$window" 80 70 click 3
  sleep 1
  xdotool key Down Down Down Down Return
  window=$(xs_window "$pid" "$usage_title")
  xdotool mousemove 0 0
  sleep 1
fi

read -r x y w h < <(xs_frame_geometry "$window")
import -silent -window root "$XS_DIR/screen.png"
convert "$XS_DIR/screen.png" -crop "${w}x${h}+${x}+${y}" +repage -strip "$output"
echo "${0##*/}: ${w}x${h} window at ($x, $y) saved to $output"
