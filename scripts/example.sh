#!/usr/bin/env bash
# Builds tarvek (optimised) and runs the Java example: a synthetic scene is
# super-resolved, compared with the truth, and drawn into a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build=build/release

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target tarvekjni tarvek_jar tarvek_example_jar >/dev/null

java -Djava.library.path="$build" \
  -cp "$build/java/tarvek.jar:$build/java/tarvek-example.jar" \
  tarvek.examples.SuperResolutionExample "$build/tarvek-example.png"
