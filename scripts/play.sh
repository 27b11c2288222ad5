#!/bin/sh
# Sets everything up, builds kvr and starts it in the play directory, which
# holds the sample courses and their ghost records. Arguments are passed to
# kvr (for example -b1 or --scale=3).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build kvr

PLAY_DIR="${KVR_PLAY_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/kvr}"
mkdir -p "$PLAY_DIR"
# Sample courses and records are copied in once; a file the player has
# there is never overwritten.
if [ -d build/samples ]; then
    for f in build/samples/*; do
        [ -e "$f" ] || continue
        [ -e "$PLAY_DIR/$(basename "$f")" ] || cp "$f" "$PLAY_DIR/"
    done
fi
cd "$PLAY_DIR"
exec "$ROOT/build/kvr" "$@"
