#!/bin/sh
# Whole-process CPU of kvr in a real window: while the title menu waits and
# during a race. Runs under Xvfb (xvfb-run) when there is no display. The
# game is driven by a script in real time: 12 s on the title menu, then Race,
# the first sample course, Race Start, the countdown, 14 s of riding with
# the throttle held, ESC, and the end of the script closes the window.
# CPU time (user + system) comes from /proc/PID/stat at the edges of each
# measured span, the whole run's from /usr/bin/time when it is there.
#   sh scripts/measure_cpu.sh          build/ is built first if needed
#   KVR_BUILD=build-quality sh scripts/measure_cpu.sh
set -e
cd "$(dirname "$0")/.."
if [ -z "$DISPLAY" ] && [ -z "$KVR_MEASURE_UNDER_XVFB" ]; then
    sh scripts/setup.sh test
    KVR_MEASURE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" "$@"
fi

build=${KVR_BUILD:-build}
if [ ! -x "$build/kvr" ] || ! ls "$build"/samples/*.kvr >/dev/null 2>&1; then
    cmake -S . -B "$build" -G Ninja >/dev/null
    ninja -C "$build" kvr kvr_samples >/dev/null
fi
kvr=$(cd "$build" && pwd)/kvr

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build"/samples/* "$dir"/
# Times in Ticks (10 ms): Race Start is pressed at 14.40 s, the green light
# comes about 7.65 s later, the throttle goes down at 22.46 s.
cat >"$dir/script.txt" <<'SCRIPT'
wait 1200
tap RETURN
wait 160
tap DOWN
tap RETURN
wait 20
tap RETURN
wait 30
tap DOWN
tap RETURN
wait 800
down X
wait 1400
up X
down ESC
wait 10
up ESC
wait 300
SCRIPT

# CPU seconds of a process from /proc/PID/stat (user + system).
cpu_of() {
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}
now() { date +%s.%N; }
# Sleeps until `start` + $1 seconds.
sleep_until() {
    wait_s=$(awk -v s="$start" -v t="$1" -v n="$(now)" 'BEGIN { d = s + t - n; print (d > 0 ? d : 0) }')
    sleep "$wait_s"
}

cd "$dir"
start=$(now)
if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%U %S %e" -o "$dir/time.txt" "$kvr" --script=script.txt "$@" >"$dir/out.txt" 2>&1 &
    launcher=$!
    sleep 0.5
    pid=$(pgrep -P "$launcher" -x kvr || true)
else
    "$kvr" --script=script.txt "$@" >"$dir/out.txt" 2>&1 &
    launcher=$!
    sleep 0.5
    pid=$launcher
fi
[ -d "/proc/$pid" ] || { echo "kvr did not start:"; cat "$dir/out.txt"; exit 1; }
if command -v xdotool >/dev/null 2>&1; then
    geometry=$(xdotool search --sync --onlyvisible --name '^KV-R$' getwindowgeometry 2>/dev/null | sed -n 's/ *Geometry: //p' | head -1)
fi

span() {
    label=$1 from=$2 to=$3
    sleep_until "$from"
    c0=$(cpu_of "$pid")
    t0=$(now)
    sleep_until "$to"
    c1=$(cpu_of "$pid")
    t1=$(now)
    awk -v l="$label" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%-28s %6.2f s CPU in %5.2f s: %5.1f %% of one core\n", l, c1 - c0, t1 - t0, 100 * (c1 - c0) / (t1 - t0) }'
}

echo "kvr in a window${geometry:+ of $geometry} (display $DISPLAY)"
span "title menu waiting" 3 12
span "race, throttle held" 23.5 36
wait "$launcher" || { echo "kvr failed:"; cat "$dir/out.txt"; exit 1; }
if [ -f "$dir/time.txt" ]; then
    awk '{ printf "%-28s %6.2f s CPU in %5.2f s (user %.2f, system %.2f)\n", "whole run", $1 + $2, $3, $1, $2 }' "$dir/time.txt"
fi
