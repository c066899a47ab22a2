#!/usr/bin/env bash
# Builds tarvek twice (optimised with gcc, and with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the tests of each
# build, then fuzzes super_resolve for two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

# The sanitizers, with the other compiler and, on a CPU with fused
# multiply-add, its own instruction set, so that the kept results are also
# compared where contraction would change them. The Java binding is tested
# above.
native_flags=""
if grep -qw fma /proc/cpuinfo; then native_flags=-march=native; fi
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$native_flags" \
  -DTARVEK_SANITIZE=ON -DTARVEK_JAVA=OFF -DTARVEK_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ctest --output-on-failure -j "$jobs")

# libFuzzer over super_resolve from the seed corpus, for a bounded time; any
# crash, leak or sanitizer report fails. New inputs go to build/fuzz/corpus.
# The instance limit is lowered to keep the engine's build short; the code is
# the same for every limit.
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEK_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DTARVEK_MAX_NZ=4 >/dev/null
cmake --build build/fuzz --target super_resolve_fuzzer -j "$jobs"
mkdir -p build/fuzz/corpus
build/fuzz/tests/fuzz/super_resolve_fuzzer -max_total_time="${TARVEK_FUZZ_SECONDS:-120}" \
  -timeout=60 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  build/fuzz/corpus tests/fuzz/corpus
