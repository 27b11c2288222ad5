#!/bin/sh
# Builds the Debian package: installs what packaging needs, builds kvr in
# build-package with Debian's compiler flags for /usr (the game and its
# launcher in /usr/games), writes dist/kvr_<version>_<arch>.deb with CPack
# (dependencies from dpkg-shlibdeps) and checks it with lintian, which
# must find no errors; its warnings are listed.
#   sh scripts/package.sh
#   sudo apt-get install ./dist/kvr_*.deb
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh package

JOBS=${KVR_JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=build-package
# Debian's hardening and optimisation flags, as a Debian build would use.
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DKVR_BUILD_TESTS=OFF -DKVR_SANITIZE=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games >/dev/null
ninja -C "$dir" -j "$JOBS"

rm -f dist/kvr_*.deb
cpack --config "$dir/CPackConfig.cmake" -B "$(pwd)/dist" >"$dir/cpack.log" 2>&1 || {
    cat "$dir/cpack.log" >&2
    exit 1
}
rm -rf dist/_CPack_Packages
deb=$(ls dist/kvr_*.deb)

# lintian as root would warn about running as root; errors fail the package.
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >"$dir/lintian.log" 2>&1 || {
    cat "$dir/lintian.log" >&2
    echo "package.sh: lintian found errors in $deb" >&2
    exit 1
}
echo "$deb: $(du -k "$deb" | cut -f1) kB"
if [ -s "$dir/lintian.log" ]; then
    echo "lintian:"
    cat "$dir/lintian.log"
else
    echo "lintian: no errors, no warnings"
fi
