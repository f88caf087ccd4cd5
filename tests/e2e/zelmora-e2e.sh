#!/usr/bin/env bash
# Zelmora - network traffic monitor. End-to-end checks of the real program in a private X
# session (Xvfb 1024x768 + openbox, or mutter or xfwm4 for the desktop checks), driven with
# xdotool and read back with xwininfo, xprop, ImageMagick's import and the settings file; the
# Wayland checks run it under a headless weston instead, with and without XWayland, or a
# headless mutter.
#
#   zelmora-e2e.sh PROGRAM CHECK
#
# CHECK is one of: window, view-menu, connection, geometry, second-start, exit-status,
# signals, wayland-xwayland, wayland-native, wayland-activation, new-interface,
# keyboard-menu, lost-window, at-spi, at-spi-de, desktop-mutter, desktop-xfwm4, desktop-openbox,
# desktop-kwin_x11, fast-link, displays, usage-totals, usage-catch-up, usage-allowance,
# gnome-dark, bus-without-hello, bus-that-stops.
# Each run copies PROGRAM into a temporary folder (the settings folder Config is made beside
# the executable), gives it a private XDG_RUNTIME_DIR (so the single-instance lock and the
# hand-over socket never meet another copy) and removes everything at the end. Every copy
# of the program that a check starts must end with exit status 0, through a close where the
# check allows it, and leave no sanitizer report in its output. The program speaks English
# (LANG=en_US.UTF-8, whatever the machine's locale), except where a check says otherwise.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=../../tools/xsession.sh
source "$tools/xsession.sh"
# shellcheck source=../../tools/wsession.sh
source "$tools/wsession.sh"
# shellcheck source=../lib.sh
source "$here/../lib.sh"

[[ $# -eq 2 ]] || { echo "usage: ${0##*/} PROGRAM CHECK" >&2; exit 2; }
source_program=$1
check=$2
note_tag=$check
fail_tag=$check
[[ -x "$source_program" ]] || { echo "${0##*/}: no program at $source_program" >&2; exit 2; }
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=en_US.UTF-8

readonly window_title="Zelmora V.1.2"
# The window's designed outer size is 169 x 218; its X window (the client area) is 8 pixels
# narrower and 28 pixels lower: 161 x 190. The charts sit at client y 34 and 117, 73 high.
readonly client_width=161 client_height=190
readonly frame_width=8
readonly upper_chart_top=34 lower_chart_top=117 chart_height=73
# A second start must be over within a second, Qt's start-up included; ctest runs this check
# alone, so the time is the program's and not the load of other tests. The sanitizer build
# starts several times slower (XS_LIMIT is raised for it), and so gets three.
second_start_limit_ms=1000
((XS_LIMIT > 10)) && second_start_limit_ms=3000

# The session's logs, and the settings file as the program left it.
show_failure_logs() {
  [[ -n "${XS_DIR:-}" ]] || return 0
  log_tails 40 "$XS_DIR"/*.log
  if [[ -n "${ini:-}" && -f "$ini" ]]; then
    echo "--- Config/Config.ini" >&2
    cat "$ini" >&2
  fi
}

# The catch-up check runs twice, each run whole in a network namespace, an X session and a
# settings folder of its own, so that the two do not mix: once the first start ends with
# SIGTERM, once with kill -9.
if [[ "$check" == usage-catch-up && -z "${ZELMORA_E2E_CATCH_UP:-}" ]]; then
  for ending in TERM KILL; do
    ZELMORA_E2E_CATCH_UP=$ending "$0" "$@" || exit
  done
  exit 0
fi
if [[ -n "${ZELMORA_E2E_CATCH_UP:-}" ]]; then
  note_tag="$check (SIG$ZELMORA_E2E_CATCH_UP)"
  fail_tag=$note_tag
fi

# The fast-link, usage totals and catch-up checks run whole (X server, D-Bus, program,
# traffic) in a network namespace of their own, so that its loopback interface carries the
# check's stream and nothing else: the kernel's count of it is what the program must show.
# The namespace goes away with the check's last process.
if [[ "$check" =~ ^(fast-link|usage-totals|usage-catch-up|usage-allowance)$ &&
  -z "${ZELMORA_E2E_NETNS:-}" ]]; then
  if ! unshare -n true 2>/dev/null; then
    [[ -z "${ZELMORA_REQUIRE_PRIVILEGED_TESTS:-}" ]] ||
      fail "a network namespace of its own needs root, which this run must have"
    echo "$check: skipped: a network namespace of its own needs root"
    exit 77
  fi
  ZELMORA_E2E_NETNS=1 exec unshare -n -- "$0" "$@"
fi
if [[ "$check" =~ ^(fast-link|usage-totals|usage-catch-up|usage-allowance)$ &&
  -z "${ZELMORA_E2E_SESSION_BUS:-}" ]]; then
  ip link set lo up || fail "could not bring up lo in the check's network namespace"
fi

# The AT-SPI checks run in a D-Bus session of their own, where the program and the checker meet
# on the accessibility bus that the session starts on demand. The checker runs on Debian's
# python3, which has the pyatspi package (another python3 earlier in PATH may not).
# mutter as a Wayland compositor needs a session bus too.
if [[ "$check" =~ ^(wayland-activation|gnome-dark)$ && -z "${ZELMORA_E2E_SESSION_BUS:-}" ]]; then
  ZELMORA_E2E_SESSION_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
if [[ "$check" =~ ^(at-spi|at-spi-de|fast-link|usage-totals|usage-catch-up|usage-allowance)$ &&
  -z "${ZELMORA_E2E_SESSION_BUS:-}" ]]; then
  for tool in dbus-run-session /usr/bin/python3 /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || fail "no $tool: scripts/install-deps installs it"
  done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "no pyatspi: scripts/install-deps installs it"
  # The accessibility bus puts its socket in XDG_RUNTIME_DIR/at-spi, or in ~/.cache/at-spi
  # when that is unset (as in CI): one path for every session of the user, so another
  # session's bus that ends removes this one's socket. A runtime folder of the check's own
  # keeps it apart; the check removes it at its end.
  a11y_runtime=$(mktemp -d)
  ZELMORA_E2E_A11Y_RUNTIME=$a11y_runtime XDG_RUNTIME_DIR=$a11y_runtime ZELMORA_E2E_SESSION_BUS=1 \
    exec dbus-run-session -- "$0" "$@"
fi

if [[ -n "${ZELMORA_E2E_A11Y_RUNTIME:-}" ]]; then
  trap 'xs_stop; rm -rf "$ZELMORA_E2E_A11Y_RUNTIME"' EXIT
else
  trap xs_stop EXIT
fi
trap 'exit 1' INT TERM
case "$check" in
  wayland-xwayland) ws_start --xwayland || fail "no Wayland session with XWayland" ;;
  wayland-native) ws_start || fail "no Wayland session" ;;
  wayland-activation) ws_start_mutter || fail "no Wayland session under mutter" ;;
  # Window managers keep a part of every window on the screen (openbox a tenth of it), so
  # only a session without one shows a window stored off the display where it was stored.
  lost-window | displays) xs_start --no-wm || fail "no X session" ;;
  desktop-*) xs_start --wm "${check#desktop-}" || fail "no X session with ${check#desktop-}" ;;
  *) xs_start || fail "no X session" ;;
esac

app="$XS_DIR/app"
ini="$app/Config/Config.ini"
xs_app "$source_program"

# start_program VAR [NAME=VALUE...]: starts the copy in the background with these variables
# added, its PID in VAR. Every signal has its default action, as when a desktop starts it (a
# background job of a shell without job control would ignore SIGINT, and so would the program).
start_program() {
  local -n started=$1
  shift
  env --default-signal "$@" "$app/zelmora" >>"$XS_DIR/zelmora.log" 2>&1 &
  started=$!
  xs_track "$started"
}

# expect_clean_exit PID: the program ends within the limit, with exit status 0.
expect_clean_exit() {
  local pid=$1 status=0
  xs_poll "$XS_LIMIT" xs_gone "$pid" || fail "the program did not end within ${XS_LIMIT} s"
  wait "$pid" || status=$?
  if ((status != 0)); then
    local why=""
    ((status > 128)) && why=" (killed by signal $((status - 128)))"
    fail "the program ended with status $status$why"
  fi
}

# The output of every copy of the program this check started: a sanitizer report fails the
# check even when the program went on and ended with status 0.
expect_no_sanitizer_report() {
  local log
  for log in "$XS_DIR"/zelmora*.log; do
    [[ -f "$log" ]] || continue
    if grep -Eq 'AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error' "$log"; then
      fail "a sanitizer report in ${log##*/}"
    fi
  done
}

window_of() { xs_window "$1" "$window_title" || fail "the window \"$window_title\" did not appear"; }

# The value of KEY in [SECTION] of the settings file; names compare without regard to case,
# as the program reads them.
ini_value() {
  [[ -f "$ini" ]] || return 0
  awk -v section="$1" -v key="$2" '
    { sub(/\r$/, "") }
    /^\[.*\]$/ { current = tolower(substr($0, 2, length($0) - 2)); next }
    current == tolower(section) && index($0, "=") > 0 {
      name = substr($0, 1, index($0, "=") - 1)
      if (tolower(name) == tolower(key)) { print substr($0, index($0, "=") + 1); exit }
    }' "$ini"
}
ini_is() { [[ "$(ini_value "$1" "$2")" == "$3" ]]; }
expect_ini() {
  xs_poll "$XS_LIMIT" ini_is "$1" "$2" "$3" ||
    fail "[$1] $2 should be \"$3\", is \"$(ini_value "$1" "$2")\""
}

client_size_is() {
  local x y w h
  read -r x y w h < <(xs_client_geometry "$1")
  [[ "$w $h" == "$2 $3" ]]
}
frame_at() {
  local x y w h
  read -r x y w h < <(xs_frame_geometry "$1")
  [[ "$x $y" == "$2 $3" ]]
}
expect_client_size() {
  xs_poll "$XS_LIMIT" client_size_is "$1" "$2" "$3" ||
    fail "client area should be $2 x $3, is $(xs_client_geometry "$1" | cut -d' ' -f3,4 | tr ' ' x)"
}
expect_frame_at() {
  xs_poll "$XS_LIMIT" frame_at "$1" "$2" "$3" ||
    fail "window should be at ($2, $3), is at ($(xs_frame_geometry "$1" | cut -d' ' -f1,2 | tr ' ' ,))"
}

# A fingerprint of both charts' pixels: the two 73-pixel bands across the client width.
charts_hash() {
  local x y w h
  read -r x y w h < <(xs_client_geometry "$1")
  {
    import -silent -window "$1" -crop "${w}x${chart_height}+0+${upper_chart_top}" +repage rgb:-
    import -silent -window "$1" -crop "${w}x${chart_height}+0+${lower_chart_top}" +repage rgb:-
  } | md5sum | cut -d' ' -f1
}
charts_differ_from() { [[ "$(charts_hash "$1")" != "$2" ]]; }
charts_equal() { [[ "$(charts_hash "$1")" == "$2" ]]; }

# Closes the window the way a user does: Alt+F4, which openbox turns into WM_DELETE_WINDOW.
close_window() {
  xdotool windowactivate --sync "$1" key alt+F4
}
# close_program PID WINDOW: closes the window and expects the program to end cleanly.
close_program() {
  close_window "$2"
  expect_clean_exit "$1"
}

# The program's visible windows other than WINDOW: an open menu.
popups_of() {
  local pid=$1 window=$2 other
  for other in $(xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null); do
    [[ "$other" != "$window" ]] && echo "$other"
  done
  return 0
}
popup_open() { [[ -n "$(popups_of "$1" "$2")" ]]; }
popup_closed() { [[ -z "$(popups_of "$1" "$2")" ]]; }

# pick_view PID WINDOW X Y ITEM VALUE WHAT: right-clicks at client (X, Y), checks that a menu
# opens at the mouse, takes its ITEM-th entry with the keyboard and waits for Style=VALUE.
pick_view() {
  local pid=$1 window=$2 x=$3 y=$4 item=$5 value=$6 what=$7 menu cx cy cw ch mx my mw mh
  xdotool mousemove --window "$window" "$x" "$y" click 3
  xs_poll "$XS_LIMIT" popup_open "$pid" "$window" || fail "right-click on $what opened no menu"
  menu=$(popups_of "$pid" "$window" | head -n 1)
  read -r cx cy cw ch < <(xs_client_geometry "$window")
  read -r mx my mw mh < <(xs_client_geometry "$menu")
  # The menu opens at the mouse position: its top left corner is the clicked point.
  ((mx == cx + x && my == cy + y)) ||
    fail "menu of $what at ($mx, $my), expected at the mouse ($((cx + x)), $((cy + y)))"
  # Four entries of one line each and a separator: taller than two lines of text, far less
  # than a screen.
  ((mh > 40 && mh < 200)) || fail "menu of $what is $mw x $mh: not a four-line menu"
  local keys=()
  for ((i = 0; i < item; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
  xs_poll "$XS_LIMIT" popup_closed "$pid" "$window" || fail "menu of $what did not close"
  expect_ini Graph Style "$value"
  note "menu on $what, entry $item: Style=$value"
}

# ---------------------------------------------------------------------------------------
# The checks

# First start with no settings: the tool window's title, size, place, layer and size rules.
check_window() {
  local pid window types states
  start_program pid
  window=$(window_of "$pid")
  [[ "$(xdotool getwindowname "$window")" == "$window_title" ]] || fail "title is not \"$window_title\""
  expect_client_size "$window" "$client_width" "$client_height"
  # Centred: ((1024 - 169) / 2, (768 - 218) / 2), the frame's top left corner.
  expect_frame_at "$window" 427 275
  xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE ||
    fail "the window is not kept above others: $(xprop -id "$window" _NET_WM_STATE)"
  # A normal window (one that window managers give the focus), out of the taskbar and pager,
  # owned by no other window.
  types=$(xprop -id "$window" _NET_WM_WINDOW_TYPE)
  [[ "$types" == *_NET_WM_WINDOW_TYPE_NORMAL* ]] || fail "not a normal window: $types"
  states=$(xprop -id "$window" _NET_WM_STATE)
  [[ "$states" == *_NET_WM_STATE_SKIP_TASKBAR* && "$states" == *_NET_WM_STATE_SKIP_PAGER* ]] ||
    fail "the window is listed in the taskbar or pager: $states"
  xprop -id "$window" WM_TRANSIENT_FOR | grep -q 'not found' ||
    fail "the window is transient for another: $(xprop -id "$window" WM_TRANSIENT_FOR)"
  [[ -d "$app/Config" ]] || fail "no folder Config beside the program"
  [[ ! -e "$ini" ]] || fail "start-up wrote the settings file"
  note "\"$window_title\", ${client_width}x${client_height} at (427, 275), above, normal, no taskbar entry"

  # Wider works, taller does not; never narrower than 161.
  xdotool windowsize "$window" 300 400
  expect_client_size "$window" 300 "$client_height"
  xdotool windowsize "$window" 100 100
  expect_client_size "$window" "$client_width" "$client_height"
  note "resizes to 300 wide but not taller, not below $client_width wide"
  close_program "$pid" "$window"
}

# The view menu on both charts and a rate label, its three entries in order, their effect
# on the settings file and on the charts' pixels.
check_view_menu() {
  local pid window initial filled bars
  start_program pid
  window=$(window_of "$pid")
  # Nothing is selected, so the charts show no traffic and stay the same from tick to tick.
  initial=$(charts_hash "$window")
  pick_view "$pid" "$window" 80 70 1 Linie "the upper chart"
  xs_poll "$XS_LIMIT" charts_differ_from "$window" "$initial" ||
    fail "\"Linie\" did not change the charts"
  filled=$(charts_hash "$window")
  pick_view "$pid" "$window" 80 150 2 3D "the lower chart"
  xs_poll "$XS_LIMIT" charts_equal "$window" "$initial" ||
    fail "\"3D\" did not bring back the charts of the start"
  pick_view "$pid" "$window" 20 111 3 Balken "the \"Traffic in\" label"
  xs_poll "$XS_LIMIT" charts_differ_from "$window" "$initial" ||
    fail "\"Balken\" did not change the charts"
  bars=$(charts_hash "$window")
  [[ "$bars" != "$filled" ]] || fail "\"Balken\" draws the charts as \"Linie\" does"
  note "the three styles draw three different pictures"
  close_program "$pid" "$window"
}

# Choosing lo by typing: the box completes it, the choice is stored and the charts follow
# the loopback traffic; an edit that is no interface is neither stored nor kept.
check_connection() {
  local pid window load before
  start_program pid
  window=$(window_of "$pid")
  xs_spawn load "$tools/loopback-load" 1000 60
  # With no interface selected the charts ignore the traffic: two ticks (1 s each) pass
  # without a change.
  before=$(charts_hash "$window")
  local until=$(($(date +%s%N) + 2200000000))
  while (($(date +%s%N) < until)); do
    charts_equal "$window" "$before" || fail "the charts moved with no interface selected"
    sleep 0.2
  done
  xdotool mousemove --window "$window" 60 8 click 1
  xdotool key ctrl+a
  xdotool type lo
  expect_ini Graph Verbindung lo
  note "typing lo stores Verbindung=lo"
  xs_poll "$XS_LIMIT" charts_differ_from "$window" "$before" ||
    fail "the charts do not show the loopback traffic"
  note "the charts follow the loopback traffic"

  xdotool mousemove --window "$window" 60 8 click 1
  xdotool key ctrl+a
  xdotool type xyz
  # Events are served in order: once the menu's choice is stored, the edit has been too.
  pick_view "$pid" "$window" 80 70 3 Balken "the upper chart"
  [[ "$(ini_value Graph Verbindung)" == lo ]] ||
    fail "an edit that is no interface was stored: Verbindung=$(ini_value Graph Verbindung)"
  note "typing xyz stores nothing"
  close_program "$pid" "$window"
}

# Stored geometry is applied at start; closing stores the final one; the next start
# restores it.
check_geometry() {
  local pid window
  mkdir -p "$app/Config"
  printf '[Trafic]\r\nBreite=300\r\nVLinks=60\r\nVOben=80\r\n' >"$ini"
  start_program pid
  window=$(window_of "$pid")
  expect_client_size "$window" $((300 - frame_width)) "$client_height"
  expect_frame_at "$window" 60 80
  note "Breite=300, VLinks=60, VOben=80 give 292 x 190 at (60, 80)"

  xdotool windowmove "$window" 100 120
  xdotool windowsize "$window" 340 "$client_height"
  expect_frame_at "$window" 100 120
  expect_client_size "$window" 340 "$client_height"
  close_program "$pid" "$window"
  expect_ini Trafic Breite $((340 + frame_width))
  expect_ini Trafic VLinks 100
  expect_ini Trafic VOben 120
  note "closing at (100, 120), 340 wide stores Breite=348, VLinks=100, VOben=120"

  start_program pid
  window=$(window_of "$pid")
  expect_client_size "$window" 340 "$client_height"
  expect_frame_at "$window" 100 120
  note "the next start restores them"
  close_program "$pid" "$window"
}

# second_start: runs the program again while the first copy runs, bounded by XS_LIMIT;
# sets second_status and second_ms.
second_status=0
second_ms=0
second_start() { second_start_with; }
# second_start_with [NAME=VALUE...]: the same with these variables added.
second_start_with() {
  local started=$(date +%s%N)
  second_status=0
  timeout "$XS_LIMIT" env "$@" "$app/zelmora" >>"$XS_DIR/zelmora-second.log" 2>&1 || second_status=$?
  second_ms=$((($(date +%s%N) - started) / 1000000))
}
expect_second_start_ended() {
  ((second_status != 124)) || fail "the second start did not end within ${XS_LIMIT} s"
  ((second_status == 0)) || fail "the second start ended with status $second_status"
}

zelmora_windows() { xdotool search --name "^Zelmora V\\.1\\.2\$" 2>/dev/null || true; }
stack_top_is() {
  local stacking
  stacking=$(xprop -root _NET_CLIENT_LIST_STACKING)
  [[ "${stacking##*, }" == "$(printf '0x%x' "$1")" ]]
}
restored() {
  xs_viewable "$1" && xprop -id "$1" WM_STATE | grep -q 'window state: Normal'
}

# A second start hands over to the running copy and ends at once without a window: a
# minimized first window comes back; a covered one comes to the top.
check_second_start() {
  local pid window other other_pid
  start_program pid
  window=$(window_of "$pid")

  xdotool windowminimize "$window"
  xs_poll "$XS_LIMIT" xs_gone_from_screen "$window" || fail "the window did not minimize"
  second_start
  expect_second_start_ended
  ((second_ms <= second_start_limit_ms)) ||
    fail "the second start took ${second_ms} ms (at most ${second_start_limit_ms})"
  xs_poll "$XS_LIMIT" restored "$window" || fail "the minimized window was not restored"
  kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
  [[ "$(zelmora_windows)" == "$window" ]] || fail "more windows titled \"$window_title\": $(zelmora_windows)"
  note "second start in ${second_ms} ms: no second window, the minimized window restored"

  # Another stay-on-top window over it: a copy of the program with its own runtime folder
  # (so its own lock) in a folder of its own, at the same centred place.
  mkdir -m 700 "$XS_DIR/other-runtime" "$XS_DIR/other"
  cp "$app/zelmora" "$XS_DIR/other/zelmora"
  XDG_RUNTIME_DIR="$XS_DIR/other-runtime" "$XS_DIR/other/zelmora" >>"$XS_DIR/zelmora-other.log" 2>&1 &
  other_pid=$!
  xs_track "$other_pid"
  other=$(window_of "$other_pid")
  xs_poll "$XS_LIMIT" stack_top_is "$other" || fail "the other window did not come on top"
  second_start
  expect_second_start_ended
  ((second_ms <= second_start_limit_ms)) ||
    fail "the second start took ${second_ms} ms (at most ${second_start_limit_ms})"
  xs_poll "$XS_LIMIT" stack_top_is "$window" ||
    fail "the covered window was not raised: $(xprop -root _NET_CLIENT_LIST_STACKING)"
  note "second start in ${second_ms} ms: the covered window raised above the other"
  close_program "$other_pid" "$other"
  close_program "$pid" "$window"
}
xs_gone_from_screen() { ! xs_viewable "$1"; }

# The program ends with status 0, both after its window is closed and after a hand-over.
check_exit_status() {
  local pid window
  start_program pid
  window=$(window_of "$pid")
  second_start
  expect_second_start_ended
  close_program "$pid" "$window"
  note "status 0 after a hand-over and after closing"
}

# SIGTERM, SIGINT and SIGHUP close the window as the user does: the geometry it had is
# stored and the program ends with status 0. So does SIGTERM with SIGHUP right behind it, as
# systemd-logind ends a session: the SIGHUP does not cut the close short. Each case gets a
# geometry of its own.
check_signals() {
  local pid window signals sig left=100 top=120 width=300
  for signals in TERM INT HUP TERM+HUP; do
    start_program pid
    window=$(window_of "$pid")
    xdotool windowmove "$window" "$left" "$top"
    xdotool windowsize "$window" "$width" "$client_height"
    expect_frame_at "$window" "$left" "$top"
    expect_client_size "$window" "$width" "$client_height"
    for sig in ${signals//+/ }; do kill -s "$sig" "$pid"; done
    expect_clean_exit "$pid"
    expect_ini Trafic Breite $((width + frame_width))
    expect_ini Trafic VLinks "$left"
    expect_ini Trafic VOben "$top"
    note "SIG${signals//+/, SIG} at ($left, $top), $width wide: status 0, Breite=$((width + frame_width)), VLinks=$left, VOben=$top"
    ((left += 40, top += 30, width += 20))
  done
}

# ---------------------------------------------------------------------------------------
# Wayland sessions (weston, headless)

# The program's X11 window on XWayland's display, once it is on screen.
x11_windows_of() {
  local window
  for window in $(xdotool search --all --pid "$1" --name "^Zelmora V\\.1\\.2\$" 2>/dev/null); do
    xs_viewable "$window" && echo "$window"
  done
  return 0
}
has_x11_window() { [[ -n "$(x11_windows_of "$1")" ]]; }
# A Wayland top-level window of that title, drawn at least COUNT times.
wayland_window_drawn() {
  local client
  client=$(ws_client_with_title "$window_title")
  [[ -n "$client" ]] && (($(ws_buffers_of "$client") >= $1))
}

# In a Wayland session that offers XWayland (as GNOME and KDE do) the program is an X11
# client, where it can keep itself on top and take its stored position; a user who asks Qt
# for Wayland gets a native Wayland window.
check_wayland_xwayland() {
  local pid
  start_program pid XDG_SESSION_TYPE=wayland
  xs_poll "$XS_LIMIT" has_x11_window "$pid" ||
    fail "no X11 window \"$window_title\" on XWayland's display $DISPLAY"
  [[ -z "$(ws_client_with_title "$window_title")" ]] || fail "the program made a Wayland window"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  expect_ini Trafic Breite 169
  note "WAYLAND_DISPLAY and DISPLAY: an X11 window on XWayland, none on Wayland"

  start_program pid XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
  xs_poll "$XS_LIMIT" wayland_window_drawn 1 || fail "QT_QPA_PLATFORM=wayland made no Wayland window"
  [[ -z "$(x11_windows_of "$pid")" ]] || fail "QT_QPA_PLATFORM=wayland, yet an X11 window"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  note "QT_QPA_PLATFORM=wayland: the user's choice, a Wayland window"
}

# The number of pixels in the picture whose colour is clearly green (G above R and B by more
# than 64) and clearly blue, as "GREEN BLUE".
green_and_blue_pixels() {
  convert "$1" -depth 8 -format %c histogram:info:- | awk -F'[(),]' '
    { n = $1 + 0; r = $2 + 0; g = $3 + 0; b = $4 + 0 }
    g > r + 64 && g > b + 64 { green += n }
    b > r + 64 && b > g + 64 { blue += n }
    END { print green + 0, blue + 0 }'
}

# Without XWayland the program is a native Wayland client: it runs and draws; the compositor
# places it, and closing keeps the stored position (which it cannot know) and writes the width.
check_wayland_native() {
  local pid green blue
  mkdir -p "$app/Config"
  printf '[Trafic]\r\nVLinks=60\r\nVOben=80\r\n' >"$ini"
  start_program pid XDG_SESSION_TYPE=wayland
  # Drawn, then drawn again by a display tick (one a second): it works.
  xs_poll "$XS_LIMIT" wayland_window_drawn 2 || fail "no Wayland window \"$window_title\" drawn twice"
  # Both charts show, in the 3D style of a first start, the floor of their bars: about 1600
  # green pixels above and as many blue ones below. The window icon has a few dozen of each.
  ws_screenshot "$XS_DIR/screen.png" || fail "no screenshot of the Wayland session"
  read -r green blue < <(green_and_blue_pixels "$XS_DIR/screen.png")
  ((green > 1000 && blue > 1000)) ||
    fail "the charts are not drawn: $green green and $blue blue pixels on the screen"
  note "a Wayland window, drawn and redrawn: its charts show $green green and $blue blue pixels"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  expect_ini Trafic Breite 169
  expect_ini Trafic VLinks 60
  expect_ini Trafic VOben 80
  note "SIGTERM stores Breite=169 and keeps VLinks=60, VOben=80"
}

# A second start on native Wayland under mutter (which offers xdg-activation) hands its
# XDG_ACTIVATION_TOKEN to the running copy, which hands it to the compositor with its
# window's surface (seen in the running copy's protocol log); a token the compositor never
# made activates nothing and is no error.
check_wayland_activation() {
  local pid token=zelmora-e2e-token-$$
  start_program pid XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=1
  xs_poll "$XS_LIMIT" client_bound_activation || fail "the program did not take up xdg_activation_v1"
  second_start_with XDG_SESSION_TYPE=wayland "XDG_ACTIVATION_TOKEN=$token"
  expect_second_start_ended
  xs_poll "$XS_LIMIT" token_handed_on "$token" ||
    fail "the running copy did not hand the token to the compositor"
  note "a second start's token reaches the compositor: $(grep -o "xdg_activation_v1@[0-9]*\.activate(\"$token\", wl_surface@[0-9]*)" "$XS_DIR/zelmora.log" | head -n 1)"
  kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
  second_start_with XDG_SESSION_TYPE=wayland
  expect_second_start_ended
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  note "without a token, and after a token the compositor did not make: status 0"
}
client_bound_activation() { grep -q 'bind([0-9]*, "xdg_activation_v1"' "$XS_DIR/zelmora.log"; }
token_handed_on() { grep -q "xdg_activation_v1@[0-9]*\.activate(\"$1\", wl_surface@" "$XS_DIR/zelmora.log"; }

# An interface made while the program runs joins its list: in a network namespace of the
# check's own, where the program starts with only "lo", a veth pair is added and its end is
# chosen by typing its name.
check_new_interface() {
  local pid window
  if ! unshare -n true 2>/dev/null; then
    [[ -z "${ZELMORA_REQUIRE_PRIVILEGED_TESTS:-}" ]] ||
      fail "a network namespace of its own needs root, which this run must have"
    echo "$check: skipped: a network namespace of its own needs root"
    exit 77
  fi
  # unshare runs the program in its own process, so the PID is the program's.
  unshare -n env --default-signal "$app/zelmora" >>"$XS_DIR/zelmora.log" 2>&1 &
  pid=$!
  xs_track "$pid"
  window=$(window_of "$pid")
  nsenter -t "$pid" -n ip link add zn0 type veth peer name zn1 || fail "could not add a veth pair"
  note "zn0 added while the program runs"
  # The list learns of it at the next sampling tick (once a second): type until it is taken.
  xdotool mousemove --window "$window" 60 8 click 1
  typed_zn0() {
    xdotool key ctrl+a
    xdotool type zn0
    ini_is Graph Verbindung zn0
  }
  xs_poll "$XS_LIMIT" typed_zn0 || fail "zn0 could not be chosen: Verbindung=$(ini_value Graph Verbindung)"
  note "typing zn0 stores Verbindung=zn0"
  close_program "$pid" "$window"
}

# ---------------------------------------------------------------------------------------
# The keyboard, assistive technology, and a window that no display shows

# A fingerprint of the band of the client area from TOP down, one chart high.
band_hash() {
  local x y w h
  read -r x y w h < <(xs_client_geometry "$1")
  import -silent -window "$1" -crop "${w}x${chart_height}+0+$2" +repage rgb:- | md5sum | cut -d' ' -f1
}
band_differs() { [[ "$(band_hash "$1" "$2")" != "$3" ]]; }
band_is() { [[ "$(band_hash "$1" "$2")" == "$3" ]]; }

# key_view PID WINDOW CHART_TOP KEY ITEM VALUE WHAT: with the chart at CHART_TOP focused,
# KEY opens the menu in the middle of the chart with its first entry highlighted; ITEM - 1
# times Down and Return pick entry ITEM, which stores Style=VALUE.
key_view() {
  local pid=$1 window=$2 top=$3 key=$4 item=$5 value=$6 what=$7 menu cx cy cw ch mx my mw mh
  xdotool key "$key"
  xs_poll "$XS_LIMIT" popup_open "$pid" "$window" || fail "$key on $what opened no menu"
  menu=$(popups_of "$pid" "$window" | head -n 1)
  read -r cx cy cw ch < <(xs_client_geometry "$window")
  read -r mx my mw mh < <(xs_client_geometry "$menu")
  # The middle of a chart 161 x 73: (80, 36) from its top left corner.
  ((mx == cx + 80 && my == cy + top + 36)) ||
    fail "menu of $what at ($mx, $my), expected in its middle ($((cx + 80)), $((cy + top + 36)))"
  local keys=()
  for ((i = 1; i < item; i++)); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
  xs_poll "$XS_LIMIT" popup_closed "$pid" "$window" || fail "menu of $what did not close"
  expect_ini Graph Style "$value"
  note "$key on $what, entry $item: Style=$value"
}

# Without a mouse: the window opens with the focus in the combo box; Tab reaches the lower
# chart (tab order 2 after the box's 1), then the upper one (0), each showing a focus mark
# that leaves with the focus; on a chart Shift+F10 or the Menu key opens the view menu, and
# the arrow keys and Return pick "Balken", then "Linie".
check_keyboard_menu() {
  local pid window upper lower
  start_program pid
  window=$(window_of "$pid")
  xdotool windowactivate --sync "$window"
  # Nothing is selected, so the charts stay as they are from tick to tick.
  upper=$(band_hash "$window" "$upper_chart_top")
  lower=$(band_hash "$window" "$lower_chart_top")
  xdotool key Tab
  xs_poll "$XS_LIMIT" band_differs "$window" "$lower_chart_top" "$lower" ||
    fail "Tab from the combo box showed no focus mark on the lower chart"
  band_is "$window" "$upper_chart_top" "$upper" || fail "Tab changed the upper chart"
  note "Tab: the lower chart has the focus and shows it"
  key_view "$pid" "$window" "$lower_chart_top" shift+F10 3 Balken "the lower chart"

  xdotool key Tab
  xs_poll "$XS_LIMIT" band_differs "$window" "$upper_chart_top" "$upper" ||
    fail "Tab from the lower chart showed no focus mark on the upper chart"
  note "Tab: the upper chart has the focus and shows it"
  key_view "$pid" "$window" "$upper_chart_top" Menu 1 Linie "the upper chart"
  # "Linie" draws both charts anew: their pictures without the mark are those of the style.
  local filled_lower
  filled_lower=$(band_hash "$window" "$lower_chart_top")
  xdotool key Tab
  xs_poll "$XS_LIMIT" band_is "$window" "$lower_chart_top" "$filled_lower" ||
    fail "the lower chart changed when the focus went to the combo box"
  xdotool key Tab
  xs_poll "$XS_LIMIT" band_differs "$window" "$lower_chart_top" "$filled_lower" ||
    fail "Tab from the combo box did not reach the lower chart again"
  note "the focus mark comes and goes with the focus"
  close_program "$pid" "$window"
}

# The program's window where no window manager frames it: its X window is its outer frame.
bare_window_of() {
  xs_poll "$XS_LIMIT" has_x11_window "$1" || fail "the window \"$window_title\" did not appear"
  x11_windows_of "$1" | head -n 1
}
bare_window_at() {
  local x y w h
  read -r x y w h < <(xs_client_geometry "$1")
  [[ "$x $y" == "$2 $3" ]]
}
expect_bare_window_at() {
  xs_poll "$XS_LIMIT" bare_window_at "$1" "$2" "$3" ||
    fail "window should be at ($2, $3), is at ($(xs_client_geometry "$1" | cut -d' ' -f1,2 | tr ' ' ,))"
}

# A window stored far off the display starts there, as stored, where nobody sees it (in a
# session without a window manager, which would pull a part of it back); a second start
# brings it back to the centre of the display, where a first start puts it, and closing
# keeps that. (That a window with a part on a display stays is for the unit tests.)
check_lost_window() {
  local pid window
  mkdir -p "$app/Config"
  printf '[Trafic]\r\nBreite=169\r\nVLinks=5000\r\nVOben=4000\r\n' >"$ini"
  start_program pid
  window=$(bare_window_of "$pid")
  expect_bare_window_at "$window" 5000 4000
  note "a stored position off the display is applied: (5000, 4000)"
  second_start
  expect_second_start_ended
  # ((1024 - 169) / 2, (768 - 218) / 2)
  expect_bare_window_at "$window" 427 275
  note "the second start brought it back to (427, 275)"
  # No window manager closes the window: a termination signal closes it as its close does.
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  expect_ini Trafic VLinks 427
  expect_ini Trafic VOben 275
  note "SIGTERM stores VLinks=427, VOben=275"
}

# ---------------------------------------------------------------------------------------
# Taking part in the desktop, under the window managers people run

# The window that has the keyboard focus, as the window manager says, in hexadecimal.
active_window() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'; }
is_active() { [[ "$(active_window)" == "$(printf '0x%x' "$1")" ]]; }
expect_active() {
  xs_poll "$XS_LIMIT" is_active "$1" || fail "$2: the active window is $(active_window), not $(printf '0x%x' "$1")"
}
desktop_of() { xprop -id "$1" _NET_WM_DESKTOP | sed -n 's/.*= *//p'; }
desktop_is() { [[ "$(desktop_of "$1")" == "$2" ]]; }
expect_desktop() {
  xs_poll "$XS_LIMIT" desktop_is "$1" "$2" || fail "$3: the window is on desktop $(desktop_of "$1"), not $2"
}
readonly all_desktops=4294967295  # 0xFFFFFFFF

# Another program's window that holds the focus, as a terminal the user types in would:
# an xmessage in the top left corner. Its window ID in the named variable.
focus_holder() {
  local -n holder_out=$1
  local holder_pid
  xs_spawn holder_pid xmessage -geometry +0+0 -title zelmora-e2e-holder "a terminal"
  # xmessage sets no _NET_WM_PID: it is found by its title.
  xs_poll "$XS_LIMIT" holder_shown || fail "the xmessage did not appear"
  holder_out=$(xdotool search --onlyvisible --name '^zelmora-e2e-holder$' | head -n 1)
  focus_on "$holder_out"
}
holder_shown() { [[ -n "$(xdotool search --onlyvisible --name '^zelmora-e2e-holder$' 2>/dev/null)" ]]; }
focus_on() {
  xdotool windowactivate "$1" 2>/dev/null || true
  expect_active "$1" "activating another window"
}

# The part of the frame X Y W H that the 1024 x 768 display shows, as "WIDTH HEIGHT", and of
# its caption (the top extent's rows) as "CAPTION_WIDTH CAPTION_HEIGHT".
visible_part() {
  local x=$1 y=$2 w=$3 h=$4 caption=$5
  local left=$((x > 0 ? x : 0)) top=$((y > 0 ? y : 0))
  local right=$((x + w < 1024 ? x + w : 1024)) bottom=$((y + h < 768 ? y + h : 768))
  local caption_bottom=$((y + caption < 768 ? y + caption : 768))
  echo "$((right > left ? right - left : 0)) $((bottom > top ? bottom - top : 0))" \
    "$((right > left ? right - left : 0)) $((caption_bottom > top ? caption_bottom - top : 0))"
}
grabbable() {
  local x y w h left right top bottom vw vh cw ch
  read -r x y w h < <(xs_frame_geometry "$1")
  read -r left right top bottom < <(xs_frame_extents "$1")
  read -r vw vh cw ch < <(visible_part "$x" "$y" "$w" "$h" "$top")
  ((vw >= 64 && vh >= 32 && cw > 0 && ch > 0))
}

# check_desktop WM: under that window manager, a start from a focused terminal gives the
# window the focus, and the keyboard reaches the combo box; a second start, with another
# window focused, makes it the active window; one the user moved to another workspace comes
# back to all of them; a maximized one keeps the geometry it had before; and one stored far
# off the display, of which the window manager leaves a sliver on screen, comes back.
check_desktop() {
  local wm=$1 pid window holder
  focus_holder holder
  start_program pid
  window=$(window_of "$pid")
  expect_active "$window" "a start from a focused terminal"
  expect_desktop "$window" "$all_desktops" "a first start"
  # The combo box shows "No network selected": select it all and type over it.
  xdotool key ctrl+a
  xdotool type lo
  expect_ini Graph Verbindung lo
  note "$wm: a start from a focused terminal has the focus, the keyboard reaches the combo box"

  focus_on "$holder"
  second_start
  expect_second_start_ended
  expect_active "$window" "a second start from a focused terminal"
  # Without a launcher's startup ID the second start made one from the X server's time, and
  # the running copy took it as its window's.
  xprop -id "$window" _NET_STARTUP_ID | grep -Eq '= "zelmora-[0-9]+_TIME[0-9]+"$' ||
    fail "the window has not the second start's startup ID: $(xprop -id "$window" _NET_STARTUP_ID)"
  note "$wm: a second start from a focused terminal makes the window active"

  # The user puts it on the second workspace (as the window menu does) and goes on in the
  # terminal. kwin starts with one workspace.
  (($(xdotool get_num_desktops) >= 2)) || xdotool set_num_desktops 2
  xdotool set_desktop_for_window "$window" 1
  expect_desktop "$window" 1 "moving it to the second workspace"
  focus_on "$holder"
  second_start
  expect_second_start_ended
  expect_desktop "$window" "$all_desktops" "a second start"
  expect_active "$window" "a second start after a move to another workspace"
  note "$wm: moved to the second workspace, a second start brings it back to all of them"

  # Maximized by the window manager although it offers no maximize: the geometry from before
  # is what closing stores.
  xdotool windowmove "$window" 100 120
  xdotool windowsize "$window" 300 "$client_height"
  expect_frame_at "$window" 100 120
  expect_client_size "$window" 300 "$client_height"
  wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
  sleep 0.5
  local state
  state=$(xprop -id "$window" _NET_WM_STATE)
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  expect_ini Trafic Breite $((300 + frame_width))
  expect_ini Trafic VLinks 100
  expect_ini Trafic VOben 120
  if [[ "$state" == *MAXIMIZED* ]]; then
    note "$wm: maximized all the same, closing stores the geometry from before: Breite=308, VLinks=100, VOben=120"
  else
    note "$wm: refuses to maximize; closing stores Breite=308, VLinks=100, VOben=120"
  fi

  printf '[Trafic]\r\nBreite=169\r\nVLinks=5000\r\nVOben=4000\r\n' >"$ini"
  start_program pid
  window=$(window_of "$pid")
  note "$wm: stored at (5000, 4000), the frame is at ($(xs_frame_geometry "$window" | cut -d' ' -f1,2 | tr ' ' ,))"
  focus_on "$holder"
  second_start
  expect_second_start_ended
  xs_poll "$XS_LIMIT" grabbable "$window" ||
    fail "after a second start the frame at ($(xs_frame_geometry "$window" | tr ' ' ,)) cannot be grabbed"
  expect_active "$window" "a second start for a window far off"
  note "$wm: a second start leaves it where a user can grab it: frame at ($(xs_frame_geometry "$window" | cut -d' ' -f1,2 | tr ' ' ,))"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  local log="$XS_DIR/$wm.log"
  if grep -Ei 'WM_TRANSIENT_FOR|unmanaged net_wm_state' "$log"; then
    fail "$wm warned about the window"
  fi
  note "$wm: no warning about the window in its log"
}

# Two displays on one X screen (RandR monitors), the primary one right of the other and
# lower. A first start centres the window on the primary display, and a second start brings
# a window stored off every display back there, not to a place worked out from the primary
# display's size alone (which would be on the other display here). In a session without a
# window manager, which would place the window itself.
check_displays() {
  local pid window
  command -v xrandr >/dev/null || fail "no xrandr: scripts/install-deps installs it"
  # The primary display takes over the screen's one output; the other is a monitor of none.
  xrandr --setmonitor '*right' 624/165x568/150+400+200 screen >/dev/null ||
    fail "xrandr could not make the primary display"
  xrandr --setmonitor left 400/106x768/203+0+0 none >/dev/null ||
    fail "xrandr could not make the second display"
  start_program pid
  window=$(bare_window_of "$pid")
  # (400 + (624 - 169) / 2, 200 + (568 - 218) / 2)
  expect_bare_window_at "$window" 627 375
  note "a first start centres the window on the primary display at (400, 200): (627, 375)"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  printf '[Trafic]\r\nBreite=169\r\nVLinks=5000\r\nVOben=4000\r\n' >"$ini"
  start_program pid
  window=$(bare_window_of "$pid")
  expect_bare_window_at "$window" 5000 4000
  second_start
  expect_second_start_ended
  expect_bare_window_at "$window" 627 375
  note "a second start brings a window stored at (5000, 4000) back to (627, 375)"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  expect_ini Trafic VLinks 627
  expect_ini Trafic VOben 375
}

# What a screen reader meets, through AT-SPI in the session's own D-Bus: every text of the
# window, both charts with their descriptions, the combo box by name, the events that
# announce new rates and descriptions while loopback traffic changes, and the focus that Tab
# moves to the lower chart; all of it in the one language of LOCALE (en_US.UTF-8 or
# de_DE.UTF-8), with no word of the other.
#   check_at_spi LOCALE
check_at_spi() {
  local locale=$1 pid window load
  # grep reads the whole list: with -q it would stop early and fail locale by SIGPIPE.
  locale -a | grep -ix "${locale/UTF-8/utf8}" >/dev/null ||
    fail "no locale $locale: scripts/install-deps installs locales-all"
  mkdir -p "$app/Config"
  printf '[Graph]\r\nVerbindung=lo\r\n' >"$ini"
  # Qt exports its objects only while assistive technology is on; no screen reader turns it
  # on here.
  start_program pid QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG="$locale"
  window=$(window_of "$pid")
  xdotool windowactivate --sync "$window"
  # A rate that ramps up and down every 4 s changes the labels and the charts each second.
  xs_spawn load "$tools/loopback-load" 4000 60 4
  /usr/bin/python3 "$here/atspi-check.py" "$XS_LIMIT" --language "${locale%%_*}" \
    >"$XS_DIR/atspi.log" 2>&1 ||
    { cat "$XS_DIR/atspi.log" >&2; fail "AT-SPI did not show what the window shows"; }
  sed "s/^atspi-check: /$check: /" "$XS_DIR/atspi.log"
  close_program "$pid" "$window"
}

# Bytes sent over lo so far, from the namespace's own table (/sys/class/net shows the
# namespace of whoever mounted /sys).
lo_sent() { awk -F'[: ]+' '$2 == "lo" { print $11 }' /proc/net/dev; }

# A fast link end to end: under a steady loopback stream of about 490 Mbit/s each way (60 MB
# a second, where the scale ladder used to end at "100Mbps" and both charts sat at the top),
# both charts read "1Gbps" and draw the traffic inside their range, as a screen reader reads
# them through AT-SPI.
check_fast_link() {
  local pid window load sent_before sent_after seconds=5 rate
  mkdir -p "$app/Config"
  printf '[Graph]\r\nVerbindung=lo\r\n' >"$ini"
  start_program pid QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  window=$(window_of "$pid")
  # 59,800 KiB/s is 490 Mbit/s; the stream ends by itself after the longest the check waits.
  xs_spawn load "$tools/loopback-load" 59800 $((XS_LIMIT * 3 + seconds + 5))
  /usr/bin/python3 "$here/atspi-check.py" "$((XS_LIMIT * 2))" --scale 1Gbps \
    >"$XS_DIR/atspi.log" 2>&1 || {
    cat "$XS_DIR/atspi.log" >&2
    fail "the charts did not show the stream inside the range under 1Gbps"
  }
  sed 's/^atspi-check: /fast-link: /' "$XS_DIR/atspi.log"
  # What the stream carried meanwhile: a busy machine may not reach 490 Mbit/s, and the
  # check holds only while it stays within the 1Gbps step (100 to 1000 Mbit/s).
  sent_before=$(lo_sent)
  sleep "$seconds"
  sent_after=$(lo_sent)
  rate=$(((sent_after - sent_before) * 8 / seconds / 1000000))
  note "lo carried $rate Mbit/s each way"
  ((rate > 100 && rate <= 1000)) || fail "the stream ran at $rate Mbit/s, outside the 1Gbps step"
  close_program "$pid" "$window"
}

# ---------------------------------------------------------------------------------------
# Usage totals

# The bytes the kernel counted as received on lo in this network namespace.
lo_received() { awk -F'[: ]+' '$2 == "lo" { print $3 }' /proc/net/dev; }
# The "in" figure of today's line for lo in the totals file; 0 before there is one.
totals_today_in() {
  local file="$app/Config/Totals.txt"
  [[ -f "$file" ]] || { echo 0; return; }
  awk -F'\t' -v day="$(date +%F)" '$1 == day && $2 == "lo" { print $3; found = 1 }
    END { if (!found) print 0 }' "$file"
}
# within_2_percent FIGURE COUNT
within_2_percent() { (($1 * 100 >= $2 * 98 && $1 * 100 <= $2 * 102)); }
totals_reached() { within_2_percent "$(totals_today_in)" "$1"; }

# expect_today_figures PID WINDOW COUNT: the lower chart's description and tooltip read a
# Today figure within 2 % of COUNT bytes.
expect_today_figures() {
  local what bytes text
  /usr/bin/python3 "$here/usage-check.py" "$XS_LIMIT" "$2" >"$XS_DIR/usage.log" 2>&1 ||
    { cat "$XS_DIR/usage.log" >&2; fail "no Today figure for lo"; }
  while read -r what bytes text; do
    within_2_percent "$bytes" "$3" ||
      fail "the $what says \"$text\" ($bytes bytes), the kernel counted $3 bytes"
    note "the $what says \"$text\", the kernel counted $3 bytes"
  done <"$XS_DIR/usage.log"
}

# Under a loopback stream of a known size the program counts what the kernel counts; the
# count survives a close by SIGTERM, and a kill -9 loses at most the last minute: what was
# written once a minute is there at the next start.
check_usage_totals() {
  local pid window count
  mkdir -p "$app/Config"
  printf '[Graph]\r\nVerbindung=lo\r\n' >"$ini"
  # A time zone in which it is about noon now, so that no local midnight falls in the check.
  export TZ="ZE$(($(date -u +%-H) - 12))"
  start_program pid QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  window=$(window_of "$pid")
  # 6 MiB in 3 s, then two sampling ticks (one a second) for the last bytes.
  "$tools/loopback-load" 2048 3 >/dev/null
  sleep 2.5
  count=$(lo_received)
  ((count > 6 * 1024 * 1024)) || fail "lo received only $count bytes"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  totals_reached "$count" || fail "Totals.txt holds $(totals_today_in) bytes in, the kernel counted $count"
  note "SIGTERM: Totals.txt holds $(totals_today_in) bytes in for lo today, the kernel counted $count"

  start_program pid QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  window=$(window_of "$pid")
  xdotool windowactivate --sync "$window"
  expect_today_figures "$pid" "$window" "$count"

  # Another stream; the minute's write takes it into the file (a minute after the start at
  # the latest); then the program is killed where it cannot save.
  "$tools/loopback-load" 2048 3 >/dev/null
  sleep 2.5
  count=$(lo_received)
  xs_poll 75 totals_reached "$count" ||
    fail "no write within a minute: Totals.txt holds $(totals_today_in), the kernel counted $count"
  kill -s KILL "$pid"
  xs_poll "$XS_LIMIT" xs_gone "$pid" || fail "kill -9 did not end the program"
  wait "$pid" 2>/dev/null || true
  note "kill -9 after the minute's write"
  start_program pid QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  window=$(window_of "$pid")
  xdotool windowactivate --sync "$window"
  expect_today_figures "$pid" "$window" "$count"
  close_program "$pid" "$window"
}

# ---------------------------------------------------------------------------------------
# What moved while the program was closed

# The bytes the kernel counted on lo in this network namespace, received and sent added (on
# lo every byte is both).
lo_in_out() {
  local received sent
  read -r received sent < <(awk -F'[: ]+' '$2 == "lo" { print $3, $11 }' /proc/net/dev)
  echo $((received + sent))
}
# Today's in and out for lo in the totals file, added; 0 before there is a line.
totals_today_in_out() {
  local file="$app/Config/Totals.txt" received=0 sent=0
  [[ -f "$file" ]] && read -r received sent < <(awk -F'\t' -v day="$(date +%F)" '
    $1 == day && $2 == "lo" { print $3, $4; found = 1 }
    END { if (!found) print 0, 0 }' "$file")
  echo $((received + sent))
}
# The counters of the totals file's reading for lo, added; nothing before there is one.
# #@reading <tab> machine <tab> boot <tab> namespace <tab> index <tab> name <tab> in <tab> out
reading_in_out() {
  local file="$app/Config/Totals.txt" received sent
  [[ -f "$file" ]] || return 0
  read -r received sent < <(awk -F'\t' '$1 == "#@reading" && $6 == "lo" { print $7, $8 }' \
    "$file") || return 0
  echo $((received + sent))
}
has_lo_reading() { [[ -n "$(reading_in_out)" ]]; }
# within_1_percent FIGURE COUNT
within_1_percent() { (($1 * 100 >= $2 * 99 && $1 * 100 <= $2 * 101)); }

# No byte is lost between two runs: the first run sees 20 MiB and ends (by SIGTERM, or by
# kill -9 a few seconds after its start, before the minute's write, as ZELMORA_E2E_CATCH_UP
# says); 30 MiB more go over lo while the program is closed; the second run adds them at its
# start. Today's in and out then hold all that the kernel counted since the first run's
# reading: with SIGTERM the second start adds what moved since the close's write, after
# kill -9 all that moved since the write right after the first start.
notices_count() { grep -c . "$XS_DIR/notices.txt" 2>/dev/null || true; }
notices_are() { [[ "$(notices_count)" -ge "$1" ]]; }
notices_ready() { grep -qx ready "$XS_DIR/notices.log" 2>/dev/null; }

# An allowance of 0.05 GB (5 * 10^7 bytes in + out) on lo, and a stream of 1.5 MiB/s for
# 30 s: 3.1 MB in + out a second, so 80, 90 and 100 % (40, 45 and 50 MB) each fall in a
# second of their own. Three notifications reach the desktop's service, one a level, and a
# start in the same period repeats none.
check_usage_allowance() {
  local pid window server app_id=org.zelmora.Zelmora
  mkdir -p "$app/Config"
  printf '[Graph]\r\nVerbindung=lo\r\n[Kontingent]\r\nlo=0.05\r\n' >"$ini"
  export TZ="ZE$(($(date -u +%-H) - 12))"
  # The service prints "ready", then one line a notification; only those go to notices.txt.
  /usr/bin/python3 "$here/notification-server.py" 200 >"$XS_DIR/notices.log" &
  server=$!
  xs_poll "$XS_LIMIT" notices_ready || fail "the notification service did not start"
  start_program pid
  window=$(window_of "$pid")
  "$tools/loopback-load" 1536 30 >/dev/null
  sleep 2.5
  grep -vx ready "$XS_DIR/notices.log" >"$XS_DIR/notices.txt" || true
  note "$(notices_count) notifications after $(lo_in_out) bytes in and out on lo:" \
    "$(cut -f3,4 "$XS_DIR/notices.txt" | tr '\t\n' ' ;')"
  local expected level
  expected=""
  for level in 80 90 100; do
    expected+="Zelmora	lo: $level % of the allowance used"$'\n'
  done
  [[ "$(cut -f1,3 "$XS_DIR/notices.txt")"$'\n' == "$expected" ]] ||
    fail "the notifications were not one each at 80, 90 and 100 %: $(cat "$XS_DIR/notices.txt")"
  grep -q " MB of 0.05 GB since 1 " "$XS_DIR/notices.txt" ||
    fail "the notifications do not give the use and the allowance"
  [[ "$(cut -f2,5 "$XS_DIR/notices.txt" | sort -u)" == "$app_id	$app_id" ]] ||
    fail "the notifications do not name the program's icon and desktop entry $app_id"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"

  # A start in the same period, and more traffic: the file remembers the levels.
  start_program pid
  window=$(window_of "$pid")
  "$tools/loopback-load" 1536 2 >/dev/null
  sleep 2.5
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  grep -vx ready "$XS_DIR/notices.log" >"$XS_DIR/notices.txt" || true
  [[ "$(notices_count)" == 3 ]] ||
    fail "a start in the same period notified again: $(cat "$XS_DIR/notices.txt")"
  note "a second start in the same period notified of nothing"
  kill -s TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}

portal_ready() { grep -qx ready "$XS_DIR/portal.log" 2>/dev/null; }

# The lightness (0-100 %) of the window's colour, right of the "Traffic out" label.
window_lightness() {
  import -silent -window "$1" -crop 1x1+158+27 +repage -format '%[fx:round(100*lightness)]' info:
}
is_dark() { (($(window_lightness "$1") < 30)); }
is_light() { (($(window_lightness "$1") > 90)); }

# GNOME's dark preference from a stand-in desktop portal on the session bus
# (tools/color-scheme-portal.py): the window opens dark, turns light when the setting changes
# while it runs, and dark again.
check_gnome_dark() {
  local pid window portal
  /usr/bin/python3 "$tools/color-scheme-portal.py" 1 120 >"$XS_DIR/portal.log" &
  portal=$!
  xs_track "$portal"
  xs_poll "$XS_LIMIT" portal_ready || fail "the stand-in portal did not start"
  start_program pid
  window=$(window_of "$pid")
  xs_poll "$XS_LIMIT" is_dark "$window" ||
    fail "the window did not open dark: lightness $(window_lightness "$window") %"
  note "the window opens dark: lightness $(window_lightness "$window") %"
  kill -s USR1 "$portal"
  xs_poll "$XS_LIMIT" is_light "$window" ||
    fail "the window did not turn light: lightness $(window_lightness "$window") %"
  kill -s USR1 "$portal"
  xs_poll "$XS_LIMIT" is_dark "$window" ||
    fail "the window did not turn dark again: lightness $(window_lightness "$window") %"
  note "it follows the setting: light, then dark again"
  [[ "$(grep -c '^read [0-9]' "$XS_DIR/portal.log")" == 1 ]] || fail "the portal was not read once"
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
}

check_usage_catch_up() {
  local ending=$ZELMORA_E2E_CATCH_UP pid window first kernel file
  mkdir -p "$app/Config"
  printf '[Graph]\r\nVerbindung=lo\r\n' >"$ini"
  # A time zone in which it is about noon now, so that no local midnight falls in the check.
  export TZ="ZE$(($(date -u +%-H) - 12))"
  start_program pid
  window=$(window_of "$pid")
  # The write right after the start holds the first reading: the bytes lo moved before it,
  # which no run measured, are the only ones the totals do not hold.
  xs_poll "$XS_LIMIT" has_lo_reading || fail "no reading for lo in Totals.txt after the start"
  first=$(reading_in_out)
  cp "$app/Config/Totals.txt" "$XS_DIR/first-write.txt"
  note "the write after the start holds a reading for lo of $first bytes in and out"
  # 20 MiB in 2 s, then two sampling ticks (one a second) for the last bytes.
  "$tools/loopback-load" 10240 2 >/dev/null
  sleep 2.5
  if [[ "$ending" == KILL ]]; then
    # What this check is about: the file still holds no more than the first write.
    cmp -s "$app/Config/Totals.txt" "$XS_DIR/first-write.txt" ||
      fail "Totals.txt was written again before the kill: the minute's write came first"
    kill -s KILL "$pid"
    xs_poll "$XS_LIMIT" xs_gone "$pid" || fail "kill -9 did not end the program"
    wait "$pid" 2>/dev/null || true
  else
    kill -s TERM "$pid"
    expect_clean_exit "$pid"
  fi
  note "first run ended by SIG$ending: Totals.txt holds $(totals_today_in_out) bytes in and out" \
    "for lo today, the kernel counted $(lo_in_out)"

  # 30 MiB while the program is closed.
  "$tools/loopback-load" 10240 3 >/dev/null
  note "closed: the kernel has now counted $(lo_in_out) bytes in and out on lo"
  start_program pid
  window=$(window_of "$pid")
  # A few ticks, so that a first tick that counted the closed time again would show.
  sleep 2.5
  kill -s TERM "$pid"
  expect_clean_exit "$pid"
  kernel=$(lo_in_out)
  file=$(totals_today_in_out)
  note "after the second run: Totals.txt holds $file bytes in and out for lo today, the" \
    "kernel counted $kernel, $first of them before the first reading"
  within_1_percent "$file" $((kernel - first)) ||
    fail "Totals.txt holds $file bytes in and out for lo today, the kernel counted" \
      "$((kernel - first)) since the first reading"
}

bus_ready() { grep -qx ready "$XS_DIR/bus.log" 2>/dev/null; }
bus_begins() { grep -c '^begin ' "$XS_DIR/bus.log" || true; }
bus_begins_above() { (($(bus_begins) > $1)); }
bus_stopped() { grep -qx stopped "$XS_DIR/bus.log" 2>/dev/null; }
window_or_gone() { xs_gone "$1" || xs_has_window "$1" "$window_title"; }

# check_stalling_bus MODE: a session bus that stalls (tests/e2e/stalling-bus.py MODE) holds
# nothing up for good, neither the start (the colour scheme), nor a notification, nor the
# end: after 60 s the program still runs, SIGTERM ends it within 5 s with status 0, and a
# second start finds the single-instance marker released and opens a window of its own.
# no-hello: every connection is authenticated and its Hello never answered. stops: a bus
# without services until the window is up; then the next authentication it answers (that of
# the notification's connection) is its last answer, to anyone. An allowance of 1 MB on lo,
# and 3 MiB over lo once the window is up, make a notification.
check_stalling_bus() {
  local mode=$1 pid window bus begins started status=0
  mkdir -p "$app/Config"
  printf '[Graph]\r\nVerbindung=lo\r\n[Kontingent]\r\nlo=0.001\r\n' >"$ini"
  /usr/bin/python3 "$here/stalling-bus.py" "$XS_DIR/bus" "$mode" 300 >"$XS_DIR/bus.log" 2>&1 &
  bus=$!
  xs_track "$bus"
  xs_poll "$XS_LIMIT" bus_ready || fail "the stand-in bus did not start"
  started=$(date +%s)
  start_program pid DBUS_SESSION_BUS_ADDRESS="unix:path=$XS_DIR/bus"
  # Qt's accessibility bridge asks for Qt's own session bus connection on the GUI thread as
  # the first window is made, and libdbus gives a Hello 25 s (its reply timeout): the window
  # may take that long.
  xs_poll $((XS_LIMIT + 25)) window_or_gone "$pid" || fail "the window did not appear"
  if xs_gone "$pid"; then
    wait "$pid" || status=$?
    fail "the program ended with status $status before its window appeared"
  fi
  window=$(window_of "$pid")
  note "the window appeared after $(($(date +%s) - started)) s"
  begins=$(bus_begins)
  if [[ "$mode" == stops ]]; then kill -s USR1 "$bus"; fi
  "$tools/loopback-load" 1024 3 >/dev/null
  if [[ "$mode" == stops ]]; then
    xs_poll "$XS_LIMIT" bus_stopped || fail "no connection for the notification: the bus never stopped"
    note "the bus stopped after it authenticated the notification's connection"
  else
    xs_poll "$XS_LIMIT" bus_begins_above "$begins" || fail "no connection for the notification"
    note "the notification's connection was authenticated, its Hello left unanswered"
  fi
  while (($(date +%s) < started + 60)); do
    xs_gone "$pid" && break
    sleep 1
  done
  if xs_gone "$pid"; then
    wait "$pid" || status=$?
    fail "the program ended with status $status within 60 s"
  fi
  note "still running after $(($(date +%s) - started)) s"
  kill -s TERM "$pid"
  xs_poll 5 xs_gone "$pid" || fail "SIGTERM did not end the program within 5 s"
  wait "$pid" || status=$?
  ((status == 0)) || fail "SIGTERM ended the program with status $status"
  note "SIGTERM ended it with status 0"
  kill -s TERM "$bus"
  # A copy that found the marker held would ask that copy to come forward and end without a
  # window of its own.
  start_program pid
  window=$(window_of "$pid")
  close_program "$pid" "$window"
  note "a second start opened its own window: the marker was released"
}

case "$check" in
  window) check_window ;;
  view-menu) check_view_menu ;;
  connection) check_connection ;;
  geometry) check_geometry ;;
  second-start) check_second_start ;;
  exit-status) check_exit_status ;;
  signals) check_signals ;;
  wayland-xwayland) check_wayland_xwayland ;;
  wayland-native) check_wayland_native ;;
  wayland-activation) check_wayland_activation ;;
  new-interface) check_new_interface ;;
  keyboard-menu) check_keyboard_menu ;;
  lost-window) check_lost_window ;;
  displays) check_displays ;;
  at-spi) check_at_spi en_US.UTF-8 ;;
  at-spi-de) check_at_spi de_DE.UTF-8 ;;
  desktop-mutter | desktop-xfwm4 | desktop-openbox | desktop-kwin_x11) check_desktop "${check#desktop-}" ;;
  fast-link) check_fast_link ;;
  usage-totals) check_usage_totals ;;
  usage-catch-up) check_usage_catch_up ;;
  usage-allowance) check_usage_allowance ;;
  gnome-dark) check_gnome_dark ;;
  bus-without-hello) check_stalling_bus no-hello ;;
  bus-that-stops) check_stalling_bus stops ;;
  *) echo "${0##*/}: unknown check $check" >&2; exit 2 ;;
esac
expect_no_sanitizer_report
echo "$note_tag: passed"
