#!/usr/bin/env bash
# Regenerates the Windows program icon from the artwork the program draws (src/app/Artwork.cpp),
# so Windows shows the same icon as Linux. Run it after changing the artwork, and commit the
# result; the Windows build compiles it into the executable's resources.
#
#   tools/assets/make-icon.sh [out.ico]   (default: src/ui/win32/resources/atualizador.ico)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(readlink -f "${1:-$root/src/ui/win32/resources/atualizador.ico}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -std=c++20 -O2 -I"$root/src" "$root/tools/assets/make_icon.cpp" \
  "$root/src/app/Artwork.cpp" -o "$work/make_icon"
"$work/make_icon" "$out"
echo "icon: $out"
