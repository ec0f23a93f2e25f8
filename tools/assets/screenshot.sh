#!/usr/bin/env bash
# Runs the updater under a virtual X server in a scratch program folder whose velmo.ini names a
# partner, and saves a screenshot of the screen. A full-screen check pattern mapped below the
# window stands for the desktop, so that the window's see-through (black) parts show it. There is no window manager: a minimised window
# is not mapped, so the window shows once it is restored.
#   tools/assets/screenshot.sh <atualizador> <out.png> [partner name]
set -euo pipefail
exe=$(readlink -f "$1")
out=$(readlink -f "$2")
partner=${3:-Acme}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/atualizador"
printf '[Parceiro]\r\nNome=%s\r\n' "$partner" > "$dir/velmo.ini"
xvfb-run -a -s "-screen 0 1024x600x24" bash -c '
  "$1/atualizador" 2>/dev/null &
  pid=$!
  sleep 4
  python3 "$2/desktop.py" &
  desktop=$!
  sleep 1
  xwd -root -silent > "$1/screen.xwd"
  kill "$pid" "$desktop"
' _ "$dir" "$here"
python3 "$here/xwd2png.py" "$dir/screen.xwd" "$out"
echo "screenshot: $out"
