#!/bin/sh
# Installs the Debian packages that a task of this project needs, on any
# Debian 12 system down to a minimal one (debootstrap --variant=minbase),
# and nothing that the task does not need. Does nothing when they are all
# there.
#
#   sh scripts/setup.sh TASK...     TASK: play league test web fuzz bench lint package fresh
#   sh scripts/setup.sh             every task
#
# Each task has one list below; a package that a build, a test or a script
# needs goes into exactly one of them, one package per line (a "#" comment
# may follow it or stand on a line of its own). Packages are
# installed without their recommendations, so a list names everything its
# task uses, even what a full Debian system happens to have. A task that
# builds the game gets the build list too:
#   build    compiling kvr and its build-time tools (fonts, samples, icons)
#   play     running the game in a window (the build's libraries bring the
#            rest)
#   league   building kvr-league, the league's server and client
#   test     scripts/test.sh: the unit and end-to-end tests, the window
#            tests on a private X server, the desktop file checks, the
#            league's PostgreSQL server and the HTTPS test's certificate
#   web      scripts/web-test.sh: the league's watch module (Emscripten,
#            whose JavaScript passes need node-acorn; the package carries
#            the module too) and the headless browser; the test's npm
#            packages are pinned in tests/web/package-lock.json
#   fuzz     scripts/fuzz.sh: clang and its sanitizer runtimes
#   bench    scripts/bench.sh
#   lint     scripts/lint.sh (which configures the test build)
#   package  scripts/package.sh: the .deb, its dependencies and its checks
#   fresh    scripts/fresh-check.sh, on the machine that runs it (not inside
#            the fresh system)
set -e

BUILD="
cmake
ninja-build
g++
pkg-config
libsdl2-dev
libpng-dev
zlib1g-dev
libfreetype-dev
xfonts-base
console-setup-linux
# the settings file parser
libtomlplusplus-dev
# SHA-256 of course bytes (libcrypto); the game's league link
libssl-dev
libcpp-httplib-dev
nlohmann-json3-dev
"
PLAY="
# a native Wayland window's pixels go through OpenGL (Mesa's, on the CPU
# where there is no graphics hardware)
libegl-mesa0
libgl1-mesa-dri
"
LEAGUE="
libsqlite3-dev
libpq-dev
libcpp-httplib-dev
# the league's HTTP server (event-driven, TLS through GnuTLS)
libmicrohttpd-dev
libgnutls28-dev
nlohmann-json3-dev
libssl-dev
# the web pages' templates
libkainjow-mustache-dev
"
TEST="
libgtest-dev
postgresql
openssl
xvfb
xauth
xdotool
desktop-file-utils
appstream
# the Wayland tests' headless compositors and their screenshots, X11's WM_CLASS
weston
sway
grim
x11-utils
# the beeper through real sound servers: PulseAudio, and PipeWire with its
# PulseAudio side and session manager (which needs a bus); parec records
pulseaudio
pulseaudio-utils
pipewire
pipewire-pulse
wireplumber
dbus-daemon
# the deployment guide's set-up, tested end to end: nginx before three league servers
nginx-light
"
WEB="
emscripten
node-acorn
"
BROWSER="
chromium
"
FUZZ="
clang
libclang-rt-dev
"
BENCH="
libbenchmark-dev
# callgrind counts a race frame's instructions, /usr/bin/time the start-up's CPU
valgrind
time
# scripts/league-load.sh: wrk loads the league (and nginx, from the test list, beside it)
wrk
"
LINT="
clang-format
clang-tidy
"
PACKAGE="
dpkg-dev
file
lintian
"
FRESH="
debootstrap
git
"

[ $# -eq 0 ] && set -- play league test web fuzz bench lint package fresh
wanted=""
for task in "$@"; do
    case "$task" in
        play) wanted="$wanted $BUILD $PLAY" ;;
        league) wanted="$wanted $BUILD $LEAGUE" ;;
        test) wanted="$wanted $BUILD $PLAY $LEAGUE $TEST" ;;
        web) wanted="$wanted $BUILD $LEAGUE $TEST $WEB $BROWSER" ;;
        fuzz) wanted="$wanted $BUILD $LEAGUE $FUZZ" ;;
        bench) wanted="$wanted $BUILD $LEAGUE $BENCH" ;;
        lint) wanted="$wanted $BUILD $LEAGUE $TEST $LINT" ;;
        package) wanted="$wanted $BUILD $LEAGUE $WEB $PACKAGE" ;;
        fresh) wanted="$wanted $FRESH" ;;
        *) echo "setup.sh: unknown task $task (play league test web fuzz bench lint package fresh)" >&2; exit 2 ;;
    esac
done

# A list may carry comments: "#" to the end of the line is no package.
wanted=$(printf '%s\n' "$wanted" | sed 's/#.*//')

missing=""
for p in $wanted; do
    case " $missing " in *" $p "*) continue ;; esac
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
