#!/usr/bin/env bash
# Cross-builds everything for 64-bit Windows into build-win/ (or $BUILD_WIN_DIR): installs what
# is missing, builds the third-party libraries once into a cache outside the clone
# (scripts/win-deps.sh), configures with the mingw-w64 toolchain and builds every program and
# test. Ends with the paths of the three files the product ships.
#
#   bash scripts/build-windows.sh [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
echo "build-windows: third-party libraries (built once, then taken from the cache)" >&2
prefix=$(bash scripts/win-deps.sh | tail -1)
build=${BUILD_WIN_DIR:-build-win}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DQUILLON_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=${BUILD_WIN_TYPE:-Release} \
  -DQUILLON_WERROR=ON "${launcher[@]}" "$@" >/dev/null
# Two compile jobs by default: the build machines are shared.
cmake --build "$build" --parallel "${BUILD_WIN_JOBS:-2}"
echo "$PWD/$build/src/app/atualizador.exe"
echo "$PWD/$build/tools/quillon-zip.exe"
echo "$PWD/$build/src/util/ielib/DllInscE32.dll"
