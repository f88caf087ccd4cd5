# Zelmora - network traffic monitor. A private headless Wayland session for end-to-end tests:
# weston with its headless backend (no screen, no GPU, no seat), optionally with XWayland.
# Source it after tools/xsession.sh (it uses xs_poll, xs_track, xs_stop and XS_DIR) from a
# bash script that runs under `set -euo pipefail`, then:
#
#   ws_start [--xwayland]     # sets XS_DIR, WAYLAND_DISPLAY, and DISPLAY for XWayland
#   ws_start_mutter           # GNOME's mutter instead, headless, without XWayland (it needs
#                             # a session bus: run the script under dbus-run-session)
#   trap xs_stop EXIT         # stops weston (and with it XWayland) and removes XS_DIR
#   xs_app PROGRAM            # the program's copy, in the same XDG_RUNTIME_DIR as weston
#
# weston's log ($WS_LOG) records the Wayland protocol of every client ("proto" scope), so a
# test can see which surfaces a program makes; ws_screenshot shows what they look like.

WS_LOG=""

ws_socket_ready() { [[ -S "$XDG_RUNTIME_DIR/$1" ]]; }
ws_xwayland_display() { sed -n 's/.*xserver listening on display \(:[0-9][0-9]*\).*/\1/p' "$WS_LOG"; }
ws_xwayland_ready() { [[ -n "$(ws_xwayland_display)" ]]; }

# ws_start [--xwayland]: weston, 1024x768, in a private temporary folder XS_DIR and a private
# XDG_RUNTIME_DIR inside it (where xs_app puts the program's, as in a real session), on a
# socket of its own name. With --xwayland it also offers XWayland, which it starts at the
# first X client.
ws_start() {
  local xwayland=false socket=wayland-zelmora
  [[ "${1:-}" == --xwayland ]] && xwayland=true
  XS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-w.XXXXXX")
  chmod 700 "$XS_DIR"
  export XDG_RUNTIME_DIR="$XS_DIR/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  WS_LOG="$XS_DIR/weston.log"
  # --use-pixman: the headless backend draws nothing without a renderer, and a screenshot
  # needs one. --debug: lets weston-screenshooter take one.
  local args=(--backend=headless-backend.so --use-pixman --debug --width=1024 --height=768
    --socket="$socket" --no-config --idle-time=0 --log="$WS_LOG" --logger-scopes=log,proto)
  if $xwayland; then
    args+=(--xwayland)
    # XWayland listens in the system's X socket folder, which an X server makes when it is the
    # first on the machine (Xvfb does) but weston does not. Made as the X servers make it.
    mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || [[ -d /tmp/.X11-unix ]] ||
      { xs_log "no /tmp/.X11-unix for XWayland"; return 1; }
  fi
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
    QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
  weston "${args[@]}" >"$XS_DIR/weston.out" 2>&1 &
  xs_track $!
  if ! xs_poll "$XS_LIMIT" ws_socket_ready "$socket"; then
    xs_log "weston did not start:"
    cat "$XS_DIR/weston.out" "$WS_LOG" >&2 2>/dev/null || true
    return 1
  fi
  export WAYLAND_DISPLAY=$socket
  if $xwayland; then
    if ! xs_poll "$XS_LIMIT" ws_xwayland_ready; then
      xs_log "weston offers no XWayland:"
      tail -n 20 "$WS_LOG" >&2
      return 1
    fi
    DISPLAY=$(ws_xwayland_display)
    export DISPLAY
  fi
}

# ws_start_mutter: mutter as a headless Wayland compositor with one virtual 1280x800
# monitor and no XWayland, in a private XS_DIR and XDG_RUNTIME_DIR, on a socket of its own
# name. Its log is $WS_LOG.
ws_start_mutter() {
  local socket=wayland-zelmora
  XS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-w.XXXXXX")
  chmod 700 "$XS_DIR"
  export XDG_RUNTIME_DIR="$XS_DIR/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  WS_LOG="$XS_DIR/mutter.log"
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
    QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
  XDG_CONFIG_HOME="$XS_DIR/config" mutter --headless --wayland --no-x11 \
    --virtual-monitor 1280x800 --wayland-display="$socket" >"$WS_LOG" 2>&1 &
  xs_track $!
  if ! xs_poll "$XS_LIMIT" ws_socket_ready "$socket"; then
    xs_log "mutter did not start:"
    cat "$WS_LOG" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=$socket
}

# The Wayland client ID that weston's log gives the client that made a top-level window with
# this exact title (empty when there is none yet).
ws_client_with_title() {
  local title=$1
  grep -F "xdg_toplevel" "$WS_LOG" | grep -F ".set_title(\"$title\")" | head -n 1 |
    sed -n 's/.*\] client \(0x[0-9a-f]*\) rq .*/\1/p'
}

# The number of buffers that client has put on its surfaces: a window that is drawn once and
# then redrawn has two or more.
ws_buffers_of() {
  grep -c "client $1 rq wl_surface@[0-9]*\.attach(wl_buffer" "$WS_LOG" || true
}

# ws_screenshot FILE: the whole output as a PNG.
ws_screenshot() {
  local shots="$XS_DIR/screenshots" shot
  mkdir -p "$shots"
  (cd "$shots" && timeout "$XS_LIMIT" weston-screenshooter >/dev/null 2>&1) || return 1
  shot=$(find "$shots" -name 'wayland-screenshot*.png' | head -n 1)
  [[ -n "$shot" ]] || return 1
  mv "$shot" "$1"
}
