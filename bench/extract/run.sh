#!/usr/bin/env bash
# Builds quillon-zip optimised (no sanitizers), then runs the extraction benchmark.
#   bench/extract/run.sh [WORKDIR] [bench.py options...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${1:-/tmp/quillon-extract-bench}"
shift || true
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF >/dev/null
ninja -C "$build" quillon-zip >/dev/null
python3 "$here/bench.py" "$build/tools/quillon-zip" "$work" "$@"
