#!/bin/sh
# Builds kvr_bench (Google Benchmark) in build-bench and runs it: every
# benchmark five times (mean, median and spread shown), then the targets
# with their ratios, from the best of the five, beside the figures of the
# version before this one's frame and window work ("today"). Then it counts
# the instructions of a race frame under callgrind: a count that no
# machine's speed or load changes.
#   sh scripts/bench.sh                      all benchmarks
#   sh scripts/bench.sh --benchmark_filter=RaceFrame   any kvr_bench options
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh bench
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 6 ] && JOBS=6
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_BENCH=ON \
    -DKVR_BUILD_TESTS=OFF >/dev/null
ninja -C build-bench -j "$JOBS" kvr_bench kvr >/dev/null
build-bench/kvr_bench --benchmark_repetitions=5 "$@"

# Instructions per race frame: the frames of the frame benchmark (250 at
# each of its four places, the page cleared after each), only the frame
# counted. Today's count, with the same compiler: 397 700.
TODAY=397700
if ! command -v valgrind >/dev/null 2>&1; then
    echo "  instructions per race frame: valgrind is not installed, not counted"
    exit 0
fi
FRAMES=250
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='kvr::draw_race_frame()' \
    build-bench/kvr_bench --draw_race_frames=$FRAMES 2>&1 |
    awk -v frames=$((FRAMES * 4)) -v today=$TODAY '
        /Collected :/ {
            n = $NF / frames; limit = 0.7 * today
            printf "  %-34s %-30s %-26s %-12s %-18s %-22s %s\n", "instructions per race frame", "callgrind, " frames " frames",
                sprintf("%.0f (%.0f %% of today)", n, 100 * n / today), "", sprintf("at most %.0f", limit), today,
                n <= limit ? "met" : "MISSED"
        }'
