#!/usr/bin/env bash
# Builds quillon-zip optimised for Linux (build-bench/) and for Windows (build-win/, configured by
# scripts/build-windows.sh when it is not yet), then runs the deep and large archives benchmark on
# both, the Windows program under Wine in build-win's prefix.
#   bench/extract/wine_run.sh [WORKDIR] [wine_bench.py options...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/quillon-wine-bench}"
shift || true
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF >/dev/null
ninja -C "$build" quillon-zip >/dev/null
win="$root/build-win"
if [ -f "$win/build.ninja" ]; then
  ninja -C "$win" quillon-zip >/dev/null
else
  bash "$root/scripts/build-windows.sh" >/dev/null
fi
python3 "$here/wine_bench.py" "$build/tools/quillon-zip" "$win/tools/quillon-zip.exe" \
  "$win/wineprefix" "$work" "$@"
