#!/bin/sh
# The check that a fresh Debian 12 system builds, tests and installs the
# game with nothing but the checkout: run as root (CI does), it makes a
# minimal Debian 12 root with debootstrap from the Debian package source
# of this machine's apt, copies a clean clone of the current commit into
# it and, as root in that system:
#   1. sh scripts/test.sh       the README's test command, its normal
#                               build only: the outer run has tested this
#                               commit with the sanitizers already
#   2. sh scripts/package.sh    the package, checked by lintian
# Then, in a second fresh root that has only the package:
#   3. apt-get install ./kvr_<version>_<arch>.deb
#   4. kvr-play --headless with a script that takes a shot: the installed
#      game must write the title picture the build shows.
# Any failure fails the check. Uncommitted changes are not in the clone.
#
# The base root (debootstrap's result, before anything of the project) is
# kept in $KVR_FRESH_CACHE (default /var/cache/kvr-fresh-root) and made
# again when it is a week old or KVR_FRESH_REFRESH=1; nothing built is
# kept. The roots live under $KVR_FRESH_WORK (default /var/tmp) and are
# removed at the end; KVR_FRESH_KEEP=1 keeps them for a look.
#   sh scripts/fresh-check.sh
set -e
cd "$(dirname "$0")/.."
SRC=$(pwd)
SUITE=bookworm

say() { echo "fresh-check: $*"; }
fail() { echo "fresh-check: FAILED: $*" >&2; exit 1; }
now() { date +%s; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-check.sh needs root (debootstrap and chroot)" >&2; exit 2; }
sh scripts/setup.sh fresh
start=$(now)

# The Debian entries of this machine's apt: the mirror for debootstrap and
# the sources of the fresh system.
debian_sources() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Identifier: Packages' 'Origin: Debian' | sort -u
}
sources=$(debian_sources)
if [ -z "$sources" ]; then
    apt-get update >/dev/null
    sources=$(debian_sources)
fi
mirror=$(echo "$sources" | awk -v s="$SUITE" '$2 == s { print $1; exit }')
[ -n "$mirror" ] || fail "this machine's apt has no Debian $SUITE source"
arch=$(dpkg --print-architecture)
say "Debian $SUITE from $mirror ($arch)"

# The base root, made once a week.
cache=${KVR_FRESH_CACHE:-/var/cache/kvr-fresh-root}
base="$cache/$SUITE-minbase-$arch.tar"
stamp="$cache/$SUITE-minbase-$arch.mirror"
mkdir -p "$cache"
if [ "${KVR_FRESH_REFRESH:-0}" = 1 ] || [ ! -f "$base" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$mirror" ] ||
    [ -n "$(find "$base" -mtime +6)" ]; then
    say "making the base root with debootstrap"
    made=$(mktemp -d "${KVR_FRESH_WORK:-/var/tmp}/kvr-base.XXXXXX")
    if ! debootstrap --variant=minbase --arch="$arch" "$SUITE" "$made/root" "$mirror" >"$made/log" 2>&1; then
        tail -20 "$made/log" >&2
        rm -rf "$made"
        fail "debootstrap"
    fi
    tar --numeric-owner -C "$made/root" -cpf "$base.part" .
    mv "$base.part" "$base"
    echo "$mirror" >"$stamp"
    rm -rf "$made"
fi

work=$(mktemp -d "${KVR_FRESH_WORK:-/var/tmp}/kvr-fresh.XXXXXX")
cleanup() {
    # The roots' mounts live in namespaces of their own and are gone with
    # them; never remove a root that still has something mounted in it.
    if grep -q " $work/" /proc/mounts; then
        echo "fresh-check: $work still has mounts; left in place" >&2
    elif [ "${KVR_FRESH_KEEP:-0}" = 1 ]; then
        say "roots kept in $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A fresh root in $work/$1: the base, this machine's Debian sources and
# name service, nothing else.
new_root() {
    r="$work/$1"
    mkdir -p "$r"
    tar --numeric-owner -C "$r" -xpf "$base"
    echo "$sources" | awk '{ print "deb " $1 " " $2 " " $3 }' >"$r/etc/apt/sources.list"
    cp /etc/resolv.conf "$r/etc/resolv.conf"
}

# Runs a shell command as root inside the root $1, in a mount namespace of
# its own with /proc, /sys, /dev/pts and /dev/shm mounted; a trap unmounts
# them whatever happens.
in_root() {
    r="$work/$1"
    shift
    unshare --mount --propagation private sh -c '
        r=$1; cmd=$2
        trap "umount \"\$r/dev/shm\" \"\$r/dev/pts\" \"\$r/sys\" \"\$r/proc\" 2>/dev/null || true" EXIT
        mount -t proc proc "$r/proc"
        mount -t sysfs sysfs "$r/sys"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$r/dev/pts"
        mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
        chroot "$r" /usr/bin/env -i HOME=/root TERM=dumb ${KVR_JOBS:+KVR_JOBS=$KVR_JOBS} \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games \
            /bin/sh -c "$cmd"
    ' in_root "$r" "$*"
}

phase_start=$(now)
phase() {
    t=$(now)
    say "$1 ($((t - phase_start)) s)"
    phase_start=$t
}

# 1, 2: the checkout's commit, cloned clean, tested and packaged.
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain)" ] || say "uncommitted changes are not checked: only commit $commit is"
new_root build
git clone --quiet --no-hardlinks "$SRC" "$work/build/root/kvr"
git -C "$work/build/root/kvr" checkout --quiet --detach "$commit"
phase "fresh root ready with commit $commit"

in_root build 'cd /root/kvr && KVR_TEST_BUILDS=normal sh scripts/test.sh' >"$work/test.log" 2>&1 || {
    # What each failed test printed, then the end of the log; the whole log
    # is kept, since the work directory goes.
    awk '/\*\*\*(Failed|Exception|Timeout)/ { n = 60 } n > 0 { print; n-- }' "$work/test.log" >&2
    tail -40 "$work/test.log" >&2
    kept=${TMPDIR:-/tmp}/kvr-fresh-test.log
    cp "$work/test.log" "$kept"
    fail "sh scripts/test.sh in the fresh root (log: $kept)"
}
grep -E '^[0-9]+% tests passed' "$work/test.log" | sed 's/^/fresh-check: /'
phase "sh scripts/test.sh passed"

in_root build 'cd /root/kvr && sh scripts/package.sh' >"$work/package.log" 2>&1 || {
    tail -40 "$work/package.log" >&2
    fail "sh scripts/package.sh in the fresh root"
}
sed -n '/\.deb: /,$p' "$work/package.log" | sed 's/^/fresh-check: /'
deb=$(cd "$work/build/root/kvr" && ls dist/kvr_*_"$arch".deb)
# What the package holds.
dpkg-deb -c "$work/build/root/kvr/$deb" | awk '{ print $6 }' >"$work/contents.txt"
for f in ./usr/games/kvr ./usr/games/kvr-play ./usr/games/kvr-league ./usr/share/kvr/samples/BAYSIDE.kvr \
    ./usr/share/kvr/samples/BAYSIDE.rec ./usr/share/man/man6/kvr.6.gz ./usr/share/man/man6/kvr-play.6.gz ./usr/share/man/man6/kvr-league.6.gz \
    ./usr/share/doc/kvr/copyright ./usr/share/kvr/web/league.css ./usr/share/kvr/web/watch.js \
    ./usr/share/kvr/web/kvr-watch.js ./usr/share/kvr/web/kvr-watch.wasm; do
    grep -qx "$f" "$work/contents.txt" || fail "$deb lacks $f"
done
for pattern in './usr/share/applications/.*\.desktop' './usr/share/metainfo/.*\.metainfo\.xml' \
    './usr/share/icons/hicolor/16x16/apps/.*\.png' './usr/share/icons/hicolor/256x256/apps/.*\.png'; do
    grep -qx "$pattern" "$work/contents.txt" || fail "$deb lacks $pattern"
done
# The title picture as the build shows it, for the installed game.
printf 'wait 200\nshot /tmp/title.png\nquit\n' >"$work/build/tmp/title.txt"
in_root build 'cd /tmp && /root/kvr/build/kvr --headless --script=/tmp/title.txt' ||
    fail "the build's kvr did not run"
phase "package $deb built and checked"

# 3, 4: the package alone on a fresh root.
new_root play
mkdir -p "$work/play/root/dist"
cp "$work/build/root/kvr/$deb" "$work/play/root/dist/"
cp "$work/build/tmp/title.txt" "$work/play/tmp/title.txt"
in_root play "cd /root && apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$deb" \
    >"$work/install.log" 2>&1 || {
    tail -30 "$work/install.log" >&2
    fail "apt-get install ./$deb on a fresh root"
}
in_root play 'kvr-play --headless --script=/tmp/title.txt && kvr --version' >"$work/play.log" 2>&1 || {
    cat "$work/play.log" >&2
    fail "the installed game did not run"
}
cmp -s "$work/build/tmp/title.png" "$work/play/tmp/title.png" ||
    fail "the installed game did not write the title picture"
[ -f "$work/play/root/.local/share/kvr/BAYSIDE.kvr" ] || fail "kvr-play did not set up the play directory"
phase "installed on a fresh root: $(tail -1 "$work/play.log"), title picture written"

say "passed in $(($(now) - start)) s"
