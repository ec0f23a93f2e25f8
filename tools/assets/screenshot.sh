#!/usr/bin/env bash
# Runs the updater under a virtual X server in a scratch program folder whose velmo.ini names a
# partner and asks for the install phase, and saves a picture of the screen about 4.5 s after
# the start: the window is shown (after the first 3 s wait) and no dialog has opened yet.
# A full-screen check pattern below the window stands for the desktop, so the window's
# see-through (black) parts show it. The picture is the X server's own framebuffer (-fbdir):
# `xwd -root` reads windows that have their own colormap, as Qt's do, as black.
#   tools/assets/screenshot.sh <atualizador> <out.png> [partner name]
set -euo pipefail
exe=$(readlink -f "$1")
out=$(readlink -f "$2")
partner=${3:-Acme}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/atualizador"
# velmo.ini is text in the ANSI code page (Windows-1252), as the program reads it; the name comes
# in UTF-8. A name that code page cannot hold stops the script (iconv says which character).
printf '[Parceiro]\r\nNome=%s\r\n[Sistema]\r\nUpdate=UNPACK\r\n' "$partner" |
  iconv -f UTF-8 -t WINDOWS-1252 > "$dir/velmo.ini"
mkdir "$dir/fb"
xvfb-run -a -s "-screen 0 1024x600x24 -fbdir $dir/fb" bash -c '
  python3 "$2/desktop.py" &
  desktop=$!
  sleep 0.5
  "$1/atualizador" 2>/dev/null &
  pid=$!
  sleep 4.5
  cp "$1/fb/Xvfb_screen0" "$1/screen.xwd"
  kill "$pid" "$desktop"
' _ "$dir" "$here"
python3 "$here/xwd2png.py" "$dir/screen.xwd" "$out"
echo "screenshot: $out"
