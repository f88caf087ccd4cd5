# shellcheck shell=bash
# Zelmora - network traffic monitor. What an install lays out, for the install and package
# checks to source.

readonly id=org.zelmora.Zelmora
readonly icon_sizes=(16 22 24 32 48 64 128 256)

# Every file below the prefix, one a line.
expected_files() {
  echo bin/zelmora
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  echo share/doc/zelmora/copyright
  echo share/doc/zelmora/changelog.gz
  echo share/man/man1/zelmora.1.gz
  local size
  for size in "${icon_sizes[@]}"; do echo "share/icons/hicolor/${size}x${size}/apps/$id.png"; done
  echo "share/icons/hicolor/scalable/apps/$id.svg"
}
