#!/usr/bin/env bash
# Runs a Windows program under Wine (64-bit) in the Wine prefix of a build folder.
#
#   QUILLON_WINEPREFIX=<folder> scripts/wine-run.sh program.exe [args...]
#
# The prefix is created on first use (that takes seconds; later starts reuse it), under a lock so
# parallel tests share one. Wine's own messages are silenced; the program's exit status is
# passed through.
set -euo pipefail
prefix=${QUILLON_WINEPREFIX:?QUILLON_WINEPREFIX names the Wine prefix folder}
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
if [ ! -f "$prefix/.quillon-ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.quillon-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver64 -w 2>/dev/null || wineserver -w 2>/dev/null || true
      touch "$prefix/.quillon-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
