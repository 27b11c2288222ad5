#!/bin/sh
# The league's load test at full size, on loopback only: the real server
# over SQLite and over a throw-away PostgreSQL cluster, 64 clients, first
# submitting verified runs, then reading leaderboards. Prints throughput and
# p50/p99 latency for both, and fails if anything was refused or lost.
#   sh scripts/league-load.sh            6000 submissions, 100000 reads
#   SUBMITS=N READS=N sh scripts/league-load.sh
# Each run stops after 300 s at the latest.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh test
dir=${KVR_LOAD_BUILD:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$dir" -j "$(nproc 2>/dev/null || echo 2)" kvr_league_tests kvr-league >/dev/null
KVR_LEAGUE_LOAD_SUBMITS=${SUBMITS:-6000} KVR_LEAGUE_LOAD_READS=${READS:-100000} KVR_LEAGUE_LOAD_SECONDS=300 \
    "$dir/kvr_league_tests" --gtest_filter='Engines/LeagueLoad.*' | grep -v '^\[ \|^$\|^Note:'
