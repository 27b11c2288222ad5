#!/bin/sh
# The league's pages and the watch module in headless Chromium: builds kvr
# and the module in build/ (as scripts/test.sh does), installs the pinned
# npm packages of tests/web (puppeteer-core, axe-core, Lighthouse) from its
# lockfile, and runs tests/web/web-test.mjs against a league that it starts
# on loopback and stops.
#
#   sh scripts/web-test.sh [--shots=docs] [--no-lighthouse]
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh web
# npm comes with Node.js from most sources; Debian packages it apart.
command -v npm >/dev/null 2>&1 || sh -c 'SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo; DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends npm'
JOBS=${KVR_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_TESTS=ON -DKVR_BUILD_WEB_MODULE=ON >/dev/null
ninja -C build -j "$JOBS" kvr kvr-league kvr_samples kvr_web_module kvr_web_assets
(cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
exec node tests/web/web-test.mjs --build=build "$@"
