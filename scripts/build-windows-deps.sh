#!/usr/bin/env bash
# Cross-builds for 32-bit Windows the libraries that have no Windows package
# here: Ceres Solver, from Debian's own source package, and GoogleTest, from
# /usr/src/googletest. Each is installed under a cache directory keyed on its
# version and on everything that shapes the build, so a repeated run on one
# machine skips it; a missing or half-written cache entry is rebuilt.
#
# Usage: build-windows-deps.sh   (prints the two install prefixes, one a line)
# Environment: TARVEK_CACHE (default /var/cache/tarvek), JOBS (default 6).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${TARVEK_CACHE:-/var/cache/tarvek}
jobs=${JOBS:-6}
toolchain=$root/cmake/mingw-i686.cmake

# The options that make the Ceres of this library: minimal logging that keeps
# only error and fatal messages, Eigen's sparse back end, C++ threads, and no
# LAPACK, SuiteSparse, CXSparse, gflags or CUDA.
ceres_options=(
  -DBUILD_SHARED_LIBS=OFF
  -DMINIGLOG=ON -DMINIGLOG_MAX_LOG_LEVEL=-2
  -DGFLAGS=OFF -DLAPACK=OFF -DSUITESPARSE=OFF -DCXSPARSE=OFF -DCUDA=OFF
  -DEIGENSPARSE=ON -DCERES_THREADING_MODEL=CXX_THREADS
  -DSCHUR_SPECIALIZATIONS=OFF
  -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BENCHMARKS=OFF
  -DBUILD_DOCUMENTATION=OFF -DPROVIDE_UNINSTALL_TARGET=OFF -DEXPORT_BUILD_DIR=OFF
  -DEigen3_DIR=/usr/share/eigen3/cmake
)
gtest_options=(-DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF)

log() { echo "build-windows-deps: $*" >&2; }

# Working directories of this run, removed however it ends.
temporaries=()
trap 'rm -rf "${temporaries[@]}"' EXIT
new_temporary_dir() {  # sets $made
  made=$(mktemp -d "$cache/$1.XXXXXX")
  temporaries+=("$made")
}

# A short digest of everything that shapes a build besides its sources.
build_key() {
  { "$@"; cat "$toolchain"; i686-w64-mingw32-g++-posix --version; } \
    | sha256sum | cut -c1-12
}

# Configures, builds and installs the CMake project in $1 into $2, atomically.
cmake_install() {
  local source=$1 prefix=$2; shift 2
  local made build
  new_temporary_dir build
  build=$made
  rm -rf "$prefix.partial"
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix.partial" "$@" \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; return 1; }
  cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 \
    || { tail -50 "$build/build.log" >&2; return 1; }
  cmake --install "$build" >/dev/null
  rm -rf "$prefix"
  mv "$prefix.partial" "$prefix"
}

# Removes the cache entries of $1 other than $2, left by earlier versions
# or settings.
prune_others() {
  local entry
  for entry in "$cache/$1"-*; do
    [ "$entry" = "$2" ] || [ ! -d "$entry" ] || rm -rf "$entry"
  done
}

ceres_version() {
  apt-cache showsrc --only-source ceres-solver 2>/dev/null \
    | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

build_ceres() {
  local version prefix made
  version=$(ceres_version)
  [ -n "$version" ] || { log "no source package for ceres-solver (deb-src lists?)"; return 1; }
  prefix=$cache/ceres-$version-$(build_key printf '%s\n' "$version" "${ceres_options[@]}")
  if [ ! -f "$prefix/lib/libceres.a" ]; then
    log "building Ceres $version into $prefix (a few minutes)"
    new_temporary_dir source
    (cd "$made" && apt-get source -qq "ceres-solver=$version" >/dev/null 2>&1)
    cmake_install "$(find "$made" -mindepth 1 -maxdepth 1 -type d -name 'ceres-solver-*')" \
      "$prefix" "${ceres_options[@]}"
  fi
  prune_others ceres "$prefix"
  echo "$prefix"
}

build_gtest() {
  local version prefix
  version=$(dpkg-query -W -f='${Version}' googletest)
  prefix=$cache/googletest-$version-$(build_key printf '%s\n' "$version" "${gtest_options[@]}")
  if [ ! -f "$prefix/lib/libgtest.a" ]; then
    log "building GoogleTest $version into $prefix"
    cmake_install /usr/src/googletest "$prefix" "${gtest_options[@]}"
  fi
  prune_others googletest "$prefix"
  echo "$prefix"
}

mkdir -p "$cache"
# One builder at a time per cache: a second run waits and then finds the cache.
exec 9>"$cache/deps.lock"
flock 9
build_ceres
build_gtest
