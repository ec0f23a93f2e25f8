#!/usr/bin/env bash
# Guards files a test run must never touch (the test script watches a few system files):
#   watch-files.sh record STATE FILE...  writes each file's SHA-256 (or "missing") into STATE
#   watch-files.sh check STATE           exits 1 after naming every watched file that changed,
#                                        appeared or vanished since; 0 when all are as recorded
set -euo pipefail

digest() {
  if [ -e "$1" ]; then sha256sum <"$1" | cut -d' ' -f1; else echo missing; fi
}

case "${1:-}" in
  record)
    [ $# -ge 3 ] || { echo "usage: $0 record STATE FILE..." >&2; exit 2; }
    state=$2
    shift 2
    : >"$state"
    for f in "$@"; do printf '%s %s\n' "$(digest "$f")" "$f" >>"$state"; done
    ;;
  check)
    [ $# -eq 2 ] || { echo "usage: $0 check STATE" >&2; exit 2; }
    changed=0
    while read -r sum file; do
      now=$(digest "$file")
      if [ "$now" != "$sum" ]; then
        if [ "$now" = missing ]; then
          echo "watch-files: $file vanished during the run" >&2
        else
          echo "watch-files: $file changed during the run" >&2
        fi
        changed=1
      fi
    done <"$2"
    exit $changed
    ;;
  *)
    echo "usage: $0 record STATE FILE... | check STATE" >&2
    exit 2
    ;;
esac
