#!/bin/sh
# Installs what building and playing need (nothing for the tests), builds
# kvr with its sample courses and starts it in the play directory
# (build/kvr-play), which gets the sample courses and their ghost records
# on the first start. Arguments are passed to kvr (for example -b1 or
# --scale=3), except --league: it also installs the league's libraries and
# builds the league's client and server, build/kvr-league.
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

# The game opens a window: without a desktop to open it on, say so before
# anything is installed or built. A headless run needs no display.
headless=""
league=""
for arg do
    shift
    case "$arg" in
        --headless) headless=1 ;;
        --league) league=1; continue ;;
    esac
    set -- "$@" "$arg"
done
if [ -z "$headless" ] && [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    cat >&2 <<'EOF'
kvr: no display to open the game's window on: neither DISPLAY (X11) nor
WAYLAND_DISPLAY (Wayland) is set. Start scripts/play.sh from a terminal of
a desktop session, or over ssh with X forwarding (ssh -X).
EOF
    exit 1
fi

if [ -n "$league" ]; then
    sh scripts/setup.sh play league
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_TESTS=OFF -DKVR_BUILD_LEAGUE=ON >/dev/null
    ninja -C build kvr kvr_samples kvr-league
    echo "kvr-league is $ROOT/build/kvr-league" >&2
else
    sh scripts/setup.sh play
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_TESTS=OFF -DKVR_BUILD_LEAGUE=OFF >/dev/null
    ninja -C build kvr kvr_samples
fi
exec sh build/kvr-play "$@"
