#!/usr/bin/env bash
# Runs a Windows program under Wine on a virtual X display of its own (xvfb-run), in the given
# Wine prefix, with Wine's windows unmanaged: no window manager runs on the virtual display, and
# a managed window would wait two seconds for one each time it is hidden or destroyed.
#
#   tests/ui/win32/wine-display.sh <wine prefix> program.exe [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../../scripts/wine-run.sh
export QUILLON_WINEPREFIX=$1
shift
if [ ! -f "$QUILLON_WINEPREFIX/.quillon-unmanaged" ]; then
  "$run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  touch "$QUILLON_WINEPREFIX/.quillon-unmanaged"
fi
# Wine's desktop process serves the display it was started on: let the one of the set-up above
# (or of an earlier run) end, so the program's gets the virtual display.
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
WINEPREFIX=$QUILLON_WINEPREFIX "$wineserver" -w
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$run" "$@"
