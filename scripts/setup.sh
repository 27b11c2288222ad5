#!/bin/sh
# Installs the Debian packages that building, running and testing kvr need.
# Does nothing when they are all there.
set -e
PACKAGES="cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev libfreetype-dev \
libgtest-dev libbenchmark-dev xfonts-base console-setup-linux xvfb xdotool \
clang libclang-rt-dev"
# The league (kvr-league): its libraries, PostgreSQL for its tests and openssl
# for the HTTPS test's certificate, one package a line.
PACKAGES="$PACKAGES libsqlite3-dev"
PACKAGES="$PACKAGES libpq-dev"
PACKAGES="$PACKAGES libcpp-httplib-dev"
PACKAGES="$PACKAGES nlohmann-json3-dev"
PACKAGES="$PACKAGES libssl-dev"
PACKAGES="$PACKAGES postgresql"
PACKAGES="$PACKAGES openssl"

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
