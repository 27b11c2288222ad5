#!/bin/sh
# The league's load figures, on loopback only: the real server over SQLite
# and over a throw-away PostgreSQL cluster.
#  1. 64 clients submitting verified runs, then reading leaderboards
#     (fails if anything was refused or lost);
#  2. wrk on a 40-row leaderboard against the league and, in the same run,
#     against nginx serving the same bytes as a file;
#  3. the server's peak memory through unbounded requests, and the slowest
#     answer to another client while 1000 slowloris or idle connections
#     from 250 addresses hold on (plain and over TLS).
#   sh scripts/league-load.sh                    6000 submissions, 100000 reads, 3 wrk rounds of 15 s
#   SUBMITS=N READS=N ROUNDS=N WRK_SECONDS=S sh scripts/league-load.sh
# Each part stops after 300 s at the latest.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh test bench
dir=${KVR_LOAD_BUILD:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_TESTS=ON >/dev/null
ninja -C "$dir" -j "$(nproc 2>/dev/null || echo 2)" kvr_league_tests kvr_league_load kvr-league >/dev/null
KVR_LEAGUE_LOAD_SUBMITS=${SUBMITS:-6000} KVR_LEAGUE_LOAD_READS=${READS:-100000} KVR_LEAGUE_LOAD_SECONDS=300 \
    "$dir/kvr_league_tests" --gtest_filter='Engines/LeagueLoad.*' | grep -v '^\[ \|^$\|^Note:\|^Running main'
KVR_LOAD_ROUNDS=${ROUNDS:-3} KVR_LOAD_WRK_SECONDS=${WRK_SECONDS:-15} \
    timeout 900 "$dir/kvr_league_load" | grep -v '^\[ \|^$\|^Note:\|^Running main'
