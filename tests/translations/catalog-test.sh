#!/usr/bin/env bash
# Zelmora - network traffic monitor. The German catalog holds exactly the texts of the
# sources: lupdate, run over src/ into a copy of translations/zelmora_de.ts with the options
# the build gives it, changes nothing. A text added to the sources without its German form,
# or one changed or gone, fails here; `cmake --build build --target update_translations`
# brings it into the catalog, where it waits for its German form (which the platform tests'
# catalog table then asks for).
#
#   catalog-test.sh LUPDATE SOURCE_FOLDER OPTION...
set -euo pipefail

[[ $# -ge 2 ]] || { echo "usage: ${0##*/} LUPDATE SOURCE_FOLDER OPTION..." >&2; exit 2; }
lupdate=$1
source_dir=$2
shift 2
# shellcheck source=../lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
note_tag=catalog

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-catalog.XXXXXX")
trap 'rm -rf "$work"' EXIT
show_failure_logs() { log_tails 20 "$work/lupdate.log"; }

catalog="$source_dir/translations/zelmora_de.ts"
cp "$catalog" "$work/zelmora_de.ts"
find "$source_dir/src" -name '*.cpp' -o -name '*.h' | sort >"$work/sources.lst"
"$lupdate" "$@" "@$work/sources.lst" -ts "$work/zelmora_de.ts" >"$work/lupdate.log" 2>&1 ||
  fail "lupdate failed"
differences=$(diff -u "$catalog" "$work/zelmora_de.ts") ||
  fail "the catalog does not hold the sources' texts as they are (+ what lupdate finds):
$differences"
note "translations/zelmora_de.ts holds every text of src/ ($(grep -c '<message>' "$catalog") texts)"
