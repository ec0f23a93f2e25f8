#!/usr/bin/env bash
# The Windows quillon-zip.exe, run under Wine, against the Linux quillon-zip on the same
# archives: the same entries, the same extracted trees and the same exit codes, and nothing
# written outside the destination on either system.
#
#   cli_parity.sh LINUX_QUILLON_ZIP WINDOWS_QUILLON_ZIP_EXE WINE_RUNNER
# Exits 77 (skipped) when no Linux build is at hand.
set -uo pipefail
linux=$1
windows=$2
runner=$(realpath "$3")
windows=$(realpath "$windows")
[ -x "$linux" ] || { echo "no Linux quillon-zip at $linux: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quillon-parity.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_corpus.py" "$work/corpus"
drive_c=${QUILLON_WINEPREFIX:?}/drive_c
failed=0
for archive in "$work"/corpus/*.zip; do
  name=$(basename "$archive" .zip)
  # Each system names entries with its own separator; compared with "/" for both.
  "$linux" list "$archive" 2>/dev/null | tr '\\' / >"$work/$name.linux.list"
  linux_list=${PIPESTATUS[0]}
  "$runner" "$windows" list "$archive" 2>/dev/null | tr -d '\r' | tr '\\' / >"$work/$name.windows.list"
  windows_list=${PIPESTATUS[0]}
  mkdir -p "$work/linux/$name/dest" "$work/windows/$name/dest"
  "$linux" extract -o -d "$work/linux/$name/dest" "$archive" >/dev/null 2>&1
  linux_extract=$?
  (cd "$work/windows/$name" && "$runner" "$windows" extract -o -d dest "$archive" >/dev/null 2>&1)
  windows_extract=$?
  if [ "$linux_list" != "$windows_list" ] || [ "$linux_extract" != "$windows_extract" ]; then
    echo "$name: exit codes differ: list $linux_list/$windows_list, extract $linux_extract/$windows_extract"
    failed=1
  fi
  if ! diff -q "$work/$name.linux.list" "$work/$name.windows.list" >/dev/null; then
    echo "$name: listings differ"
    diff "$work/$name.linux.list" "$work/$name.windows.list" | head -10
    failed=1
  fi
  if ! diff -r "$work/linux/$name" "$work/windows/$name" >/dev/null; then
    echo "$name: extracted trees differ (or something was written beside the destination)"
    diff -r "$work/linux/$name" "$work/windows/$name" | head -10
    failed=1
  fi
  echo "$name: list $linux_list, extract $linux_extract"
done
for stray in /tmp/quillon-parity-evil.txt "$drive_c"/quillon-parity-evil.txt \
  "$drive_c"/quillon-evil2.txt "$drive_c"/quillon-evil3.txt "$drive_c"/evil.txt; do
  if [ -e "$stray" ]; then
    echo "written outside the destination: $stray"
    rm -f "$stray"
    failed=1
  fi
done
exit $failed
