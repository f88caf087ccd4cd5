#!/usr/bin/env bash
# Zelmora - network traffic monitor. Checks the Debian package that scripts/package makes,
# without installing it: its name, its control fields (dependencies as dpkg-shlibdeps
# found them) and the files it holds, with their modes.
#
#   package-test.sh SOURCE_FOLDER VERSION
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: ${0##*/} SOURCE_FOLDER VERSION" >&2; exit 2; }
source_dir=$1
version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=files.sh
source "$here/files.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*" >&2
  [[ -s "$work/package.log" ]] && tail -n 40 "$work/package.log" >&2
  exit 1
}
note() { echo "package: $*"; }

"$source_dir/scripts/package" "$work/build" >"$work/package.log" 2>&1 || fail "scripts/package failed"
deb="$work/build/zelmora_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "no ${deb##*/}; made: $(cd "$work/build" && echo *.deb)"
note "scripts/package made ${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  [[ "$(field "$1")" == "$2" ]] || fail "$1: \"$(field "$1")\", expected \"$2\""
}
expect_field Package zelmora
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section net
[[ -n "$(field Maintainer)" ]] || fail "no Maintainer"
[[ "$(field Description | wc -l)" -ge 2 ]] || fail "no long description: $(field Description)"
# The libraries the program links: each a dependency with the version it needs at least.
depends=$(field Depends)
IFS=, read -ra dependencies <<<"$depends"
depends_on() {
  local dependency
  for dependency in "${dependencies[@]}"; do
    [[ "${dependency# }" == "$1 (>= "*")" ]] && return 0
  done
  return 1
}
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  depends_on "$library" || fail "Depends lacks $library: $depends"
done
note "control: zelmora $version, section net, Depends: $depends"

# Every regular file with its mode, below /usr: the program executable, the rest readable
# by all; and all owned by root.
expected_entries() {
  local file
  expected_files | while read -r file; do
    if [[ "$file" == bin/* ]]; then echo "-rwxr-xr-x ./usr/$file"; else echo "-rw-r--r-- ./usr/$file"; fi
  done
}
dpkg-deb -c "$deb" >"$work/contents"
differ=$(diff <(expected_entries | sort) <(awk '$1 !~ /^d/ { print $1, $6 }' "$work/contents" | sort)) ||
  fail "the package's files differ from the expected (< missing, > extra):
$differ"
owners=$(awk '{ print $2 }' "$work/contents" | sort -u)
[[ "$owners" == root/root ]] || fail "files owned by $owners"
awk '{ print $6 }' "$work/contents" | grep -Ev '^\./(usr/.*)?$' && fail "files outside /usr"
note "$(expected_files | wc -l) files under /usr, owned by root, with their modes"
echo "package: passed"
