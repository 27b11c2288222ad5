#!/bin/sh
# Installs the Debian packages that building, running and testing kvr need.
# Does nothing when they are all there.
set -e
PACKAGES="cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev libfreetype-dev \
libgtest-dev libbenchmark-dev xfonts-base console-setup-linux xvfb xdotool \
clang libclang-rt-dev"
# Measuring (scripts/bench.sh, scripts/measure_cpu.sh): callgrind counts a
# race frame's instructions, /usr/bin/time the start-up's CPU.
PACKAGES="$PACKAGES valgrind time"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
