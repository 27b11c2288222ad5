// Key to picture in a race, in a window on the display of $DISPLAY (Xvfb
// under scripts/measure_cpu.sh): the race's own frame loop (the frame's
// Ticks waited out, the controls read, the gear latch, the bike moved, the
// whole race picture drawn and flipped) runs in this process; another
// thread presses the gear keys at random moments, and a third watches the
// window's pixels from its own X connection. For each shift it takes the
// moment the key was sent, the frame's sampling of the controls, and the
// moment the window shows the gear box moved. The sampling is the
// original's (once per frame); the time from the sampling to the picture
// is what the window adds.
//
// The keys go through the X server's XTEST extension, as xdotool sends
// them, from one connection kept open; with --xdotool each key runs
// xdotool, whose new connection every time holds the X server up for some
// milliseconds now and then, pictures included.
//
//   kvr_key_latency [--xdotool] [--smooth] [seconds]   prints one line of figures
//
// --smooth shows the race with smooth motion at 60 pictures a second (in
// versions that have it), as `smooth = true` does.
//
// It uses only what every version of the program has, so that
// scripts/measure_cpu.sh can build it against a reference version too.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/dynamics.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "host/backend.h"
#include "host/machine.h"
#include "host/sdl/window.h"
// Versions before the window took its values as a WindowConfig opened it
// with the host options.
#if __has_include("host/host_options.h")
#include "host/host_options.h"
#define KVR_WINDOW_FROM_HOST_OPTIONS 1
#endif
#include "platform/timer.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "screens/control_input.h"
#include "screens/picture.h"
#include "screens/race_run.h"
#include "support/race_course.h"
#if __has_include("scene/tween.h")
#include "scene/tween.h"
#define KVR_HAS_SMOOTH_MOTION 1
#endif

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

uint64_t monotonic() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(t.tv_nsec);
}

std::string sh(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double d : v) s += d;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bool use_xdotool = false;
    bool smooth = false;
    double seconds = 30.0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--xdotool")
            use_xdotool = true;
        else if (std::string(argv[i]) == "--smooth")
            smooth = true;
        else
            seconds = std::atof(argv[i]);
    }
    namespace kh = kvr::host;
#ifdef KVR_HAS_SMOOTH_MOTION
    kh::edit_machine_setup().smooth = smooth;
    kh::edit_machine_setup().smooth_rate = 60;
#else
    if (smooth) {
        std::fprintf(stderr, "kvr_key_latency: this version has no smooth motion\n");
        return 1;
    }
#endif
    std::string error;
#ifdef KVR_WINDOW_FROM_HOST_OPTIONS
    kh::HostOptions options;
    // Later versions also give the exit status a failure should end with;
    // this program builds against either.
    auto backend = [&](const auto& opts) {
        if constexpr (requires(int& status) { kh::make_window_backend(opts, kh::Script{}, error, status); }) {
            int status = 0;
            return kh::make_window_backend(opts, kh::Script{}, error, status);
        } else {
            return kh::make_window_backend(opts, kh::Script{}, error);
        }
    }(options);
#else
    std::unique_ptr<kh::Backend> backend;
    if (auto made = kh::make_window_backend(kh::WindowConfig{}, kh::Script{}))
        backend = std::move(*made);
    else
        error = made.error().message;
#endif
    if (!backend) {
        std::fprintf(stderr, "kvr_key_latency: %s\n", error.c_str());
        return 1;
    }
    kh::install_backend(std::move(backend));
    std::string window = sh("xdotool search --onlyvisible --name '^KV-R$'");
    if (window.empty()) {
        std::fprintf(stderr, "kvr_key_latency: the window was not found\n");
        return 1;
    }
    window = window.substr(0, window.find('\n'));
    sh("xdotool windowmove --sync " + window + " 0 0 windowfocus --sync " + window);

    kvr::test::build_loop_course(kvr::test::rounded_rectangle(6000, 12000, 3000, 1500, 6), 0);
    kvr::setup_race();
    kvr::build_course_map(kvr::RACE_MAP_SCALE_X, kvr::RACE_MAP_SCALE_Z);
    kvr::graphics_start();
    kvr::enter_race_mode();
    kvr::install_timer();

    std::atomic<bool> done{false};
    // The gear box's pixel for gears 0 and 1 in the window at scale 2:
    // x 366 of the race screen, rows 196 and 190, each on four window rows.
    const int px = 366 * 2 + 1, py0 = 196 * 4 + 1, py1 = 190 * 4 + 1;
    struct Change {
        uint64_t at;
        int gear;
    };
    std::vector<Change> seen;  // the window showing a gear, from when
    std::thread watcher([&] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11) return;
        auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
        auto get_image = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned,
                                                      unsigned long, int)>(dlsym(x11, "XGetImage"));
        Display* d = open_display(nullptr);
        if (!d) return;
        const unsigned long xid = std::stoul(window);
        int last = -1;
        while (!done.load()) {
            XImage* img =
                get_image(d, xid, px, py1, 1, static_cast<unsigned>(py0 - py1 + 1), AllPlanes, ZPixmap);
            const uint64_t t = monotonic();
            if (!img) continue;
            const bool red0 = (XGetPixel(img, 0, py0 - py1) & 0xFFFFFF) == 0xFF0000;
            const bool red1 = (XGetPixel(img, 0, 0) & 0xFFFFFF) == 0xFF0000;
            XDestroyImage(img);
            const int gear = red0 ? 0 : red1 ? 1 : -1;
            if (gear >= 0 && gear != last) seen.push_back({t, gear});
            if (gear >= 0) last = gear;
            // A short rest between looks, so that the X server is not kept
            // from the game's pictures.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        close_display(d);
        dlclose(x11);
    });
    std::vector<uint64_t> presses;  // the moments the keys were sent
    std::thread presser([&] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        auto open_display =
            x11 ? reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay")) : nullptr;
        auto close_display = x11 ? reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay")) : nullptr;
        auto flush = x11 ? reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush")) : nullptr;
        auto keycode =
            x11 ? reinterpret_cast<KeyCode (*)(Display*, KeySym)>(dlsym(x11, "XKeysymToKeycode")) : nullptr;
        auto fake_key = xtst ? reinterpret_cast<int (*)(Display*, unsigned, int, unsigned long)>(
                                   dlsym(xtst, "XTestFakeKeyEvent"))
                             : nullptr;
        Display* d = open_display && !use_xdotool ? open_display(nullptr) : nullptr;
        if (!use_xdotool && (!d || !flush || !keycode || !fake_key)) {
            std::fprintf(stderr, "kvr_key_latency: no XTEST; use --xdotool\n");
            done = true;
        }
        auto send = [&](bool up, bool press) {
            if (use_xdotool) {
                sh(std::string("xdotool ") + (press ? "keydown " : "keyup ") + (up ? "Up" : "Down"));
                return;
            }
            fake_key(d, keycode(d, up ? XK_Up : XK_Down), press ? 1 : 0, CurrentTime);
            flush(d);
        };
        std::mt19937 rng(56);
        bool up = true;
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(150'000 + rng() % 150'000));
            if (done.load()) break;
            presses.push_back(monotonic());
            send(up, true);
            std::this_thread::sleep_for(std::chrono::microseconds(90'000 + rng() % 60'000));
            send(up, false);
            up = !up;
        }
        if (d) close_display(d);
        if (xtst) dlclose(xtst);
        if (x11) dlclose(x11);
    });

    struct Shift {
        uint64_t sampled;
        int gear;
    };
    std::vector<Shift> shifts;
    const uint64_t end = monotonic() + static_cast<uint64_t>(seconds * 1e9);
    kvr::frame_ticks = 0;
#ifdef KVR_HAS_SMOOTH_MOTION
    kvr::TweenFrames tweens;
#endif
    while (monotonic() < end) {
#ifdef KVR_HAS_SMOOTH_MOTION
        tweens.frame_begins();
#endif
        kvr::begin_picture();
        kvr::draw_race_frame();
        kvr::show_picture();
        kvr::pace_frame();
        kvr::current_slot = 0;
        kvr::flush_keys();
        const uint64_t sampled = monotonic();
        const int16_t gear = kvr::bikes[0].gear;
        kvr::control_word = kvr::filter_player_controls(kvr::read_controls());
        kvr::update_bike();
        if (kvr::bikes[0].gear != gear) shifts.push_back({sampled, kvr::bikes[0].gear});
    }
    done = true;
    presser.join();
    watcher.join();
    kvr::remove_timer();
    kvr::enter_menu_mode();
    kh::remove_backend();

    // Each shift: the press before its sampling, and the first picture
    // after the sampling that shows its gear.
    std::vector<double> key_to_picture, sampling_wait, sampling_to_picture;
    for (const Shift& s : shifts) {
        uint64_t press = 0, shown = 0;
        for (uint64_t p : presses)
            if (p <= s.sampled) press = p;
        for (const Change& c : seen) {
            if (c.at >= s.sampled && c.gear == s.gear) {
                shown = c.at;
                break;
            }
        }
        if (press == 0 || shown == 0) continue;
        key_to_picture.push_back(static_cast<double>(shown - press) / 1e6);
        sampling_wait.push_back(static_cast<double>(s.sampled - press) / 1e6);
        sampling_to_picture.push_back(static_cast<double>(shown - s.sampled) / 1e6);
    }
    if (sampling_to_picture.size() < 10) {
        std::fprintf(stderr, "kvr_key_latency: too few shifts seen (%zu shifts, %zu changes in the window)\n",
                     shifts.size(), seen.size());
        return 1;
    }
    std::printf(
        "shifts %zu key_to_picture_mean %.2f key_to_picture_median %.2f key_to_picture_max %.2f "
        "sampling_wait_mean %.2f sampling_to_picture_mean %.2f sampling_to_picture_median %.2f "
        "sampling_to_picture_max %.2f\n",
        sampling_to_picture.size(), mean(key_to_picture), median(key_to_picture),
        *std::max_element(key_to_picture.begin(), key_to_picture.end()), mean(sampling_wait),
        mean(sampling_to_picture), median(sampling_to_picture),
        *std::max_element(sampling_to_picture.begin(), sampling_to_picture.end()));
    return 0;
}
