#!/usr/bin/env bash
# The Windows suite alone: cross-builds the programs and tests (scripts/build-windows.sh) and
# runs them under Wine with ctest, on a virtual display when none is given. Extra arguments go
# to ctest (e.g. -R Extract). QUILLON_HOST_BUILD names a Linux build folder of the same sources,
# for the checks that compare the two systems; without it they are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
build_win=${BUILD_WIN_DIR:-build-test-win}
host=()
[ -n "${QUILLON_HOST_BUILD:-}" ] && host=(-DQUILLON_HOST_BUILD="$QUILLON_HOST_BUILD")
BUILD_WIN_DIR=$build_win bash scripts/build-windows.sh "${host[@]}" >/dev/null
# Windows' windows need an X server under Wine: a virtual one when none is given.
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=$display
fi
cd "$build_win"
ctest --output-on-failure -j2 --timeout 600 "$@"
