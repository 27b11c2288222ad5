// Measurements of the window backend, run by hand:
//   kvr_tests --gtest_filter='WindowMeasure.*' --gtest_also_run_disabled_tests
// KVR_MEASURE_SECONDS sets the length of each (default 60 s).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/backend.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "support/e2e.h"
#include "support/window.h"

namespace kh = kvr::host;
using kvr::test::TempDir;
using kvr::test::WindowRun;

namespace {

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6 +
           static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
}

double measure_seconds() {
    const char* s = std::getenv("KVR_MEASURE_SECONDS");
    return s ? std::atof(s) : 60.0;
}

// CPU seconds a process has used so far (all its threads).
double proc_cpu_seconds(pid_t pid) {
    std::string stat = kvr::test::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs kvr in a window with a script; measures its CPU over `seconds`
// from `settle` seconds after the start.
void measure_run(const char* what, const std::vector<std::string>& args, const TempDir& dir, double settle,
                 double seconds) {
    NEED_X(x);
    WindowRun run(x, dir.path(), args);
    ASSERT_FALSE(run.wait_for_window().empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    double cpu0 = proc_cpu_seconds(run.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = proc_cpu_seconds(run.pid()) - cpu0;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %.2f s CPU over %.1f s: %.2f %% of one core\n", what, cpu, elapsed,
                100.0 * cpu / elapsed);
    ASSERT_TRUE(run.running()) << "the run ended before the measurement did";
}

}  // namespace

// The whole kvr process at the title menu, waiting for a key: from the
// start (what /usr/bin/time would say) and once it has settled.
TEST(WindowMeasure, DISABLED_TitleMenuCpu) {
    NEED_X(x);
    double seconds = measure_seconds();
    {
        TempDir dir;
        kvr::test::write_file(dir.file("script.txt"),
                              "wait " + std::to_string(static_cast<int>(seconds * 100)) + "\n");
        WindowRun run(x, dir.path(), {"--script=script.txt"});
        ASSERT_EQ(run.wait_exit(seconds + 30), 0);
        std::printf("title menu, whole run: %.2f s CPU over %.0f s: %.2f %% of one core\n", run.cpu_seconds(),
                    seconds, 100.0 * run.cpu_seconds() / seconds);
    }
    TempDir dir;
    measure_run("title menu, settled", {}, dir, 3, seconds);
}

// A race on the sample course at the default pace, full throttle, from
// the green light on. Needs the sample courses beside the built program.
TEST(WindowMeasure, DISABLED_RaceCpu) {
    TempDir dir;
    std::filesystem::path samples = std::filesystem::path(KVR_BINARY).parent_path() / "samples";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(samples, ec))
        std::filesystem::copy(entry.path(), dir.path() / entry.path().filename(), ec);
    if (!std::filesystem::exists(dir.path() / "BAYSIDE.kvr"))
        GTEST_SKIP() << "no sample course in " << samples;
    double seconds = measure_seconds();
    // Title: Race; selection: Course, the first course, Race Start.
    kvr::test::write_file(dir.file("script.txt"),
                          "wait 150\ntap RETURN\nwait 150\ntap DOWN\ntap RETURN\nwait 150\ntap RETURN\n"
                          "wait 150\ntap DOWN\ntap RETURN\nwait 400\ndown X\nwait " +
                              std::to_string(static_cast<int>(seconds * 100) + 3000) + "\n");
    measure_run("race", {"--script=script.txt"}, dir, 12, seconds);
}

// A race-like load in this process: a page drawn and flipped every
// pace_ticks + 1 Ticks (the default 5), the engine note changing each frame.
// With KVR_MEASURE_EVERY_RETRACE=1 it flips at every retrace instead (the
// editor's pace).
TEST(WindowMeasure, DISABLED_BusyScreenCpuAndTicks) {
    NEED_X(x);
    std::string error;
    ASSERT_TRUE(install_window_backend(x, error)) << error;
    bool every_retrace = std::getenv("KVR_MEASURE_EVERY_RETRACE") != nullptr;
    kvr::graphics_start();
    kvr::enter_race_mode();
    kvr::install_timer();
    kvr::beeper_on();
    double seconds = measure_seconds();
    double cpu0 = process_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    uint64_t tick_base = 0;
    kvr::countdown_ticks.store(0);
    int page = 0, frames = 0;
    for (;;) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (elapsed >= seconds) break;
        page ^= 1;
        kvr::set_draw_page(page);
        uint8_t* pixels = kvr::draw_page_pixels();
        for (int y = 0; y < 200; ++y) std::memset(pixels + y * 640, (y + frames) & 15, 640);
        kvr::set_display_page(page);
        kvr::set_beep_divisor(static_cast<uint16_t>(29000 + (frames % 100) * 100));
        if (every_retrace) {
            kvr::wait_vsync();
        } else {
            for (uint16_t n = kvr::frame_ticks.load(); n <= 5; n = kvr::frame_ticks.load())
                kvr::wait_for_ticks(static_cast<uint16_t>(6 - n));
            kvr::frame_ticks.store(0);
        }
        uint16_t t = kvr::countdown_ticks.exchange(0);
        tick_base += t;
        ++frames;
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    tick_base += kvr::countdown_ticks.load();
    double cpu = process_cpu_seconds() - cpu0;
    kvr::beeper_off();
    kvr::remove_timer();
    kvr::enter_menu_mode();
    kh::remove_backend();
    std::printf("%s: %d frames in %.1f s (%.1f per second); CPU %.3f s: %.2f %% of one core\n",
                every_retrace ? "flip every retrace" : "race pace", frames, elapsed, frames / elapsed, cpu,
                100.0 * cpu / elapsed);
    const double off = 100.0 * (static_cast<double>(tick_base) - elapsed * 100) / (elapsed * 100);
    std::printf("Ticks: %llu in %.3f s, expected %.0f: %+.3f %% (within 0.5 %%: %s)\n",
                static_cast<unsigned long long>(tick_base), elapsed, elapsed * 100, off,
                std::abs(off) <= 0.5 ? "met" : "MISSED");
    EXPECT_LE(std::abs(off), 0.5);
}
