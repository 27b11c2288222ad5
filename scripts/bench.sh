#!/bin/sh
# Builds kvr_bench (Google Benchmark) in build-bench and runs it: every
# benchmark five times (mean, median and spread shown), then the targets
# with their ratios, from the best of the five.
#   sh scripts/bench.sh                      all benchmarks
#   sh scripts/bench.sh --benchmark_filter=RaceFrame   any kvr_bench options
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh bench
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_BENCH=ON \
    -DKVR_BUILD_TESTS=OFF >/dev/null
ninja -C build-bench -j "$JOBS" kvr_bench kvr >/dev/null
exec build-bench/kvr_bench --benchmark_repetitions=5 "$@"
