#!/usr/bin/env bash
# The Windows twin of screenshot.sh: runs atualizador.exe under Wine on a virtual X display in a
# scratch program folder whose velmo.ini names a partner and asks for the install phase, and saves
# a picture of the screen once the window has been shown (after the first 3 s wait, before the
# second one ends, so no dialog has opened yet). The same check-pattern desktop lies below the
# window, so its see-through (black) parts show it, and the picture is the X server's own
# framebuffer (-fbdir), as on Linux.
#
#   tools/assets/screenshot-windows.sh <atualizador.exe> <out.png> [partner name]
#
# The Wine prefix is QUILLON_WINEPREFIX, by default one kept under ~/.cache (made on first use,
# which takes a while). Wine's windows are unmanaged there: no window manager runs on the virtual
# display.
set -euo pipefail
exe=$(readlink -f "$1")
out=$(readlink -f "$2")
partner=${3:-Acme}
here=$(cd "$(dirname "$0")" && pwd)
run=$(readlink -f "$here/../../scripts/wine-run.sh")
export QUILLON_WINEPREFIX=${QUILLON_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon/screenshot-wineprefix}
mkdir -p "$(dirname "$QUILLON_WINEPREFIX")"
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
if [ ! -f "$QUILLON_WINEPREFIX/.quillon-unmanaged" ]; then
  "$run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  touch "$QUILLON_WINEPREFIX/.quillon-unmanaged"
fi
# Wine's desktop process serves the display it was started on: let the one of the set-up above
# (or of an earlier run) end, so the program's gets the virtual display.
WINEPREFIX=$QUILLON_WINEPREFIX "$wineserver" -w
dir=$(mktemp -d)
trap 'WINEPREFIX=$QUILLON_WINEPREFIX "$wineserver" -k 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$exe" "$dir/atualizador.exe"
# velmo.ini is text in the ANSI code page (Windows-1252), as the program reads it; the name comes
# in UTF-8. A name that code page cannot hold stops the script (iconv says which character).
printf '[Parceiro]\r\nNome=%s\r\n[Sistema]\r\nUpdate=UNPACK\r\n' "$partner" |
  iconv -f UTF-8 -t WINDOWS-1252 > "$dir/velmo.ini"
mkdir "$dir/fb"
# The screen is 1024 x 600, so the centred 682 x 333 window covers (700, 250), a light part of
# the picture.
# shellcheck disable=SC2016  # the inner script expands its own arguments
xvfb-run -a -s "-screen 0 1024x600x24 -fbdir $dir/fb" bash -c '
  dir=$1 here=$2 run=$3
  python3 "$here/desktop.py" &
  desktop=$!
  sleep 0.5
  "$run" "$dir/atualizador.exe" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    python3 "$here/window_shown.py" "$dir/fb/Xvfb_screen0" 700 250 && break
    sleep 0.1
  done
  sleep 1
  cp "$dir/fb/Xvfb_screen0" "$dir/screen.xwd"
  kill "$pid" "$desktop" 2>/dev/null || true
' _ "$dir" "$here" "$run"
python3 "$here/xwd2png.py" "$dir/screen.xwd" "$out"
echo "screenshot: $out"
