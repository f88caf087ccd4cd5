#!/usr/bin/env bash
# Zelmora - network traffic monitor. Checks the Debian package that scripts/package makes,
# without installing it: its name, its control fields (dependencies as dpkg-shlibdeps
# found them, the maintainer as DEBFULLNAME and DEBEMAIL name one), the files it holds, with
# their modes, and lintian's verdict.
#
#   package-test.sh SOURCE_FOLDER VERSION
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: ${0##*/} SOURCE_FOLDER VERSION" >&2; exit 2; }
source_dir=$1
version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=files.sh
source "$here/files.sh"
# shellcheck source=../lib.sh
source "$here/../lib.sh"
note_tag=package

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# The package's build log alone, without a heading.
show_failure_logs() {
  if [[ -s "$work/package.log" ]]; then tail -n 40 "$work/package.log" >&2; fi
}

# As built where nobody set a maintainer of their own.
env -u DEBFULLNAME -u DEBEMAIL "$source_dir/scripts/package" "$work/build" >"$work/package.log" 2>&1 ||
  fail "scripts/package failed"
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
expect_field Maintainer "Zelmora developers <zelmora@packages.invalid>"
[[ "$(field Description | wc -l)" -ge 2 ]] || fail "no long description: $(field Description)"
long_line=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[[ -z "$long_line" ]] || fail "a description line is wider than 80 columns: $long_line"
[[ ", $(field Recommends)," == *", qt6-wayland,"* ]] ||
  fail "Recommends lacks qt6-wayland: $(field Recommends)"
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
# The maintainer as Debian's tools take it from DEBFULLNAME and DEBEMAIL (a configure alone
# shows what cpack would write).
maintainer_for() {
  rm -rf "$work/maintainer"
  env -u DEBFULLNAME -u DEBEMAIL "$@" cmake -S "$source_dir" -B "$work/maintainer" -G Ninja \
    -DZELMORA_BUILD_TESTS=OFF -DZELMORA_BUILD_BENCH=OFF >"$work/maintainer.log" 2>&1 ||
    fail "configure failed: $(tail -n 5 "$work/maintainer.log")"
  sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$work/maintainer/CPackConfig.cmake"
}
while IFS='|' read -r name address expected; do
  settings=()
  [[ -n "$name" ]] && settings+=("DEBFULLNAME=$name")
  [[ -n "$address" ]] && settings+=("DEBEMAIL=$address")
  got=$(maintainer_for "${settings[@]}")
  [[ "$got" == "$expected" ]] ||
    fail "DEBFULLNAME=\"$name\" DEBEMAIL=\"$address\": Maintainer \"$got\", expected \"$expected\""
done <<'CASES'
Ada Lovelace|ada@example.org|Ada Lovelace <ada@example.org>
|Ada Lovelace <ada@example.org>|Ada Lovelace <ada@example.org>
Ada L.|Ada Lovelace <ada@example.org>|Ada L. <ada@example.org>
Ada Lovelace||Zelmora developers <zelmora@packages.invalid>
|ada@example.org|Zelmora developers <zelmora@packages.invalid>
||Zelmora developers <zelmora@packages.invalid>
CASES
note "Maintainer from DEBFULLNAME and DEBEMAIL, else the developers at packages.invalid"

# The changelog: Debian's format, at this version.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/zelmora/changelog.gz | gzip -dc \
  >"$work/changelog" || fail "no readable changelog.gz"
[[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" == "$version" ]] ||
  fail "the changelog's version is $(dpkg-parsechangelog -l "$work/changelog" -S Version)"
note "changelog.gz in Debian's format, at $version"

# lintian, as Debian checks packages: no error and no warning. Every tag it gives applies to
# this package too, so it carries no overrides; the informational ones are shown.
lintian --fail-on error,warning --display-info --no-cfg "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"
note "lintian passes$( [[ -s "$work/lintian.log" ]] && echo ":" && sed 's/^/  /' "$work/lintian.log")"
echo "package: passed"
