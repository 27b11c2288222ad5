#!/bin/sh
# Sets everything up, builds kvr twice (a normal build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs all tests in
# both. Any failure or sanitizer report makes it fail. KVR_JOBS limits the
# parallel compiles and tests (default: one per core); KVR_TEST_BUILDS=normal
# makes and tests the normal build only.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh test

JOBS=${KVR_JOBS:-$(nproc 2>/dev/null || echo 2)}

build() {
    dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    ninja -C "$dir" -j "$JOBS"
}

run_tests() {
    dir=$1
    # The window tests need a display; xvfb-run gives them a virtual one.
    if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" -j "$JOBS" --output-on-failure
    else
        ctest --test-dir "$dir" -j "$JOBS" --output-on-failure
    fi
}

# A window test that finds no display fails here instead of being skipped.
export KVR_REQUIRE_DISPLAY=1

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_TESTS=ON
run_tests build

[ "${KVR_TEST_BUILDS:-all}" = normal ] && exit 0

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_TESTS=ON -DKVR_SANITIZE=ON
run_tests build-sanitize
