#!/usr/bin/env bash
# Delta updates against the full package, in one run. The releases are those of the delta tests
# (tests/app/delta/make-releases.sh: 1,500 files, the main program built twice one small code
# change apart, here in a Release build), served over HTTPS by nginx on 127.0.0.1. For each case
# the updater's download phase runs once with the release's manifest (delta) and once without
# (full package): the bytes nginx sent (its access log) and the wall time of the start.
# Then the patch application alone, on a program file of PATCH_MB (default 50) megabytes, by the
# updater's code (bench_patch) and by the zstd tool: time and peak memory (maximum resident set).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench"
patch_mb="${PATCH_MB:-50}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  -DQUILLON_TESTS=OFF -DQUILLON_SANITIZE=OFF >/dev/null
ninja -C "$build" atualizador quillon-manifest bench_delta_program_1 bench_delta_program_2 \
  bench_patch >/dev/null

work="$(mktemp -d)"
cleanup() {
  bash "$root/scripts/serve-https.sh" stop "$work/server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Publishing the releases (patches at the publisher's level)"
start=$(date +%s.%N)
bash "$root/tests/app/delta/make-releases.sh" "$work/rel" \
  "$build/bench/delta/bench_delta_program_1" "$build/bench/delta/bench_delta_program_2" \
  "$build/tools/quillon-manifest"
printf 'published in %.1f s; main program %d bytes, its patch %d bytes, its entry %d bytes\n' \
  "$(echo "$(date +%s.%N) - $start" | bc)" "$(stat -c %s "$work/rel/r2/velmo.exe")" \
  "$(stat -c %s "$(ls -S "$work/rel/www2/download/patches/"* | head -1)")" \
  "$(awk '$NF=="velmo.exe"{print $5}' "$work/rel/www2/download/quillon.manifest")"
public_key=$(tail -1 "$work/rel/key.pub")

# One download phase: RELEASE (2 or 3), MANIFEST (1 or 0), NGINX directives, then the local
# files to change. Prints "bytes seconds".
download() {
  local release=$1 manifest=$2 server=$3
  shift 3
  bash "$root/scripts/serve-https.sh" stop "$work/server" 2>/dev/null || true
  rm -rf "$work/www" "$work/app" "$work/server"
  cp -a "$work/rel/www$release" "$work/www"
  [ "$manifest" = 1 ] || rm -f "$work/www/download/quillon.manifest"*
  read -r port ca < <(NGINX_SERVER="$server" bash "$root/scripts/serve-https.sh" start \
    "$work/www" "$work/server")
  cp -a "$work/rel/r1" "$work/app"
  for f in "$@"; do printf 'alterado aqui' >"$work/app/$f"; done
  cp "$build/src/app/atualizador" "$work/app/"
  printf '[Sistema]\r\nUpdate=UPDATE\r\n' >"$work/app/velmo.ini"
  printf '[Servidor]\r\nDownload=https://127.0.0.1:%s\r\nCertificadosCA=%s\r\nChavePublica=%s\r\n' \
    "$port" "$ca" "$public_key" >"$work/app/atualizador.ini"
  local t0 t1
  t0=$(date +%s.%N)
  (cd / && env -u DISPLAY "$work/app/atualizador" </dev/null >/dev/null 2>&1) ||
    { echo "the updater failed" >&2; exit 1; }
  t1=$(date +%s.%N)
  grep -q 'Update=UNPACK' "$work/app/velmo.ini" || { echo "nothing was prepared" >&2; exit 1; }
  echo "$(awk '{s += $NF} END {print s}' "$work/server/access.log") $(echo "$t1 - $t0" | bc)"
}

echo
echo "== Download phase: delta against the full package"
printf '%-44s %12s %12s %7s %8s %8s %7s\n' case "delta B" "full B" ratio "delta s" "full s" ratio
row() {  # NAME RELEASE NGINX FILES...
  local name=$1 release=$2 server=$3
  shift 3
  read -r db ds < <(download "$release" 1 "$server" "$@")
  read -r fb fs < <(download "$release" 0 "$server" "$@")
  printf '%-44s %12d %12d %7.3f %8.2f %8.2f %7.2f\n' "$name" "$db" "$fb" \
    "$(echo "$db / $fb" | bc -l)" "$ds" "$fs" "$(echo "$ds / $fs" | bc -l)"
}
row "new main program + 1 file (release 2)" 2 ""
row "two releases behind (release 3)" 3 ""
row "3 files changed locally (ranged)" 2 "" Schemas/f3/arquivo3.bin Schemas/f3/arquivo33.bin \
  Schemas/f3/arquivo333.bin
row "server ignores Range (falls back to full)" 2 "max_ranges 0;" Schemas/f5/arquivo5.bin

echo
echo "== Patch application: a ${patch_mb} MB program file"
# A program file of real code: shared libraries of this system, end to end; the new one has
# sixteen 4 KiB blocks rewritten and 1,000 bytes inserted in the middle.
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size +1M -print0 |
  xargs -0 cat 2>/dev/null | head -c "$((patch_mb << 20))" >"$work/old.bin" || true
python3 - "$work/old.bin" "$work/new.bin" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
rng = random.Random(1)
for _ in range(16):
    at = rng.randrange(len(data) - 4096)
    data[at:at + 4096] = rng.randbytes(4096)
mid = len(data) // 2
data[mid:mid] = rng.randbytes(1000)
open(sys.argv[2], "wb").write(data)
PY
size=$(stat -c %s "$work/new.bin")
zstd -q -f -19 --long=27 --patch-from="$work/old.bin" "$work/new.bin" -o "$work/p.zst" 2>/dev/null
printf 'patch: %d bytes for %d bytes\n' "$(stat -c %s "$work/p.zst")" "$size"
best_ours=999 best_peer=999 mem_ours=0 mem_peer=0
for _ in 1 2 3; do
  /usr/bin/time -f '%e %M' -o "$work/t" "$build/bench/delta/bench_patch" "$work/old.bin" \
    "$work/p.zst" "$work/ours.bin" "$size" >/dev/null
  read -r s m <"$work/t"
  best_ours=$(echo "if ($s < $best_ours) $s else $best_ours" | bc)
  mem_ours=$m
  /usr/bin/time -f '%e %M' -o "$work/t" zstd -q -f -d --long=27 --patch-from="$work/old.bin" \
    "$work/p.zst" -o "$work/peer.bin"
  read -r s m <"$work/t"
  best_peer=$(echo "if ($s < $best_peer) $s else $best_peer" | bc)
  mem_peer=$m
done
cmp -s "$work/ours.bin" "$work/new.bin" || { echo "the patched file differs" >&2; exit 1; }
printf '%-10s %8s %12s\n' "" "best s" "peak KiB"
printf '%-10s %8.2f %12d\n' ours "$best_ours" "$mem_ours" "zstd -d" "$best_peer" "$mem_peer"
printf 'ratio ours/zstd: time %.2f, memory %.2f\n' "$(echo "$best_ours / $best_peer" | bc -l)" \
  "$(echo "$mem_ours / $mem_peer" | bc -l)"
