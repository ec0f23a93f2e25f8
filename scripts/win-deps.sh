#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows build, statically, with Debian's
# mingw-w64 (posix threads model), from Debian's own source packages: GoogleTest/GoogleMock
# (from /usr/src/googletest), zlib (copied from libz-mingw-w64-dev), OpenSSL, curl on that
# OpenSSL, SQLite, libxlsxwriter, libzstd (the release patches) and cpp-httplib (the tests'
# HTTPS servers).
#
#   bash scripts/win-deps.sh            # prints progress on stderr, the prefix as its last line
#
# Everything goes into one prefix, ${QUILLON_WIN_DEPS_CACHE:-/var/cache/quillon-win-deps}/<key>,
# where <key> names the compiler and a digest of the compiler's and every source's version, so a
# new Debian update gives a new prefix and an old one is never half-replaced. Each library is
# built once (a stamp under <prefix>/.stamps records its version and recipe); later runs only
# check the stamps. A new prefix starts as a copy of the newest complete one built by the same
# compiler, so only the libraries whose stamp no longer matches (a new version, a changed recipe,
# a library added to the list) are built in it. Sources are fetched with `apt-get source` through a private APT
# configuration in a temporary folder (deb-src lines of Debian 12); the system's APT
# configuration is left alone. Without network, the newest complete prefix for the same
# compiler is reused.
#
# Environment:
#   QUILLON_WIN_DEPS_CACHE       cache root (default /var/cache/quillon-win-deps)
#   QUILLON_WIN_DEPS_READY_FILE  written with the prefix as soon as GoogleTest is in it
#   QUILLON_WIN_DEPS_MIRROR      Debian mirror (default http://deb.debian.org)
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
cache_root=${QUILLON_WIN_DEPS_CACHE:-/var/cache/quillon-win-deps}
mirror=${QUILLON_WIN_DEPS_MIRROR:-http://deb.debian.org}
jobs=2 # the build machines are shared
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export RC=$host-windres WINDRES=$host-windres STRIP=$host-strip NM=$host-nm

log() { echo "win-deps: $*" >&2; }
die() {
  log "error: $*"
  exit 1
}
now() { date +%s; }

command -v "$CC" >/dev/null || die "$CC not found (bash scripts/deps.sh installs it)"
command -v dpkg-source >/dev/null || die "dpkg-source not found (package dpkg-dev)"

if ! mkdir -p "$cache_root" 2>/dev/null || [ ! -w "$cache_root" ]; then
  sudo mkdir -p "$cache_root" && sudo chown "$(id -u):$(id -g)" "$cache_root"
fi

# --- Private APT configuration: Debian 12's deb-src lines, state and cache in a temporary folder.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-win-deps.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/apt/lists/partial" "$tmp/apt/cache/archives/partial" "$tmp/apt/state"
touch "$tmp/apt/status"
cat >"$tmp/apt/sources.list" <<EOF
deb-src $mirror/debian bookworm main
deb-src $mirror/debian bookworm-updates main
deb-src $mirror/debian-security bookworm-security main
EOF
apt_opts=(-o "Dir::Etc::sourcelist=$tmp/apt/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State=$tmp/apt/state" -o "Dir::State::Lists=$tmp/apt/lists"
  -o "Dir::State::status=$tmp/apt/status" -o "Dir::Cache=$tmp/apt/cache"
  -o "APT::Sandbox::User=$(id -un)" -o "Acquire::Retries=3")

# Source package names and the version apt-get source would fetch.
sources=(openssl curl sqlite3 libxlsxwriter libzstd cpp-httplib)
declare -A version
source_version() { # <package> -> newest version whose files the mirror really serves
  local p=$1 v uri n=0
  # The index can list a version before (or after) the mirror holds its files: take the newest
  # one whose .dsc can be fetched.
  for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$p" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort_versions); do
    uri=$(apt-get "${apt_opts[@]}" -qq source --print-uris "$p=$v" 2>/dev/null |
      awk '$2 ~ /\.dsc$/ { gsub("\047", "", $1); print $1 }')
    if [ -n "$uri" ] && /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$uri" "$tmp/probe.dsc" \
      >/dev/null 2>&1; then
      [ $n = 0 ] || log "$p: newer versions are listed but not served by the mirror; taking $v"
      echo "$v"
      return 0
    fi
    n=$((n + 1))
  done
  return 1
}
sort_versions() { # newest first, by dpkg's ordering
  local vs=() v i j t
  while read -r v; do vs+=("$v"); done
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        t=${vs[i]} vs[i]=${vs[j]} vs[j]=$t
      fi
    done
  done
  [ ${#vs[@]} = 0 ] || printf '%s\n' "${vs[@]}"
}

pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
compiler_id="$($CC -dumpfullversion) gcc-mingw-w64-x86-64-posix=$(pkg_version gcc-mingw-w64-x86-64-posix)"
compiler_id+=" g++-mingw-w64-x86-64-posix=$(pkg_version g++-mingw-w64-x86-64-posix)"
compiler_id+=" mingw-w64-x86-64-dev=$(pkg_version mingw-w64-x86-64-dev)"
compiler_id+=" libz-mingw-w64-dev=$(pkg_version libz-mingw-w64-dev)"
version[googletest]=$(pkg_version libgtest-dev)
version[zlib]=$(pkg_version libz-mingw-w64-dev)
[ "${version[googletest]}" != none ] || die "libgtest-dev is not installed (bash scripts/deps.sh)"
[ "${version[zlib]}" != none ] || die "libz-mingw-w64-dev is not installed (bash scripts/deps.sh)"
gcc_tag="gcc$($CC -dumpfullversion)"

t0=$(now)
online=1
log "reading Debian 12's source index"
apt-get "${apt_opts[@]}" -qq --error-on=any update >"$tmp/apt-update.log" 2>&1 || online=0
if [ $online = 1 ]; then
  for p in "${sources[@]}"; do
    version[$p]=$(source_version "$p") || die "no source of $p can be fetched from $mirror"
  done
  versions_text=$(
    echo "compiler $compiler_id"
    for p in googletest zlib "${sources[@]}"; do echo "$p ${version[$p]}"; done
  )
  key="$gcc_tag-$(printf '%s\n' "$versions_text" | sha256sum | cut -c1-12)"
  prefix="$cache_root/$key"
else
  # Offline: the newest prefix built by this compiler with every library in it.
  log "no access to the Debian mirror ($(tail -1 "$tmp/apt-update.log")); looking for a complete prefix"
  prefix=""
  for d in "$cache_root/$gcc_tag"-*; do
    [ -f "$d/.complete" ] && grep -qxF "compiler $compiler_id" "$d/VERSIONS" || continue
    has_all=1
    for p in googletest zlib "${sources[@]}"; do [ -f "$d/.stamps/$p" ] || has_all=0; done
    [ $has_all = 1 ] || continue
    [ -z "$prefix" ] || [ "$d/.complete" -nt "$prefix/.complete" ] && prefix=$d
  done
  [ -n "$prefix" ] || die "offline and no complete prefix for this compiler in $cache_root"
  log "using $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$prefix/.stamps" "$prefix/include" "$prefix/lib/pkgconfig"
printf '%s\n' "$versions_text" >"$prefix/VERSIONS"
work="$cache_root/work/$key"
log "prefix $prefix"

# One build at a time per prefix (several builds of the project may start at once).
exec 8>"$prefix/.lock"
if ! flock -n 8; then
  log "another run is building this prefix; waiting for it"
  flock 8
fi

# A prefix with no library yet starts as a copy of the newest complete prefix of the same
# compiler, its own path written in place of the other's in the text files that name it
# (pkg-config, libtool, curl-config); the stamps then say which libraries to build again.
if [ -z "$(ls -A "$prefix/.stamps")" ]; then
  seed=""
  for d in "$cache_root/$gcc_tag"-*; do
    [ "$d" != "$prefix" ] && [ -f "$d/.complete" ] && grep -qxF "compiler $compiler_id" "$d/VERSIONS" ||
      continue
    [ -z "$seed" ] || [ "$d/.complete" -nt "$seed/.complete" ] && seed=$d
  done
  if [ -n "$seed" ]; then
    log "starting from $seed"
    tar -C "$seed" --exclude=./.lock --exclude=./.complete --exclude=./VERSIONS -cf - . |
      tar -C "$prefix" -xf -
    grep -rlIF --exclude-dir=.stamps "$seed" "$prefix" | while IFS= read -r f; do
      sed -i "s|$seed|$prefix|g" "$f"
    done
  fi
fi

# fetch <package>: unpacked source of the package (Debian patches applied) in $work/<package>/src.
fetch() {
  local p=$1
  rm -rf "${work:?}/${p:?}"
  mkdir -p "$work/$p/dl"
  (cd "$work/$p/dl" && apt-get "${apt_opts[@]}" -qq source "$p=${version[$p]}" >"$work/$p/fetch.log" 2>&1) ||
    {
      cat "$work/$p/fetch.log" >&2
      die "apt-get source $p failed"
    }
  local dir
  dir=$(find "$work/$p/dl" -mindepth 1 -maxdepth 1 -type d | head -1)
  [ -n "$dir" ] || die "apt-get source $p unpacked nothing"
  mv "$dir" "$work/$p/src"
}

# A CMake cross-build of the library in <source dir> into the prefix.
cmake_build() { # <source dir> <build dir> [cmake arguments...]
  local src=$1 build=$2
  shift 2
  quiet "$build.configure.log" cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DQUILLON_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  quiet "$build.build.log" cmake --build "$build" -j $jobs
  quiet "$build.build.log" cmake --install "$build"
}

# A quiet step: its output goes to a log kept in the work folder. A failed step shows the log's
# end and ends the script (the build functions run where `set -e` does not act).
quiet() { # <log> command [arguments...]
  local logf=$1
  shift
  "$@" >>"$logf" 2>&1 || {
    tail -40 "$logf" >&2
    die "failed: $1 (log $logf)"
  }
}

# What a static libcrypto needs of Windows: sockets, the certificate store, the random source,
# the user, registry and screen calls.
crypto_system_libs="-lws2_32 -lcrypt32 -lbcrypt -lgdi32 -luser32 -ladvapi32"

# The pkg-config file of a library installed into the prefix.
write_pc() { # <file name> <name> <description> <version> <libraries> [<compiler flags>]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $2
Description: $3
Version: $4
Libs: -L\${libdir} $5
Cflags: -I\${includedir}${6:+ $6}
EOF
}

build_googletest() {
  mkdir -p "$work/googletest"
  cmake_build /usr/src/googletest "$work/googletest/build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
}

build_zlib() {
  local sys=/usr/$host
  cp "$sys/include/zlib.h" "$sys/include/zconf.h" "$prefix/include/"
  cp "$sys/lib/libz.a" "$prefix/lib/"
  write_pc zlib "zlib" "zlib compression library" "${version[zlib]%%+*}" "-lz"
}

build_openssl() {
  fetch openssl
  local src=$work/openssl/src logf=$work/openssl/build.log
  # No modules: the default provider is inside libcrypto; nothing is loaded at run time.
  quiet "$logf" env -C "$src" ./Configure mingw64 no-shared no-module no-tests no-unit-test \
    --prefix="$prefix" --libdir=lib
  # The folders compiled into the library (openssl.cnf, engines, providers) are Windows paths
  # only administrators can write, as in OpenSSL's own Windows builds; Configure would take a
  # drive-letter path for a relative one and put it under the build machine's prefix.
  local ssl="C:/Program Files/Common Files/SSL"
  quiet "$logf" make -C "$src" -j $jobs build_libs OPENSSLDIR="$ssl" ENGINESDIR="$ssl/engines-3" \
    MODULESDIR="$ssl/ossl-modules"
  quiet "$logf" make -C "$src" install_dev
}

build_curl() {
  fetch curl
  local src=$work/curl/src logf=$work/curl/build.log
  # HTTP(S) and SMTP(S) only, on the OpenSSL above; Windows' certificate store is read by the
  # OpenSSL back end when a program asks for CURLSSLOPT_NATIVE_CA. SSPI for the proxy logins
  # with the logged-on user's own credentials (NTLM and Negotiate).
  quiet "$logf" env -C "$src" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" LIBS="-lcrypt32 -lbcrypt -lws2_32" \
    ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" --libdir="$prefix/lib" \
    --enable-static --disable-shared --with-openssl="$prefix" --with-zlib="$prefix" \
    --without-schannel --without-libidn2 --without-brotli --without-zstd --without-libpsl \
    --without-nghttp2 --without-ngtcp2 --without-nghttp3 --without-libssh2 --without-libssh \
    --without-librtmp --without-libgsasl --without-winidn --without-ca-bundle --without-ca-path \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
    --disable-pop3 --disable-imap --disable-gopher --disable-mqtt --disable-ftp --disable-file \
    --disable-smb --disable-manual --disable-docs --enable-sspi --enable-ipv6
  quiet "$logf" make -C "$src/lib" -j $jobs
  quiet "$logf" make -C "$src/lib" install
  quiet "$logf" make -C "$src/include" install
  quiet "$logf" make -C "$src" install-pkgconfigDATA install-binSCRIPTS
}

build_sqlite3() {
  fetch sqlite3
  local src=$work/sqlite3/src logf=$work/sqlite3/build.log
  local amal=$src/sqlite3.c
  if [ ! -f "$amal" ]; then
    # The canonical source: its own build (on this machine, with tclsh) makes the amalgamation.
    mkdir -p "$work/sqlite3/host"
    quiet "$logf" env -C "$work/sqlite3/host" CC=gcc "$src/configure" --disable-tcl
    quiet "$logf" make -C "$work/sqlite3/host" CC=gcc sqlite3.c
    amal=$work/sqlite3/host/sqlite3.c
  fi
  local dir
  dir=$(dirname "$amal")
  quiet "$logf" $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
    -DSQLITE_DEFAULT_FOREIGN_KEYS=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$amal" -o "$work/sqlite3/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  $AR rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3/sqlite3.o"
  cp "$dir/sqlite3.h" "$prefix/include/"
  [ -f "$dir/sqlite3ext.h" ] && cp "$dir/sqlite3ext.h" "$prefix/include/"
  local v=${version[sqlite3]%%-*}
  write_pc sqlite3 "SQLite" "SQL database engine" "$v" "-lsqlite3"
}

build_libxlsxwriter() {
  fetch libxlsxwriter
  # Its bundled MD5 defines MD5_Init/Update/Final, which collide with libcrypto's in one static
  # program: it uses OpenSSL's instead.
  cmake_build "$work/libxlsxwriter/src" "$work/libxlsxwriter/build" -DUSE_SYSTEM_MINIZIP=OFF \
    -DUSE_OPENSSL_MD5=ON -DOPENSSL_USE_STATIC_LIBS=ON -DZLIB_USE_STATIC_LIBS=ON \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DZLIB_ROOT="$prefix"
  # A static link needs zlib and libcrypto (and what libcrypto needs) after it.
  write_pc xlsxwriter "libxlsxwriter" "A C library for creating Excel XLSX files" \
    "${version[libxlsxwriter]%%-*}" "-lxlsxwriter -lz -lcrypto $crypto_system_libs"
}

build_libzstd() {
  fetch libzstd
  # The library alone, single-threaded (the updater makes one patch at a time).
  cmake_build "$work/libzstd/src/build/cmake" "$work/libzstd/build" -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
}

build_cpp-httplib() {
  fetch cpp-httplib
  # Compiled once (its own split of the header) rather than in every test source that uses it.
  cmake_build "$work/cpp-httplib/src" "$work/cpp-httplib/build" -DHTTPLIB_COMPILE=ON \
    -DHTTPLIB_REQUIRE_OPENSSL=ON -DHTTPLIB_REQUIRE_ZLIB=ON -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF \
    -DOPENSSL_USE_STATIC_LIBS=ON -DZLIB_USE_STATIC_LIBS=ON -DCMAKE_CXX_FLAGS=-D_WIN32_WINNT=0x0A00
  write_pc cpp-httplib "cpp-httplib" "A C++ HTTP/HTTPS server and client library" \
    "${version[cpp-httplib]%%[+-]*}" "-lhttplib -lssl -lcrypto -lz $crypto_system_libs" \
    "-DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT"
}

# step <library> [libraries it links...]: builds the library unless its stamp says it is there
# with the same version, recipe and dependencies.
step() {
  local lib=$1
  shift
  local want dep
  want="${version[$lib]} $(declare -f "build_$lib" | sha256sum | cut -c1-16)"
  for dep in "$@"; do want+=" $dep:$(cat "$prefix/.stamps/$dep")"; done
  if [ -f "$prefix/.stamps/$lib" ] && [ "$(cat "$prefix/.stamps/$lib")" = "$want" ]; then
    log "$lib ${version[$lib]}: cached"
    return 0
  fi
  log "$lib ${version[$lib]}: building"
  rm -f "$prefix/.stamps/$lib" "$prefix/.complete"
  local start
  start=$(now)
  "build_$lib" || die "$lib failed to build (logs in $work/$lib)"
  echo "$want" >"$prefix/.stamps/$lib"
  rm -rf "${work:?}/$lib"
  log "$lib ${version[$lib]}: built in $(($(now) - start)) s"
}

step googletest
if [ -n "${QUILLON_WIN_DEPS_READY_FILE:-}" ]; then
  echo "$prefix" >"$QUILLON_WIN_DEPS_READY_FILE"
fi
step zlib
step openssl
step curl openssl zlib
step sqlite3
step libxlsxwriter zlib openssl
step libzstd
step cpp-httplib openssl zlib
touch "$prefix/.complete"
rmdir "$work" "$cache_root/work" 2>/dev/null || true
log "all libraries ready in $(($(now) - t0)) s"
echo "$prefix"
