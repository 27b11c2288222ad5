#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each on its corpus.
#   sh scripts/fuzz.sh short   15 s per target, one after another (CI)
#   sh scripts/fuzz.sh long    10 min per target, up to 4 at once
#   sh scripts/fuzz.sh long fuzz_draw fuzz_text   only these targets
# Seeds live in fuzz/corpus/<target>/ and are only read; what a run learns
# goes to build-fuzz/corpus/<target>/. A finding is written to
# build-fuzz/artifacts/<target>/ and makes the script fail.
set -e
cd "$(dirname "$0")/.."
mode=${1:-short}
[ $# -gt 0 ] && shift
case "$mode" in
    short) seconds=${FUZZ_SECONDS:-15}; parallel=${FUZZ_JOBS:-1} ;;
    long) seconds=${FUZZ_SECONDS:-600}; parallel=${FUZZ_JOBS:-4} ;;
    *) echo "usage: sh scripts/fuzz.sh short|long [target...]" >&2; exit 2 ;;
esac
sh scripts/setup.sh fuzz

JOBS=$(nproc 2>/dev/null || echo 2)
# Absolute: the file fuzzers work in a directory of their own.
dir=${KVR_FUZZ_BUILD:-$(pwd)/build-fuzz}
seeds=$(pwd)/fuzz/corpus
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKVR_BUILD_FUZZ=ON -DKVR_BUILD_TESTS=OFF >/dev/null
# Only the fuzz targets and the library they link.
ninja -C "$dir" -j "$JOBS" kvr_fuzz >/dev/null

targets="$*"
if [ -z "$targets" ]; then
    for src in fuzz/*.cpp; do targets="$targets $(basename "$src" .cpp)"; done
fi

# Options per target: the largest input worth trying, a dictionary.
options() {
    case "$1" in
        fuzz_course) echo "-max_len=6000" ;;
        fuzz_record) echo "-max_len=30000" ;;
        fuzz_league_request) echo "-max_len=16384" ;;
        fuzz_script) echo "-max_len=4096 -dict=$(pwd)/fuzz/script.dict" ;;
        *) echo "-max_len=4096" ;;
    esac
}

run_one() {
    t=$1
    mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t" "$dir/logs"
    # shellcheck disable=SC2046
    if "$dir/$t" $(options "$t") -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t/" \
        "$dir/corpus/$t" "$seeds/$t" >"$dir/logs/$t.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$t.log")
        echo "$t: ${runs:-?} executions in ${seconds} s, no finding"
    elif grep -q "^SUMMARY: \|^==[0-9]*==ERROR" "$dir/logs/$t.log"; then
        echo "$t: FINDING, see $dir/logs/$t.log and $dir/artifacts/$t/" >&2
        return 1
    else
        echo "$t: did not run, see $dir/logs/$t.log" >&2
        return 1
    fi
}

status=0
running=0
pids=""
for t in $targets; do
    if [ ! -x "$dir/$t" ]; then
        echo "no fuzz target $t" >&2
        exit 2
    fi
    run_one "$t" &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        for p in $pids; do wait "$p" || status=1; done
        pids=""
        running=0
    fi
done
for p in $pids; do wait "$p" || status=1; done
exit $status
