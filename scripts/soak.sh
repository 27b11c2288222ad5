#!/bin/sh
# The long soak: the soak test of the sanitizer build (build-sanitize, as
# scripts/test.sh makes it) for 100000 display frames, about 30 minutes of
# virtual time across the title menu, the selection screens, races and the
# editor. KVR_SOAK_FRAMES and KVR_SOAK_SEED change the length and the seed,
# KVR_BUILD the sanitizer build directory.
#   sh scripts/soak.sh
#   KVR_SOAK_SEED=7 KVR_SOAK_FRAMES=300000 sh scripts/soak.sh
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh test
JOBS=$(nproc 2>/dev/null || echo 2)
build=${KVR_BUILD:-build-sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_SANITIZE=ON >/dev/null
ninja -C "$build" -j "$JOBS" kvr kvr_tests >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
KVR_SOAK_FRAMES=${KVR_SOAK_FRAMES:-100000} exec "$build"/kvr_tests --gtest_filter='Soak.*'
