#!/bin/sh
# CPU, wakeups and memory of kvr in a real window, thread by thread, beside
# the same figures of a reference build (by default the last version before
# the window backend learnt to wake only when something is due), each with
# its target. Runs under Xvfb (xvfb-run) when there is no display.
#
# The game is driven by a script in real time: 12 s on the title menu, then
# Race, the first sample course, Race Start, the countdown, 14 s of riding
# with the throttle held, ESC, and 10 s on the title again; the end of the
# script closes the window. Sound goes to SDL's dummy audio driver, which
# runs an audio thread as a real device does.
#
# Key to picture comes from bench/latency/key_latency.cpp (the race's frame
# loop in a window, gear keys sent through XTEST at random moments, the
# window's pixels watched), built against both versions.
#
# Wakeups are the voluntary and involuntary context switches of each thread
# (/proc/PID/task/TID/status) over a span; CPU is each thread's run time in
# nanoseconds (/proc/PID/task/TID/schedstat). The game's own threads are all
# but SDL's audio threads. Start-up is the CPU of a run that quits at its
# first wait, after its first picture.
#
#   sh scripts/measure_cpu.sh                 builds build/ and build-reference/
#   KVR_BUILD=build-quality sh scripts/measure_cpu.sh
#   KVR_REFERENCE=none sh scripts/measure_cpu.sh   this build only
#   KVR_REFERENCE=<commit> sh scripts/measure_cpu.sh
#   KVR_SMOOTH=0 sh scripts/measure_cpu.sh     without the runs with smooth motion
#
# This build also runs a second time with smooth motion (--smooth, 60
# pictures a second under Xvfb, which has no vsync), and a third time with
# smooth motion and the 3D view at the window's resolution in a 2560 x 1600
# window (--smooth --render=native --scale=4), in the same run. The third
# run's key to picture is not measured: the latency program watches the
# window at scale 2.
set -e
cd "$(dirname "$0")/.."
if [ -z "$DISPLAY" ] && [ -z "$KVR_MEASURE_UNDER_XVFB" ]; then
    sh scripts/setup.sh test bench
    KVR_MEASURE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 2560x1600x24 -noreset" sh "$0" "$@"
fi

build=${KVR_BUILD:-build}
reference=${KVR_REFERENCE:-c5f19d5}
JOBS=6

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$JOBS" kvr kvr_samples kvr_key_latency >/dev/null
if [ "$reference" != none ]; then
    # The reference's sources with this version's latency measurement,
    # which builds against any version.
    ref_build=build-reference
    if [ ! -f "$ref_build/commit" ] || [ "$(cat "$ref_build/commit")" != "$reference" ]; then
        rm -rf "$ref_build"
        mkdir -p "$ref_build/src"
        git archive "$reference" | tar -x -C "$ref_build/src"
        echo "$reference" >"$ref_build/commit"
    fi
    mkdir -p "$ref_build/src/bench/latency" "$ref_build/src/cmake"
    cp bench/latency/key_latency.cpp "$ref_build/src/bench/latency/"
    cp cmake/measure.cmake "$ref_build/src/cmake/"
    grep -q 'cmake/measure.cmake' "$ref_build/src/CMakeLists.txt" ||
        echo 'include(cmake/measure.cmake)' >>"$ref_build/src/CMakeLists.txt"
    cmake -S "$ref_build/src" -B "$ref_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKVR_BUILD_TESTS=OFF >/dev/null
    ninja -C "$ref_build" -j "$JOBS" kvr kvr_samples kvr_key_latency >/dev/null
fi
latency_seconds=${KVR_LATENCY_SECONDS:-30}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

# Times in Ticks (10 ms): Race Start is pressed at 14.40 s, the countdown
# runs to the green light about 7.65 s later, the throttle goes down at
# 22.46 s and up at 36.46 s; ESC leaves the race, and the title waits again
# from about 37 s to the end at 51 s.
cat >"$work/script.txt" <<'SCRIPT'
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
wait 1400
SCRIPT
# The spans measured, from the start: label, from, to (seconds).
SPANS="title 3 12
countdown 16 21.5
race 24 36
title-again 41 47.5"

now() { date +%s.%N; }
# Sleeps until `start` + $1 seconds.
sleep_until() {
    wait_s=$(awk -v s="$start" -v t="$1" -v n="$(now)" 'BEGIN { d = s + t - n; print (d > 0 ? d : 0) }')
    sleep "$wait_s"
}
# One line per thread of process $1: tid, name, context switches, run ns.
# (A thread that ends meanwhile is left out.)
threads_of() {
    for t in /proc/"$1"/task/*; do
        tid=${t##*/}
        line=$({ tr ' ' '_' <"$t/comm" && awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t/status" &&
            awk '{ print $1 }' "$t/schedstat"; } 2>/dev/null | tr '\n' ' ') || continue
        set -- $line
        if [ $# -eq 3 ]; then echo "$tid $1 $2 $3"; fi
    done
}
rss_of() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# Runs one build ($1: label, $2: kvr, $3: more options of kvr and of the
# latency measurement, $4: "no-latency" to leave key to picture out) and
# writes its figures to $work/$1.figures as "key value" lines.
run_build() {
    label=$1 kvr=$2 extra=$3 latency=${4:-} out="$work/$1.figures"
    dir="$work/$label"
    mkdir -p "$dir"
    cp "$(dirname "$kvr")"/samples/* "$dir"/
    cp "$work/script.txt" "$dir/"
    : >"$out"
    # Start-up: a run that quits at its first wait, after its first picture.
    echo quit >"$dir/quit.txt"
    for i in 1 2 3 4 5; do
        (cd "$dir" && /usr/bin/time -f "%U %S" -o "$dir/startup.txt" "$kvr" --script=quit.txt >/dev/null 2>&1) || true
        awk -v i="$i" '{ printf "startup_ms_%s %.0f\n", i, 1000 * ($1 + $2) }' "$dir/startup.txt" >>"$out"
    done

    cd "$dir"
    start=$(now)
    "$kvr" $extra --script=script.txt >"$dir/out.txt" 2>&1 &
    pid=$!
    cd - >/dev/null
    sleep 0.5
    [ -d "/proc/$pid" ] || { echo "kvr ($label) did not start:"; cat "$dir/out.txt"; exit 1; }
    echo "$SPANS" | while read -r span from to; do
        sleep_until "$from"
        threads_of "$pid" >"$dir/$span.0"
        t0=$(now)
        [ "$span" = title ] && echo "rss_mib $(rss_of "$pid")" >>"$out" &&
            echo "threads $(ls /proc/"$pid"/task | wc -l)" >>"$out"
        sleep_until "$to"
        threads_of "$pid" >"$dir/$span.1"
        t1=$(now)
        # Per thread: wakeups per second and CPU in % of one core.
        awk -v span="$span" -v s="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" '
            FNR == NR { sw[$1] = $3; ns[$1] = $4; next }
            ($1 in sw) {
                w = ($3 - sw[$1]) / s; c = ($4 - ns[$1]) / s / 1e7
                audio = $2 ~ /^SDLAudio/
                printf "thread_%s %s %.1f %.3f\n", span, $2, w, c
                if (audio) { aw += w; ac += c } else { gw += w; gc += c }
            }
            END {
                printf "own_wakeups_%s %.1f\nown_cpu_%s %.3f\n", span, gw, span, gc
                printf "audio_wakeups_%s %.1f\naudio_cpu_%s %.3f\n", span, aw, span, ac
                printf "cpu_%s %.3f\n", span, gc + ac
            }' "$dir/$span.0" "$dir/$span.1" >>"$out"
    done
    wait "$pid" || { echo "kvr ($label) failed:"; cat "$dir/out.txt"; exit 1; }

    # Key to picture: the race's frame loop in a window, gear keys sent at
    # random moments, the window's pixels watched.
    [ "$latency" = no-latency ] && return
    "$(dirname "$kvr")/kvr_key_latency" $extra "$latency_seconds" 2>"$dir/latency.err" |
        awk '{ for (i = 1; i < NF; i += 2) print $i, $(i + 1) }' >>"$out" ||
        { echo "key latency ($label) failed:"; cat "$dir/latency.err"; }
}

echo "kvr in a window of 1280x800 (display $DISPLAY), $(nproc)-core machine, load $(cut -d' ' -f1-3 /proc/loadavg)"
run_build new "$(cd "$build" && pwd)/kvr"
[ "$reference" != none ] && run_build reference "$(cd "$ref_build" && pwd)/kvr"
[ -f "$work/reference.figures" ] || : >"$work/reference.figures"
[ "${KVR_SMOOTH:-1}" != 0 ] && run_build smooth "$(cd "$build" && pwd)/kvr" --smooth
[ -f "$work/smooth.figures" ] || : >"$work/smooth.figures"
[ "${KVR_SMOOTH:-1}" != 0 ] &&
    run_build native "$(cd "$build" && pwd)/kvr" "--smooth --render=native --scale=4" no-latency
[ -f "$work/native.figures" ] || : >"$work/native.figures"

# The figures beside their targets and the reference build's ("today").
awk -v have_ref="$([ "$reference" != none ] && echo 1)" '
    FILENAME ~ /smooth.figures$/ { sm[$1] = $2; have_smooth = 1; next }
    FILENAME ~ /native.figures$/ { nv[$1] = $2; have_native = 1; next }
    FILENAME ~ /reference.figures$/ { ref[$1] = $2; if ($1 ~ /^thread_/) ref_threads[++nr] = $0; next }
    { v[$1] = $2; if ($1 ~ /^thread_/) threads[++nt] = $0 }
    function median5(prefix, a, i, j, n, t) {
        n = 0
        for (i = 1; i <= 5; ++i) if ((prefix i) in a) x[++n] = a[prefix i]
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (x[j] < x[i]) { t = x[i]; x[i] = x[j]; x[j] = t }
        return n ? sprintf("%.0f (%.0f-%.0f)", x[int((n + 1) / 2)], x[1], x[n]) : "-"
    }
    function row(what, value, target, today, met) {
        printf "  %-46s %14s   %-18s %-16s %s\n", what, value, target, today, met ? "met" : "MISSED"
        missed += met ? 0 : 1
    }
    END {
        printf "\n  %-46s %14s   %-18s %-16s\n", "", "this build", "target", "reference"
        row("wakeups/s of the game'"'"'s threads, title", v["own_wakeups_title"], "at most 5", ref["own_wakeups_title"], v["own_wakeups_title"] <= 5)
        row("wakeups/s of the game'"'"'s threads, countdown", v["own_wakeups_countdown"], "at most 10", ref["own_wakeups_countdown"], v["own_wakeups_countdown"] <= 10)
        row("wakeups/s of the game'"'"'s threads, race", v["own_wakeups_race"], "at most 40", ref["own_wakeups_race"], v["own_wakeups_race"] <= 40)
        row("wakeups/s of SDL audio, silent title", v["audio_wakeups_title"], "at most 1", ref["audio_wakeups_title"], v["audio_wakeups_title"] <= 1)
        row("wakeups/s of SDL audio, title after a race", v["audio_wakeups_title-again"], "at most 1", ref["audio_wakeups_title-again"], v["audio_wakeups_title-again"] <= 1)
        if (have_ref) {
            half = ref["cpu_race"] / 2
            row("CPU % of one core, race (all threads)", v["cpu_race"], sprintf("at most %.3f", half), ref["cpu_race"], v["cpu_race"] <= half)
        } else {
            row("CPU % of one core, race (all threads)", v["cpu_race"], "half the reference", "-", 1)
        }
        row("key to picture, ms (mean)", v["key_to_picture_mean"], "", ref["key_to_picture_mean"], 1)
        row("  of that the game'"'"'s own wait for its frame", v["sampling_wait_mean"], "", ref["sampling_wait_mean"], 1)
        row("  from the frame'"'"'s sampling to the picture", v["sampling_to_picture_mean"], "at most 2", ref["sampling_to_picture_mean"], v["sampling_to_picture_mean"] <= 2)
        row("  the same, median / max", v["sampling_to_picture_median"] " / " v["sampling_to_picture_max"], "", ref["sampling_to_picture_median"] " / " ref["sampling_to_picture_max"], 1)
        row("RSS at the title, MiB", v["rss_mib"], "at most 30", ref["rss_mib"], v["rss_mib"] <= 30)
        row("threads at the title", v["threads"], "", ref["threads"], 1)
        st = median5("startup_ms_", v); split(st, m, " ")
        row("start-up to first picture, ms CPU (median)", st, "at most 120", median5("startup_ms_", ref), m[1] <= 120)
        if (have_smooth) {
            printf "\n  with smooth motion at 60 pictures a second (--smooth), this build:\n"
            row("CPU % of one core, race (all threads)", sm["cpu_race"], "at most 10", v["cpu_race"] " (without)", sm["cpu_race"] <= 10)
            row("wakeups/s of the game'"'"'s threads, race", sm["own_wakeups_race"], "", v["own_wakeups_race"] " (without)", 1)
            row("key to picture, ms (mean)", sm["key_to_picture_mean"], "", v["key_to_picture_mean"] " (without)", 1)
            row("  from the frame'"'"'s sampling to the picture", sm["sampling_to_picture_mean"], "", v["sampling_to_picture_mean"] " (without)", 1)
        }
        if (have_native) {
            printf "\n  with smooth motion at 60 a second and the native 3D view, 2560 x 1600 (--smooth --render=native --scale=4):\n"
            row("CPU % of one core, race (all threads)", nv["cpu_race"], "at most 10", v["cpu_race"] " (neither)", nv["cpu_race"] <= 10)
            row("CPU % of one core, countdown", nv["cpu_countdown"], "", v["cpu_countdown"] " (neither)", 1)
            row("wakeups/s of the game'"'"'s threads, race", nv["own_wakeups_race"], "", v["own_wakeups_race"] " (neither)", 1)
            row("RSS at the title, MiB", nv["rss_mib"], "", v["rss_mib"] " (neither)", 1)
        }
        printf "\n  CPU %% of one core: title %s, countdown %s, race %s (reference %s, %s, %s)\n",
            v["cpu_title"], v["cpu_countdown"], v["cpu_race"], ref["cpu_title"], ref["cpu_countdown"], ref["cpu_race"]
        printf "\n  threads of this build (span, name, wakeups/s, CPU %%):\n"
        for (i = 1; i <= nt; ++i) { split(threads[i], f, " "); sub(/^thread_/, "", f[1]); printf "    %-12s %-16s %8s %8s\n", f[1], f[2], f[3], f[4] }
        if (nr) printf "\n  threads of the reference (span, name, wakeups/s, CPU %%; threads below 0.5 wakeups/s left out):\n"
        for (i = 1; i <= nr; ++i) {
            split(ref_threads[i], f, " "); sub(/^thread_/, "", f[1])
            if (f[3] >= 0.5) printf "    %-12s %-16s %8s %8s\n", f[1], f[2], f[3], f[4]
        }
        print (missed ? "\nSome targets MISSED." : "\nAll targets met.")
    }' "$work/reference.figures" "$work/new.figures" "$work/smooth.figures" "$work/native.figures"
