#!/usr/bin/env bash
# Configures the benchmark build (build-bench: optimised, benchmarks on, tests off) and builds
# the targets named as arguments. Used by the bench-*.sh scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALE_BENCHMARKS=ON \
  -DMERVALE_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target "$@" >/dev/null
