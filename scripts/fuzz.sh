#!/usr/bin/env bash
# bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer under ASan+UBSan and runs each
# for SECONDS (default 60), one after another, each in one process on one core. Each target
# starts from its seeds
# (tests/fuzz/seeds/<target>) and the corpus it kept before; new corpus entries, the run's log
# and any crashing input (crash-*, leak-*, timeout-*, oom-*) go to
# ${QUILLON_FUZZ_DIR:-$HOME/.cache/quillon-fuzz}/<target>, outside the clone. Ends with a
# summary line per target and a non-zero status when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz.sh needs clang and libFuzzer: apt-get install clang libclang-rt-14-dev" >&2
  exit 2
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
out=${QUILLON_FUZZ_DIR:-$HOME/.cache/quillon-fuzz}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_FLAGS="-O1 -g -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link" \
  -DQUILLON_SANITIZE=ON -DQUILLON_FUZZ=ON "${launcher[@]}" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in tests/fuzz/seeds/*/; do targets+=("$(basename "$d")"); done
fi
ninja -C "$build" -j2 "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus"
  log="$out/$t/$(date -u +%Y%m%dT%H%M%SZ).log"
  echo "== $t: ${seconds}s, log $log"
  if ! "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -artifact_prefix="$out/$t/" -print_final_stats=1 \
    "$out/$t/corpus" "tests/fuzz/seeds/$t" >"$log" 2>&1; then
    status=1
    summary+=("$t: FAILED (see $log)")
    continue
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$log" | tail -1 || true)
  summary+=("$t: ${runs:-?} runs, $cov")
done
printf '%s\n' "${summary[@]}"
exit $status
