#!/usr/bin/env bash
# Zelmora - network traffic monitor. Checks what `cmake --install` lays out, and the
# installed program: a build of its own, configured for a temporary prefix (so that the
# program there knows itself as the installed copy), installed into it. Then:
#   - every file at its place, and no other;
#   - the icons at their sizes, the scalable one drawing the same pixels as each PNG;
#   - man finds the manual page in the prefix;
#   - desktop-file-validate and appstreamcli validate pass, the desktop entry names the
#     installed program and icon, and both name and describe the program in German too;
#   - the program, started as the entry's Exec line says in a private X session (Xvfb +
#     openbox), shows its window with the window class the entry names; closed with
#     Alt+F4 it keeps its settings in $XDG_CONFIG_HOME/zelmora/Config.ini, that folder
#     made 0700, and leaves nothing in the prefix.
#
#   install-test.sh SOURCE_FOLDER
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tools/xsession.sh
source "$here/../../tools/xsession.sh"
# shellcheck source=files.sh
source "$here/files.sh"
# shellcheck source=../lib.sh
source "$here/../lib.sh"
note_tag=install

[[ $# -eq 1 ]] || { echo "usage: ${0##*/} SOURCE_FOLDER" >&2; exit 2; }
source_dir=$1
readonly window_title="Zelmora V.1.2"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-install.XXXXXX")
prefix="$work/prefix"
cleanup() {
  xs_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

show_failure_logs() { log_tails 40 "$work"/*.log "${XS_DIR:-/nonexistent}"/*.log; }

# ---------------------------------------------------------------------------------------
# Build and install: only what the install lays out, no tests, no benchmarks.
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DZELMORA_BUILD_TESTS=OFF -DZELMORA_BUILD_BENCH=OFF \
  >"$work/configure.log" 2>&1 || fail "configure failed"
cmake --build "$work/build" --target zelmora zelmora_icons zelmora_docs >"$work/build.log" 2>&1 ||
  fail "build failed"
cmake --install "$work/build" >"$work/install.log" 2>&1 || fail "cmake --install failed"
note "built and installed into a temporary prefix"

# ---------------------------------------------------------------------------------------
# The files

installed_files() { (cd "$prefix" && find . ! -type d | sed 's|^\./||'); }
expect_files() {
  local unexpected
  unexpected=$(diff <(expected_files | sort) <(installed_files | sort)) ||
    fail "$1: the files under the prefix differ from the expected (< missing, > extra):
$unexpected"
}

expect_files "after the install"
[[ -x "$prefix/bin/zelmora" ]] || fail "bin/zelmora is not executable"
note "$(expected_files | wc -l) files at their places, no others"

icons="$prefix/share/icons/hicolor"
for size in "${icon_sizes[@]}"; do
  png="$icons/${size}x${size}/apps/$id.png"
  [[ "$(identify -format '%m %wx%h' "$png")" == "PNG ${size}x${size}" ]] ||
    fail "${png#"$prefix"/} is $(identify -format '%m %wx%h' "$png")"
  # rsvg-convert draws the SVG as a desktop does; pixels that differ (AE) are counted.
  rsvg-convert -w "$size" -h "$size" "$icons/scalable/apps/$id.svg" -o "$work/svg.png"
  differ=$(compare -metric AE "$work/svg.png" "$png" null: 2>&1) ||
    fail "the scalable icon drawn at $size px differs from the PNG in $differ pixels"
done
note "icons at ${icon_sizes[*]} px; the SVG draws each of them pixel for pixel"

# `man zelmora` finds the page where the prefix keeps manual pages.
page=$(man --manpath="$prefix/share/man" -w zelmora 2>&1) || fail "man finds no page: $page"
[[ "$page" == "$prefix/share/man/man1/zelmora.1.gz" ]] || fail "man finds $page"
note "man zelmora finds share/man/man1/zelmora.1.gz"

# ---------------------------------------------------------------------------------------
# The desktop entry and the AppStream metadata

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" >"$work/desktop-file-validate.log" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop-file-validate.log")"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" \
  >"$work/appstreamcli.log" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstreamcli.log")"
note "desktop-file-validate and appstreamcli validate pass"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
for german in '<name xml:lang="de">' '<summary xml:lang="de">'; do
  grep -qF "$german" "$metainfo" || fail "the AppStream metadata has no $german"
done

entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_line=$(entry Exec)
[[ "$exec_line" == zelmora ]] || fail "Exec=$exec_line, expected zelmora"
[[ "$(entry Icon)" == "$id" ]] || fail "Icon=$(entry Icon), expected $id"
wm_class=$(entry StartupWMClass)
[[ -n "$wm_class" ]] || fail "the desktop entry names no StartupWMClass"
[[ -n "$(entry 'Name\[de\]')" && -n "$(entry 'Comment\[de\]')" ]] ||
  fail "the desktop entry has no German Name[de] and Comment[de]"
[[ "$(entry Categories)" == "System;Monitor;" ]] ||
  fail "Categories=$(entry Categories), expected one main category: System;Monitor;"
note "the entry starts zelmora, shows the icon $id, names the window class $wm_class"

# ---------------------------------------------------------------------------------------
# The installed program

xs_start || fail "no X session"
xs_private_runtime
export XDG_CONFIG_HOME="$work/config"
mkdir "$XDG_CONFIG_HOME"
# As a launcher starts it: by the entry's Exec line, found on PATH.
xs_spawn pid env PATH="$prefix/bin:$PATH" "$exec_line"
window=$(xs_window "$pid" "$window_title") || fail "the window \"$window_title\" did not appear"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
[[ "$class" == "$wm_class" ]] ||
  fail "the window's class is \"$class\", the desktop entry says \"$wm_class\""
note "the window \"$window_title\" shows, its class $class as the entry says"

xdotool windowactivate --sync "$window" key alt+F4
xs_poll "$XS_LIMIT" xs_gone "$pid" || fail "the program did not end within ${XS_LIMIT} s of Alt+F4"
settings="$XDG_CONFIG_HOME/zelmora"
[[ -f "$settings/Config.ini" ]] || fail "no settings in $settings/Config.ini"
grep -q '^Breite=' "$settings/Config.ini" || fail "Config.ini holds no window width"
[[ "$(stat -c %a "$settings")" == 700 ]] ||
  fail "the settings folder has mode $(stat -c %a "$settings"), not 700"
expect_files "after the program ran"
note "closing stored the settings in \$XDG_CONFIG_HOME/zelmora/Config.ini (folder 0700)," \
  "nothing in the prefix"
echo "install: passed"
