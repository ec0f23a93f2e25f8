#!/usr/bin/env bash
# The guard of the test script: on copies of files (never the system's own), an untouched set
# passes, and a changed, a vanished and an appeared file each fail the check with their names.
set -uo pipefail
guard=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for f in passwd group hosts; do printf 'root:x:0:0\n%s\n' "$f" >"$work/$f"; done
bash "$guard" record "$work/state" "$work/passwd" "$work/group" "$work/hosts" "$work/later" ||
  fail "record"
bash "$guard" check "$work/state" 2>"$work/out" || fail "untouched files reported: $(cat "$work/out")"

echo 'intruder:x:0:0' >>"$work/passwd"
rm "$work/hosts"
: >"$work/later"
if bash "$guard" check "$work/state" 2>"$work/out"; then fail "changes not caught"; fi
grep -q "$work/passwd changed" "$work/out" || fail "changed file not named: $(cat "$work/out")"
grep -q "$work/hosts vanished" "$work/out" || fail "vanished file not named: $(cat "$work/out")"
grep -q "$work/later changed" "$work/out" || fail "appeared file not named: $(cat "$work/out")"
grep -q "$work/group" "$work/out" && fail "unchanged file named: $(cat "$work/out")"
echo "watch-files guard: ok"
