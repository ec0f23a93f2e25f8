#!/usr/bin/env bash
# The Windows suite alone: cross-builds the programs and tests (scripts/build-windows.sh) and
# runs them under Wine with ctest, on a virtual display when none is given. Extra arguments go
# to ctest (e.g. -R Extract). QUILLON_HOST_BUILD names a Linux build folder of the same sources,
# for the checks that compare the two systems; without it they are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_win=${BUILD_WIN_DIR:-build-test-win}
host=()
[ -n "${QUILLON_HOST_BUILD:-}" ] && host=(-DQUILLON_HOST_BUILD="$QUILLON_HOST_BUILD")
BUILD_WIN_DIR=$build_win bash scripts/build-windows.sh "${host[@]}" >/dev/null
# The end-to-end tests publish their release with scripts/publish.sh on this machine, which needs
# a Linux quillon-manifest: the host build's when given (else publish.sh finds one itself).
if [ -z "${QUILLON_MANIFEST:-}" ] && [ -x "${QUILLON_HOST_BUILD:-}/tools/quillon-manifest" ]; then
  export QUILLON_MANIFEST=$QUILLON_HOST_BUILD/tools/quillon-manifest
fi
# At the end: the idle program below ends with its input, then Wine's session, then the display.
cleanup() {
  exec 8>&-
  [ -n "${QUILLON_WINEPREFIX:-}" ] && WINEPREFIX=$QUILLON_WINEPREFIX wineserver -k 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  return 0
}
trap cleanup EXIT
# Windows' windows need an X server under Wine: a virtual one when none is given.
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do
    [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
fi
cd "$build_win"
# Wine's server and system processes (services, desktop) start with the first program of a
# prefix and inherit its output; ctest waits for every holder of a test's output to close, so
# the test that happened to start them would last as long as the whole session. One idle
# program with no output holds the session open for the run instead.
export QUILLON_WINEPREFIX=$PWD/wineprefix
hold=$(mktemp -u "${TMPDIR:-/tmp}/quillon-wine-hold.XXXXXX")
mkfifo "$hold"
setsid bash "$root/scripts/wine-run.sh" cmd.exe /c pause <"$hold" >/dev/null 2>&1 &
exec 8>"$hold" # while this end is open, the program waits for input
rm -f "$hold"
# The session is up once a program has run in it (its start waits for Wine's services).
bash "$root/scripts/wine-run.sh" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
# Under Wine 8 with mingw-w64 10's threads, a process whose thread pool ends (the test servers')
# now and then never returns from joining it: a timed-out case runs again, up to twice, and
# fails only when every attempt hangs.
# A case that fails is run once more on its own, and fails the suite only when it fails again
# (a case that depends on the machine's load shows itself so without stopping the run). Both
# runs' output stays in the log.
if ! ctest --output-on-failure -j2 --timeout 600 --repeat after-timeout:3 "$@"; then
  echo "== Windows: the failed cases once more"
  ctest --output-on-failure --timeout 600 --repeat after-timeout:3 --rerun-failed
fi
