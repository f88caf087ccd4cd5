# Zelmora - network traffic monitor. A private X session for end-to-end tests, screenshots
# and whole-program benchmarks: Xvfb on a display number it picks itself, openbox with its
# stock settings, and helpers to find and measure a program's window. Source it from a bash
# script that runs under `set -euo pipefail`, then:
#
#   xs_start [--no-wm | --wm NAME]  # sets DISPLAY and XS_DIR (a private temporary folder);
#                            # NAME is openbox (the default), mutter (GNOME's, as an X11
#                            # window manager, with a session bus of its own), xfwm4 or
#                            # kwin_x11; without a window manager, windows stay exactly where
#                            # programs put them
#   trap xs_stop EXIT        # stops everything xs_start and xs_spawn started, removes XS_DIR
#   xs_spawn VAR cmd...      # starts a background process, its PID in VAR, stopped by xs_stop
#   window=$(xs_window PID TITLE)
#
# Every wait polls with a limit. XS_LIMIT (seconds, default 10) bounds each one; the
# sanitizer build of the program starts several times slower, so its tests raise it.

XS_LIMIT=${XS_LIMIT:-10}
XS_DIR=""
XS_PIDS=()
XS_BUS_PID=""

xs_log() { echo "${0##*/}: $*" >&2; }

# xs_poll SECONDS command...: runs the command every 0.1 s until it succeeds; fails when it
# has not within SECONDS.
xs_poll() {
  local limit=$1
  shift
  local tries=$((limit * 10)) i
  for ((i = 0; i < tries; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Keeps the process in the list that xs_stop ends.
xs_track() { XS_PIDS+=("$1"); }

# xs_spawn VAR command...: starts the command in the background, its output in XS_DIR.
xs_spawn() {
  local -n pid_out=$1
  shift
  "$@" >>"$XS_DIR/spawned.log" 2>&1 &
  pid_out=$!
  xs_track "$pid_out"
}

xs_display_written() { [[ -s "$XS_DIR/display" ]]; }
xs_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

xs_start() {
  local window_manager=openbox
  case "${1:-}" in
    --no-wm) window_manager="" ;;
    --wm) window_manager=$2 ;;
  esac
  XS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-x.XXXXXX")
  chmod 700 "$XS_DIR"
  # -displayfd: the server takes the first free display number and writes it to fd 3, so
  # parallel runs and a developer's own X server never collide.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$XS_DIR/display" >"$XS_DIR/xvfb.log" 2>&1 &
  xs_track $!
  if ! xs_poll "$XS_LIMIT" xs_display_written; then
    xs_log "Xvfb did not start:"
    cat "$XS_DIR/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$XS_DIR/display")"
  # The toolkit and the window manager see this session only: an X11 Qt at scale 1, and
  # openbox with its stock key bindings (Alt+F4 closes), not the user's.
  export QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
  [[ -n "$window_manager" ]] || return 0
  # The window manager's settings are its stock ones, in a folder of the session's own.
  mkdir -p "$XS_DIR/config"
  local command=("$window_manager")
  case "$window_manager" in
    # GNOME's and Xfce's window managers want a session bus (settings, portals); each session
    # has one of its own, ended with it.
    mutter) command=(mutter --x11 --replace --sm-disable) ;;
    xfwm4) command=(xfwm4 --replace --compositor=off) ;;
    kwin_x11) command=(kwin_x11 --replace) ;;
    openbox) command=(openbox ${XS_WM_ARGS:-}) ;;
  esac
  if [[ "$window_manager" != openbox ]]; then
    local bus
    bus=$(XDG_CONFIG_HOME="$XS_DIR/config" dbus-launch --sh-syntax) ||
      { xs_log "dbus-launch failed"; return 1; }
    eval "$bus"
    # dbus-launch's daemon is no child of this shell: xs_stop ends it by the PID it gave.
    XS_BUS_PID=${DBUS_SESSION_BUS_PID:-}
  fi
  XDG_CONFIG_HOME="$XS_DIR/config" "${command[@]}" >"$XS_DIR/$window_manager.log" 2>&1 &
  xs_track $!
  if ! xs_poll "$XS_LIMIT" xs_wm_ready; then
    xs_log "$window_manager did not start:"
    cat "$XS_DIR/$window_manager.log" >&2
    return 1
  fi
}

# xs_app PROGRAM [SETTINGS]: a copy of the program in "$XS_DIR/app" (its settings folder
# is made beside it, with Config.ini holding SETTINGS when given) and a private runtime
# folder (xs_private_runtime).
xs_app() {
  local program=$1
  mkdir -p "$XS_DIR/app"
  cp "$program" "$XS_DIR/app/zelmora"
  if (($# > 1)); then
    mkdir -p "$XS_DIR/app/Config"
    printf '%s' "$2" >"$XS_DIR/app/Config/Config.ini"
  fi
  xs_private_runtime
}

# A private 0700 XDG_RUNTIME_DIR, so that the program's single-instance lock and socket
# meet no other copy.
xs_private_runtime() {
  export XDG_RUNTIME_DIR="$XS_DIR/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# Ends the processes started here, newest first (the X server last), waits a bounded time
# for each and removes the folder. Safe to call more than once.
xs_stop() {
  local i pid
  for ((i = ${#XS_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${XS_PIDS[i]}
    # Only a child of this shell that still runs: a PID that ended may name another process.
    xs_child_of_ours "$pid" || continue
    kill "$pid" 2>/dev/null || continue
    xs_poll 5 xs_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
  done
  XS_PIDS=()
  if [[ -n "$XS_BUS_PID" ]]; then
    if kill "$XS_BUS_PID" 2>/dev/null; then xs_poll 5 xs_gone "$XS_BUS_PID" || true; fi
  fi
  XS_BUS_PID=""
  if [[ -n "$XS_DIR" ]]; then
    # Services the session bus started (xfwm4's xfconfd) are no children of ours: as the bus
    # ends they write their settings into the folder's config, which can race the removal.
    xs_poll 5 rm -rf "$XS_DIR" 2>/dev/null || rm -rf "$XS_DIR"
  fi
  XS_DIR=""
}

xs_gone() { ! kill -0 "$1" 2>/dev/null; }

# The fourth field of /proc/PID/stat is the parent's PID; the name before it is in
# parentheses and may hold blanks, hence the cut at the last ") ".
xs_child_of_ours() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ "$(cut -d' ' -f2 <<<"$stat")" == "$$" ]]
}

# The window IDs of PID's top-level window with exactly this title, once the window manager
# has framed it and it is on screen (empty when there is none).
xs_windows_of() {
  local pid=$1 title=$2 window
  for window in $(xdotool search --all --pid "$pid" --name "" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "$title" ]] || continue
    xs_viewable "$window" || continue
    xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' || continue
    echo "$window"
  done
}

xs_has_window() { [[ -n "$(xs_windows_of "$@")" ]]; }

# xs_window PID TITLE: waits for the window and prints its ID.
xs_window() {
  if ! xs_poll "$XS_LIMIT" xs_has_window "$1" "$2"; then
    xs_log "no window \"$2\" of process $1 within ${XS_LIMIT} s"
    return 1
  fi
  xs_windows_of "$1" "$2" | head -n 1
}

xs_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# "X Y WIDTH HEIGHT" of a window's client area, in root coordinates.
xs_client_geometry() {
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ { x = $2 + 0 } /Absolute upper-left Y/ { y = $2 + 0 }
    /^ *Width/ { w = $2 + 0 } /^ *Height/ { h = $2 + 0 }
    END { print x, y, w, h }'
}

# "LEFT RIGHT TOP BOTTOM": the frame the window manager put around the window.
xs_frame_extents() {
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ','
}

# "X Y WIDTH HEIGHT" of the window with its frame: the position the program stores and
# restores is the frame's top left corner.
xs_frame_geometry() {
  local x y w h left right top bottom
  read -r x y w h < <(xs_client_geometry "$1")
  read -r left right top bottom < <(xs_frame_extents "$1")
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}
