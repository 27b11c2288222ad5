#!/bin/sh
# Sets everything up, builds kvr with its sample courses and starts it in the
# play directory (build/kvr-play), which gets the sample courses and their
# ghost records on the first start. Arguments are passed to kvr (for example
# -b1 or --scale=3).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build kvr kvr_samples
exec sh build/kvr-play "$@"
