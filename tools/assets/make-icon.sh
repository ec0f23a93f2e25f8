#!/usr/bin/env bash
# Regenerates the Windows program icon from the artwork the program draws (src/app/Artwork.cpp),
# so Windows shows the same icon as Linux. Run it after changing the artwork and commit the
# result; the Windows build compiles the icon into the executable's resources. With --check it
# only tells (exit status 1) whether the committed icon differs from the artwork.
#
#   tools/assets/make-icon.sh [out.ico]   (default: src/ui/win32/resources/atualizador.ico)
#   tools/assets/make-icon.sh --check
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
committed=$root/src/ui/win32/resources/atualizador.ico
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -std=c++20 -O2 -I"$root/src" "$root/tools/assets/make_icon.cpp" \
  "$root/src/app/Artwork.cpp" -o "$work/make_icon"
if [ "$check" = 1 ]; then
  "$work/make_icon" "$work/icon.ico"
  if ! cmp -s "$work/icon.ico" "$committed"; then
    echo "make-icon: $committed differs from the artwork; run tools/assets/make-icon.sh" >&2
    exit 1
  fi
  echo "make-icon: the committed icon matches the artwork"
  exit 0
fi
out=$(readlink -f "${1:-$committed}")
"$work/make_icon" "$out"
echo "icon: $out"
