#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors under ASan+UBSan, checks the
# formatting and runs every test ctest knows; then cross-builds the Windows programs and tests
# and runs those under Wine (QUILLON_SKIP_WINDOWS=1 leaves the Windows suite out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# No test may touch the machine's own files: a few system files are watched from here (after the
# package installs, which may add system users) to the end, and the run fails naming any that
# changed or vanished.
guard=$(mktemp)
bash scripts/watch-files.sh record "$guard" /etc/passwd /etc/group /etc/hosts
trap 'status=$?; bash scripts/watch-files.sh check "$guard" || status=1; rm -f "$guard"; exit $status' EXIT
bash scripts/format.sh --check
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_WERROR=ON -DQUILLON_SANITIZE=ON \
  "${launcher[@]}"
cmake --build "$build"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export QT_QPA_PLATFORM=offscreen
  cd "$build"
  # A failed case runs once more on its own before it fails the suite, as the Windows runner
  # does; both runs' output stays in the log.
  if ! ctest --output-on-failure -j2 --timeout 600; then
    echo "== Linux: the failed cases once more"
    ctest --output-on-failure --timeout 600 --rerun-failed
  fi
)
echo "== Fuzz targets over their seeds (scripts/fuzz.sh fuzzes them)"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  for seeds in tests/fuzz/seeds/*/; do
    target=$(basename "$seeds")
    "$build/tests/fuzz/${target}_fuzz" "$seeds"
  done
)

[ "${QUILLON_SKIP_WINDOWS:-0}" = 1 ] && exit 0
echo "== Windows: cross-build, then the tests under Wine"
QUILLON_HOST_BUILD="$PWD/$build" bash scripts/test-windows.sh
