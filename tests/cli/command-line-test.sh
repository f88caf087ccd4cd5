#!/usr/bin/env bash
# Zelmora - network traffic monitor. Checks of the real program on the command line, without
# a desktop session: its answers to options, its end where no display can be opened, and
# its manual page.
#
#   command-line-test.sh PROGRAM VERSION SOURCE_FOLDER CHECK
#
# CHECK is one of: help, version, unknown-option, no-display, qt-options, manual-page,
# totals, totals-live, totals-pipe.
# Each run copies PROGRAM into a temporary folder (a copy keeps its settings in Config/
# beside itself) with a home, configuration, state and runtime folder of its own there, and
# expects that folder to hold afterwards exactly what it held before, except where the check
# starts the window.
set -euo pipefail

[[ $# -eq 4 ]] || { echo "usage: ${0##*/} PROGRAM VERSION SOURCE_FOLDER CHECK" >&2; exit 2; }
source_program=$1
version=$2
source_dir=$3
check=$4
# shellcheck source=../lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
note_tag=$check
fail_tag=$check

# totals-live runs whole in a network namespace of its own, where lo carries the check's
# bytes and nothing else: what the kernel counted there is what the report must add.
if [[ "$check" == totals-live && -z "${ZELMORA_CLI_NETNS:-}" ]]; then
  if ! unshare -n true 2>/dev/null; then
    [[ -z "${ZELMORA_REQUIRE_PRIVILEGED_TESTS:-}" ]] ||
      fail "a network namespace of its own needs root, which this run must have"
    echo "$check: skipped: a network namespace of its own needs root"
    exit 77
  fi
  ZELMORA_CLI_NETNS=1 exec unshare -n -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-cli.XXXXXX")
servers=()  # the display servers that serve started
trap 'stop_servers; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

show_failure_logs() { log_tails 20 "$work"/*.out "$work"/*.err; }

mkdir -p "$work/bin" "$work/home" "$work/config" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
cp "$source_program" "$work/bin/zelmora"
program="$work/bin/zelmora"
# Run from the work folder, so that a core file would land there too.
cd "$work"

# The program with nothing of the caller's desktop session: no display unless the check
# gives one, the folders above, English whatever the machine's locale unless the check
# gives another, and no core file size limit of the caller's choosing.
run() {
  local name=$1
  shift
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
    -u XDG_CURRENT_DESKTOP -u XDG_SESSION_DESKTOP -u DESKTOP_STARTUP_ID -u XDG_ACTIVATION_TOKEN \
    -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=en_US.UTF-8 HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    XDG_RUNTIME_DIR="$work/runtime" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status"
}

snapshot() { (cd "$work" && find . -path ./snapshot -prune -o -print | sort); }
snapshot >"$work/snapshot"
# Takes what the folder holds now as what must stay, for a check that lays out files.
resnapshot() {
  local listing
  listing=$(snapshot | grep -v -e '\.out$' -e '\.err$')
  echo "$listing" >"$work/snapshot"
}
expect_nothing_written() {
  local differ
  differ=$(diff "$work/snapshot" <(snapshot | grep -v -e '\.out$' -e '\.err$')) ||
    fail "$1 left files behind (> new):
$differ"
}
expect_status() {
  [[ "$2" == "$3" ]] || fail "$1 ended with status $2, expected $3"
}
expect_empty() { [[ ! -s "$work/$1" ]] || fail "$1 is not empty"; }
expect_line() {
  local lines
  lines=$(wc -l <"$work/$1")
  [[ "$lines" == 1 ]] || fail "$1 holds $lines lines, expected one"
  [[ "$(cat "$work/$1")" == "$2" ]] || fail "$1: \"$(cat "$work/$1")\", expected \"$2\""
}

# A display number that no X server here uses: no lock file and no socket for it. Xvfb takes
# the first free number, so numbers this high stay free. Not 4711 to 4810: the display probe's
# unit test, which ctest may run at the same time, listens on those numbers' abstract sockets.
free_display() {
  local n
  for ((n = 5711; n < 5811; n++)); do
    [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] || { echo ":$n"; return; }
  done
  fail "no free display number"
}

# A display server listening on ADDRESS ("@name" for an abstract socket) until stop_servers,
# at most 30 s; NAME names its output file. A silent one takes connections and never answers
# (as one stopped with SIGSTOP does); a "sync" one is a Wayland compositor that answers
# wl_display.sync, the probe's one request, and closes any other connection (Qt's), saying
# "refused" in its output file.
serve() {
  local name=$1 address=$2 kind=${3:-silent}
  rm -f "$work/$name.out"  # a file of an earlier server would pass for this one's word
  timeout 30 python3 -c '
import socket, struct, sys, time
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1].replace("@", "\0", 1))
server.listen(8)
print("listening", flush=True)
if sys.argv[2] == "silent":
    time.sleep(30)
# libwayland wire format: native-endian words; object id, then size << 16 | opcode.
sync = struct.pack("=3I", 1, 12 << 16, 2)  # wl_display.sync, new wl_callback 2
done = struct.pack("=6I", 2, 12 << 16, 1, 1, 12 << 16 | 1, 2)  # done; delete_id 2
while True:
    client, _ = server.accept()
    if client.recv(12) == sync:
        client.sendall(done)
    else:
        print("refused", flush=True)
    client.close()' "$address" "$kind" >"$work/$name.out" 2>&1 &
  servers+=($!)
  for ((i = 0; i < 100; i++)); do
    [[ -s "$work/$name.out" ]] && break
    sleep 0.1
  done
  [[ "$(cat "$work/$name.out")" == listening ]] ||
    fail "no $kind server on $address: $(cat "$work/$name.out")"
}
stop_servers() {
  local pid
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  servers=()
}

case "$check" in
  help)
    status=$(run help "$program" --help)
    expect_status "--help" "$status" 0
    expect_empty help.err
    [[ "$(head -n 1 "$work/help.out")" == "Usage: zelmora [OPTION] [QT-OPTION]..." ]] ||
      fail "the help begins \"$(head -n 1 "$work/help.out")\""
    for part in --version '$XDG_CONFIG_HOME/zelmora/' '$XDG_STATE_HOME/zelmora/' \
      "This copy keeps its settings in $work/bin/Config/Config.ini"; do
      grep -qF -- "$part" "$work/help.out" || fail "the help does not name $part"
    done
    expect_nothing_written "--help"
    status=$(run help-abbreviated "$program" -platform xcb --he)
    expect_status "-platform xcb --he" "$status" 0
    cmp -s "$work/help.out" "$work/help-abbreviated.out" || fail "--he is not --help"
    expect_nothing_written "--he"
    # In German where the locale is German, with the same names of files and options.
    status=$(run help-de env LANG=de_DE.UTF-8 "$program" --help)
    expect_status "LANG=de_DE.UTF-8 --help" "$status" 0
    [[ "$(head -n 1 "$work/help-de.out")" == "Aufruf: zelmora [OPTION] [QT-OPTION]..." ]] ||
      fail "the German help begins \"$(head -n 1 "$work/help-de.out")\""
    for part in --version '$XDG_CONFIG_HOME/zelmora/' '[Kontingent] NAME=GB' \
      "Diese Kopie speichert ihre Einstellungen in $work/bin/Config/Config.ini"; do
      grep -qF -- "$part" "$work/help-de.out" || fail "the German help does not name $part"
    done
    ! grep -q 'Usage\|This copy' "$work/help-de.out" || fail "the German help has English lines"
    expect_nothing_written "LANG=de_DE.UTF-8 --help"
    note "--help prints the usage on stdout (in German for a German locale), exits 0 without" \
      "a display, writes nothing"
    ;;
  version)
    status=$(run version "$program" --version)
    expect_status "--version" "$status" 0
    expect_line version.out "zelmora $version"
    expect_empty version.err
    expect_nothing_written "--version"
    note "--version prints \"zelmora $version\", exits 0 without a display, writes nothing"
    ;;
  unknown-option)
    for arguments in "--no-such-option" "-x" "eth0" "-platform"; do
      # shellcheck disable=SC2086 # each case is its words
      status=$(run unknown "$program" $arguments)
      expect_status "zelmora $arguments" "$status" 2
      expect_empty unknown.out
      case "$arguments" in
        eth0) what="unexpected argument 'eth0'" ;;
        -platform) what="option '-platform' requires an argument" ;;
        *) what="unrecognized option '$arguments'" ;;
      esac
      expect_line unknown.err "zelmora: $what (try 'zelmora --help' for more information)"
      expect_nothing_written "zelmora $arguments"
    done
    status=$(run unknown-de env LANG=de_DE.UTF-8 "$program" --no-such-option)
    expect_status "LANG=de_DE.UTF-8 zelmora --no-such-option" "$status" 2
    expect_line unknown-de.err \
      "zelmora: unbekannte Option »--no-such-option« (»zelmora --help« gibt weitere Informationen)"
    note "an unknown option or argument: one line on stderr (German for a German locale)," \
      "exit 2, nothing written"
    ;;
  no-display)
    display=$(free_display)
    status=$(run no-display env DISPLAY="$display" "$program")
    # 134 would be Qt's abort (SIGABRT), with a core dump where they are enabled.
    expect_status "DISPLAY=$display" "$status" 1
    expect_empty no-display.out
    expect_line no-display.err "zelmora: cannot open display '$display' (set DISPLAY or WAYLAND_DISPLAY)"
    expect_nothing_written "DISPLAY=$display"
    status=$(run no-display "$program")
    expect_status "no DISPLAY" "$status" 1
    expect_line no-display.err \
      "zelmora: cannot open display: DISPLAY is not set (set DISPLAY or WAYLAND_DISPLAY)"
    expect_nothing_written "no DISPLAY"
    status=$(run no-display-de env LANG=de_DE.UTF-8 "$program")
    expect_status "LANG=de_DE.UTF-8, no DISPLAY" "$status" 1
    expect_line no-display-de.err "zelmora: Anzeige kann nicht geöffnet werden: DISPLAY ist nicht \
gesetzt (DISPLAY oder WAYLAND_DISPLAY setzen)"
    # An X server that takes the connection and then says nothing, as one stopped with SIGSTOP
    # does: the start waits about 2 s for its answer, then ends as for a missing display.
    display=$(free_display)
    serve silent-x "@/tmp/.X11-unix/X${display#:}"
    status=$(run silent-display timeout 20 env DISPLAY="$display" "$program")
    stop_servers
    expect_status "DISPLAY=$display (an X server that does not answer)" "$status" 1
    expect_empty silent-display.out
    expect_line silent-display.err \
      "zelmora: cannot open display '$display' (set DISPLAY or WAYLAND_DISPLAY)"
    expect_nothing_written "DISPLAY=$display (an X server that does not answer)"
    # The same for a stopped Wayland compositor: its socket still takes the connection, into
    # the backlog, and nothing answers (Qt's Wayland plugin would wait for good).
    serve stopped-wayland "$work/runtime/wayland-stopped"
    status=$(run stopped-wayland timeout 20 env WAYLAND_DISPLAY=wayland-stopped "$program")
    stop_servers
    rm -f "$work/runtime/wayland-stopped"
    expect_status "WAYLAND_DISPLAY=wayland-stopped (a compositor that does not answer)" "$status" 1
    expect_empty stopped-wayland.out
    expect_line stopped-wayland.err \
      "zelmora: cannot connect to Wayland display 'wayland-stopped' (set DISPLAY or WAYLAND_DISPLAY)"
    expect_nothing_written "WAYLAND_DISPLAY=wayland-stopped (a compositor that does not answer)"
    # A Wayland session whose XWayland does not answer while the compositor does: the program
    # asks Qt for Wayland alone, as Qt's xcb_connect would wait for good. This compositor
    # answers the probe and then refuses Qt, which ends at once, in its own way.
    display=$(free_display)
    serve silent-x "@/tmp/.X11-unix/X${display#:}"
    serve answering-wayland "$work/runtime/wayland-answers" sync
    status=$(run xwayland-silent timeout 20 \
      env DISPLAY="$display" WAYLAND_DISPLAY=wayland-answers "$program")
    stop_servers
    # Qt's Wayland plugin makes the application object before the refusal shows, so the start
    # takes the single-instance marker, which Qt's own exit leaves behind.
    rm -rf "$work/runtime/wayland-answers" "$work/runtime/zelmora"
    [[ "$status" != 124 ]] || fail "a start whose XWayland does not answer waited for it"
    grep -qx refused "$work/answering-wayland.out" ||
      fail "a start whose XWayland does not answer did not ask Qt for Wayland (status $status):
$(cat "$work/xwayland-silent.err")"
    # A platform the program cannot check for itself: Qt's own failure, without its abort.
    status=$(run no-plugin env QT_QPA_PLATFORM=no-such-platform "$program")
    expect_status "QT_QPA_PLATFORM=no-such-platform" "$status" 1
    [[ "$(tail -n 1 "$work/no-plugin.err")" == \
      "zelmora: no Qt platform plugin could be started (tried 'no-such-platform')" ]] ||
      fail "QT_QPA_PLATFORM=no-such-platform ends with \"$(tail -n 1 "$work/no-plugin.err")\""
    expect_nothing_written "QT_QPA_PLATFORM=no-such-platform"
    note "no display, or a silent one: one line saying what was tried, exit 1, no abort, nothing written"
    ;;
  qt-options)
    # Qt's options reach Qt: the window starts (on the offscreen platform that -platform
    # asks for), takes the single-instance marker, and closes at SIGTERM with status 0.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" \
      XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
      "$program" -platform offscreen -style=Fusion --reverse -qwindowtitle Zelmora \
      >"$work/qt-options.out" 2>"$work/qt-options.err" &
    pid=$!
    # At most 30 s: the sanitizer build starts several times slower.
    for ((i = 0; i < 300; i++)); do
      [[ -e "$work/runtime/zelmora/Zelmora.sock" ]] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [[ -e "$work/runtime/zelmora/Zelmora.sock" ]] || {
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" || true
      fail "the program did not start with Qt's options"
    }
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    expect_status "-platform offscreen -style=Fusion --reverse -qwindowtitle Zelmora" "$status" 0
    [[ -f "$work/bin/Config/Config.ini" ]] || fail "the window closed without its settings"
    note "Qt's options pass on to Qt: the window ran and closed with status 0"
    ;;
  manual-page)
    page="$source_dir/data/zelmora.1"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || fail "man --warnings: $warnings"
    # The version the page names is the program's.
    grep -q "^\.TH ZELMORA 1 [0-9-]* \"Zelmora $version\"" "$page" ||
      fail "the page's .TH line names no \"Zelmora $version\": $(grep '^\.TH' "$page")"
    # The whatis entry, as mandb and lintian read it.
    [[ "$(lexgrog "$page")" == *'"zelmora - watch the traffic of one network interface"' ]] ||
      fail "lexgrog: $(lexgrog "$page")"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT SIGNALS "EXIT STATUS"; do
      grep -qx "$section" <<<"$text" || fail "no section $section"
    done
    for name in XDG_CONFIG_HOME XDG_STATE_HOME XDG_RUNTIME_DIR QT_QPA_PLATFORM DISPLAY \
      WAYLAND_DISPLAY DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN --help --version --totals \
      --totals=days --totals=months --json --prometheus; do
      grep -qE -- "^       $name( |\$)" <<<"$text" || fail "$name has no entry of its own"
    done
    note "man --warnings is silent; the page names version $version, its sections and variables"
    ;;
  totals)
    # No totals yet: the bare report, a note, status 0, in every format; nothing written, no
    # single-instance marker, no display.
    note_line="zelmora: no usage totals yet in $work/bin/Config/Totals.txt"
    for form in "--totals" "--totals=days --json" "--totals=months" "--totals --prometheus" \
      "--totals --interface=wlp2s0"; do
      # shellcheck disable=SC2086 # each form is its words
      status=$(run totals "$program" $form)
      expect_status "zelmora $form (no totals)" "$status" 0
      expect_line totals.err "$note_line"
      case "$form" in
        *--json) expect_line totals.out "[]" ;;
        *--prometheus)
          [[ "$(grep -c '^# HELP ' "$work/totals.out")" == 3 && "$(grep -c -v '^# ' "$work/totals.out")" == 0 ]] ||
            fail "zelmora $form (no totals) printed more or less than HELP and TYPE: $(cat "$work/totals.out")"
          promtool check metrics <"$work/totals.out" >"$work/promtool.out" 2>&1 ||
            fail "promtool check metrics: $(cat "$work/promtool.out")"
          ;;
        *) [[ "$(wc -l <"$work/totals.out")" == 1 && "$(head -c 9 "$work/totals.out")" == Interface ]] ||
          fail "zelmora $form (no totals) printed more than a header: $(cat "$work/totals.out")" ;;
      esac
      expect_nothing_written "zelmora $form (no totals)"
    done
    # A damaged file: one line naming it, status 1, and the file where and as it was.
    mkdir -p "$work/bin/Config"
    printf '2026-12-17\tlo\t1\t2\n2026-12-17\tlo\tmany\t2\n' >"$work/bin/Config/Totals.txt"
    cp "$work/bin/Config/Totals.txt" "$work/damaged.txt"
    resnapshot
    for form in "--totals" "--totals=days --json" "--totals --prometheus"; do
      # shellcheck disable=SC2086
      status=$(run totals "$program" $form)
      expect_status "zelmora $form (a damaged file)" "$status" 1
      expect_empty totals.out
      expect_line totals.err \
        "zelmora: cannot read $work/bin/Config/Totals.txt: line 2 is no line of totals"
      cmp -s "$work/damaged.txt" "$work/bin/Config/Totals.txt" || fail "zelmora $form changed a damaged file"
      expect_nothing_written "zelmora $form (a damaged file)"
    done
    # An interface without totals: status 1; one with them: its report alone.
    printf '2026-12-17\tlo\t1\t2\n2026-12-17\teth0\t3\t4\n' >"$work/bin/Config/Totals.txt"
    resnapshot
    status=$(run totals "$program" --totals --interface=wlp2s0)
    expect_status "zelmora --totals --interface=wlp2s0" "$status" 1
    expect_empty totals.out
    expect_line totals.err \
      "zelmora: no usage totals for interface 'wlp2s0' in $work/bin/Config/Totals.txt"
    status=$(run totals "$program" --totals=months --interface=eth0)
    expect_status "zelmora --totals=months --interface=eth0" "$status" 0
    expect_empty totals.err
    [[ "$(grep -c '^eth0 ' "$work/totals.out")" == 24 && "$(wc -l <"$work/totals.out")" == 25 ]] ||
      fail "--totals=months --interface=eth0 printed: $(cat "$work/totals.out")"
    expect_nothing_written "zelmora --totals --interface"
    # A bad combination is a bad command line.
    for form in "--json" "--totals --json --prometheus" "--totals=days --prometheus" \
      "--interface=lo" "--totals=weeks"; do
      # shellcheck disable=SC2086
      status=$(run totals "$program" $form)
      expect_status "zelmora $form" "$status" 2
      expect_empty totals.out
    done
    note "no totals: header, note, exit 0; a damaged file: named, left alone, exit 1; bad combinations: exit 2"
    ;;
  totals-live)
    # The file's day and month lines for lo and a reading of its counters, with this machine's, boot's and
    # namespace's IDs; then 3 MiB over lo: every format must give the file's bytes plus what
    # the kernel counted since the reading, exactly, with no display at all.
    ip link set lo up || fail "could not bring up lo in the check's network namespace"
    [[ -s /etc/machine-id ]] || fail "no /etc/machine-id: the readings cannot name this machine"
    export TZ="ZE$(($(date -u +%-H) - 12))"  # about noon: the day does not turn during the check
    # lo's byte counters in this namespace (/sys shows those of the namespace it was mounted in).
    lo_counters() { awk '$1 == "lo:" { print $2, $10 }' /proc/net/dev; }
    read -r rx0 tx0 < <(lo_counters)
    today=$(date +%F)
    mkdir -p "$work/bin/Config"
    printf '# Zelmora usage totals\n%s\tlo\t1000\t2000\n%s\tlo\t1000\t2000\n#@reading\t%s\t%s\t%s\t%s\tlo\t%s\t%s\n' \
      "$today" "${today:0:7}" "$(cat /etc/machine-id)" "$(cat /proc/sys/kernel/random/boot_id)" \
      "$(stat -L -c %i /proc/self/ns/net)" "$(ip -o link show lo | cut -d: -f1)" "$rx0" "$tx0" \
      >"$work/bin/Config/Totals.txt"
    cp "$work/bin/Config/Totals.txt" "$work/totals-before.txt"
    python3 -c '
import socket, threading
server = socket.create_server(("127.0.0.1", 0))
def drain():
    connection, _ = server.accept()
    while connection.recv(65536):
        pass
reader = threading.Thread(target=drain)
reader.start()
with socket.create_connection(server.getsockname()) as client:
    client.sendall(b"z" * (3 << 20))
reader.join()' || fail "no stream over lo"
    resnapshot
    for format in text json prometheus; do
      case $format in
        text) status=$(run "report-$format" "$program" --totals) ;;
        *) status=$(run "report-$format" "$program" --totals "--$format") ;;
      esac
      expect_status "zelmora --totals ($format)" "$status" 0
      expect_empty "report-$format.err"
    done
    read -r rx1 tx1 < <(lo_counters)
    expected_in=$((1000 + rx1 - rx0))
    expected_out=$((2000 + tx1 - tx0))
    ((expected_in > 3000000)) || fail "lo counted $expected_in bytes in, not the 3 MiB sent"
    promtool check metrics <"$work/report-prometheus.out" >"$work/promtool.out" 2>&1 ||
      fail "promtool check metrics: $(cat "$work/promtool.out")"
    [[ ! -s "$work/promtool.out" ]] || fail "promtool check metrics: $(cat "$work/promtool.out")"
    # Each format read back by a parser of its own: python's json, the exposition format's
    # sample lines, the text's columns (amounts 1024-based with one decimal, halves up).
    python3 - "$work" "$expected_in" "$expected_out" "$today" <<'PYTHON' || fail "the formats disagree"
import json, re, sys
work, expected, today = sys.argv[1], (int(sys.argv[2]), int(sys.argv[3])), sys.argv[4]
def amount(n):
    if n < 1024:
        return f"{n} B"
    divisor, units = 1024, ["KB", "MB", "GB", "TB"]
    for unit in range(4):
        tenths = n // divisor * 10 + (n % divisor * 10 + divisor // 2) // divisor
        if tenths < 10240 or unit == 3:
            return f"{tenths // 10}.{tenths % 10} {units[unit]}"
        divisor *= 1024
bad = []
report = json.load(open(f"{work}/report-json.out"))
[lo] = [entry for entry in report if entry["interface"] == "lo"]
for period in ("today", "this_period"):
    got = (lo[period]["receive_bytes"], lo[period]["transmit_bytes"])
    if got != expected:
        bad.append(f"JSON {period}: {got}, expected {expected}")
if lo["today"]["date"] != today:
    bad.append(f"JSON today's date {lo['today']['date']}, expected {today}")
samples = {}
for line in open(f"{work}/report-prometheus.out"):
    match = re.fullmatch(r'(\w+)\{interface="lo",period="(\w+)"\} (\d+)\n', line)
    if match:
        samples[match[1], match[2]] = int(match[3])
for period in ("today", "this_period"):
    got = (samples.get(("zelmora_usage_receive_bytes", period)),
           samples.get(("zelmora_usage_transmit_bytes", period)))
    if got != expected:
        bad.append(f"Prometheus {period}: {got}, expected {expected}")
rows = [re.split(r"  +", line.rstrip("\n")) for line in open(f"{work}/report-text.out")]
for label in ("today", "this period"):
    got = [row[4:6] for row in rows if row[:2] == ["lo", label]]
    if got != [[amount(expected[0]), amount(expected[1])]]:
        bad.append(f"text {label}: {got}, expected {[amount(expected[0]), amount(expected[1])]}")
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PYTHON
    cmp -s "$work/totals-before.txt" "$work/bin/Config/Totals.txt" || fail "a report changed Totals.txt"
    expect_nothing_written "zelmora --totals in three formats"
    note "lo today: $expected_in B in, $expected_out B out in JSON, Prometheus's format and the text; promtool is content"
    ;;
  totals-pipe)
    # A report far larger than a pipe holds (300 interfaces x 31 days), read by head -1: the
    # program ends at the closed pipe without a word or a core, by SIGPIPE, or with status 1
    # where SIGPIPE is ignored.
    mkdir -p "$work/bin/Config"
    today=$(date +%F)
    awk -v today="$today" 'BEGIN { for (i = 0; i < 300; i++) printf "%s\tveth%03d\t%d\t%d\n", today, i, i * 1000, i }' \
      >"$work/bin/Config/Totals.txt"
    resnapshot
    for sigpipe in default ignored; do
      trap_pipe=""
      [[ $sigpipe == ignored ]] && trap_pipe="trap '' PIPE;"
      set +o pipefail
      # shellcheck disable=SC2016 # the inner shell expands $0 and $1
      env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
        bash -c "$trap_pipe"' exec "$0" --totals=days 2>"$1"' "$program" "$work/pipe.err" |
        head -n 1 >"$work/pipe.out"
      status=${PIPESTATUS[0]}
      set -o pipefail
      case $sigpipe in
        default) expect_status "zelmora --totals=days | head -1" "$status" $((128 + 13)) ;;
        ignored) expect_status "zelmora --totals=days | head -1 (SIGPIPE ignored)" "$status" 1 ;;
      esac
      expect_empty pipe.err
      [[ "$(cut -c1-9 "$work/pipe.out")" == Interface ]] || fail "head -1 read: $(cat "$work/pipe.out")"
      compgen -G "$work/core*" >/dev/null && fail "a core file after a closed pipe"
      expect_nothing_written "zelmora --totals=days | head -1 (SIGPIPE $sigpipe)"
    done
    note "a closed pipe: SIGPIPE's end, or a silent exit 1 where it is ignored; no message, no core"
    ;;
  *) echo "${0##*/}: no check \"$check\"" >&2; exit 2 ;;
esac
echo "$check: passed"
