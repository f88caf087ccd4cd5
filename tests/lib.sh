# shellcheck shell=bash
# Zelmora - network traffic monitor. How the shell checks report, for them to source: a line
# for each thing found, and a failure that shows the ends of the logs that tell why.
#
# A check sets, before it calls note or fail:
#   note_tag    the word before each of its lines ("install", or the name of the check);
#   fail_tag    optional: named in the failure line, "FAIL (fail_tag): ...", else "FAIL: ...";
# and may define show_failure_logs, which fail calls to print the logs of the failed run
# (log_tails prints the ends of some).

note() { echo "${note_tag:?the check sets note_tag}: $*"; }

# Prints the last LINES lines of each FILE that is not empty, each under a line with its
# name, to standard error.
#   log_tails LINES FILE...
log_tails() {
  local lines=$1 log
  shift
  for log in "$@"; do
    [[ -s "$log" ]] || continue
    echo "--- ${log##*/}" >&2
    tail -n "$lines" "$log" >&2
  done
}

# Says why the check failed, shows its logs and ends it with status 1.
fail() {
  echo "FAIL${fail_tag:+ ($fail_tag)}: $*" >&2
  if declare -F show_failure_logs >/dev/null; then show_failure_logs; fi
  exit 1
}
