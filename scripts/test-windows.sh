#!/usr/bin/env bash
# Builds libtarvekjni.dll for 32-bit Windows from the same sources as the
# Linux library, checks what it exports, and runs the engine's tests and the
# DLL's loader test under Wine. Idempotent: the cross-built dependencies and
# the Wine prefix are kept under /var/cache/tarvek, the build in
# build/windows.
#
# Environment: JOBS (parallel jobs, default 6), TARVEK_CACHE (default
# /var/cache/tarvek), TARVEK_WINDOWS_BUILD (default build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-6}
cache=${TARVEK_CACHE:-/var/cache/tarvek}
build=${TARVEK_WINDOWS_BUILD:-build/windows}
export WINEPREFIX=$cache/wineprefix

# The DLL must be a 32-bit one that Java finds its entry in by the plain JNI
# name, that native callers find super_resolve in, and that needs none of the
# compiler's runtime DLLs beside it.
check_exports() {
  local dll=$1 dump names
  dump=$(i686-w64-mingw32-objdump -p "$dll")
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$dump")
  echo "test-windows: $dll exports:" $names
  local failures=0
  grep -q 'file format pei-i386' <<<"$dump" || { echo "  not a 32-bit DLL"; failures=1; }
  grep -qx 'Java_tarvek_SuperResolution_resolve' <<<"$names" \
    || { echo "  Java_tarvek_SuperResolution_resolve is not exported undecorated"; failures=1; }
  i686-w64-mingw32-c++filt --no-strip-underscore <<<"$names" | grep -qx \
    'super_resolve(cimg_library::CImg<double> const&, cimg_library::CImg<double> const&, super_resolve_options)' \
    || { echo "  super_resolve is not exported"; failures=1; }
  if grep -q '@' <<<"$names"; then echo "  decorated names exported"; failures=1; fi
  if grep -Eiq 'DLL Name: (libgomp|libstdc|libgcc|libwinpthread)' <<<"$dump"; then
    echo "  needs a compiler runtime DLL"; failures=1
  fi
  [ $failures -eq 0 ] || { echo "test-windows: export check failed" >&2; exit 1; }
}

bash scripts/setup-windows.sh

mapfile -t prefixes < <(JOBS=$jobs TARVEK_CACHE=$cache bash scripts/build-windows-deps.sh)
[ ${#prefixes[@]} -eq 2 ] || { echo "test-windows: dependency build failed" >&2; exit 1; }

# Initialise the Wine prefix once, before the build runs test programs, and
# keep one Wine server for the whole run instead of one per program; it
# leaves by itself a minute after the last program.
bash cmake/wine-run.sh cmd /c exit 0
wineserver -p60 </dev/null >/dev/null 2>&1 || true  # fails when one runs already

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTARVEK_WINEPREFIX="$WINEPREFIX" \
  -DTARVEK_WINDOWS_PREFIXES="$(IFS=';'; echo "${prefixes[*]}")" \
  -DCeres_DIR="${prefixes[0]}/lib/cmake/Ceres" -DGTest_DIR="${prefixes[1]}/lib/cmake/GTest" \
  >/dev/null
cmake --build "$build" -j "$jobs"

check_exports "$build/libtarvekjni.dll"

(cd "$build" && ctest --output-on-failure --timeout 300 -j "$jobs")
