# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads model).
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQUILLON_WIN_DEPS=<prefix printed by scripts/win-deps.sh>
#
# QUILLON_WIN_DEPS is the folder holding the cross-built third-party libraries (include/, lib/,
# lib/pkgconfig/); it may also come from the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT QUILLON_WIN_DEPS AND DEFINED ENV{QUILLON_WIN_DEPS})
  set(QUILLON_WIN_DEPS "$ENV{QUILLON_WIN_DEPS}")
endif()
set(QUILLON_WIN_DEPS "${QUILLON_WIN_DEPS}" CACHE PATH "Cross-built third-party libraries for Windows")
# Try-compile projects see the same libraries.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLON_WIN_DEPS)

# The cross-built prefix first: its zlib is the same static library as the compiler's own.
set(CMAKE_FIND_ROOT_PATH ${QUILLON_WIN_DEPS} /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: every program needs nothing but Windows' own DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLON_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
