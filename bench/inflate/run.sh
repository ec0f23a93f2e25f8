#!/usr/bin/env bash
# The archive component's deflate decoder against zlib, ISA-L and libdeflate (bench_inflate),
# optimised.
#   bench/inflate/run.sh [--runs N] [FILE...]
# Without files: the programs of /usr/bin joined into one file of 64 MB (machine code, as in
# an application folder) and the project's own sources joined (text).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  -DQUILLON_TESTS=OFF -DQUILLON_SANITIZE=OFF >/dev/null
ninja -C "$build" bench_inflate >/dev/null
runs=()
if [[ "${1:-}" == "--runs" ]]; then
  runs=(--runs "$2")
  shift 2
fi
if [[ $# -gt 0 ]]; then
  exec "$build/bench/inflate/bench_inflate" "${runs[@]}" "$@"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# (head ends the pipe once it has its 64 MB: the others stop on SIGPIPE.)
find /usr/bin -maxdepth 1 -type f -size +100k -print0 | sort -z | xargs -0 cat 2>/dev/null |
  head -c 64M >"$work/programs.bin" || [[ -s "$work/programs.bin" ]]
find "$root/src" "$root/tests" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 cat >"$work/sources.txt"
"$build/bench/inflate/bench_inflate" "${runs[@]}" "$work/programs.bin" "$work/sources.txt"
