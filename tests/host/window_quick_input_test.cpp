// Presses of 1 ms, as a touchpad tap or a quick finger gives them, in the
// real program in a window driven by xdotool: each is seen once, in the
// menus, in the editor (its clicks and its save question) and in a race
// (a gear change).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/wait.h"
#include "support/window.h"

namespace fs = std::filesystem;
using kvr::test::read_file;
using kvr::test::TempDir;
using kvr::test::wait_until;
using kvr::test::WindowRun;
using namespace std::chrono_literals;

namespace {

// A key pressed and released 1 ms later.
std::string quick_key(const std::string& key) {
    return "xdotool keydown " + key + " sleep 0.001 keyup " + key;
}
// The same for a mouse button (1 left, 3 right).
std::string quick_click(int button) {
    const std::string b = std::to_string(button);
    return "xdotool mousedown " + b + " sleep 0.001 mouseup " + b;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The player's gear in each race frame of a trace (slot 0).
std::vector<int> player_gears(const std::string& trace) {
    std::istringstream in(trace);
    std::string line;
    std::getline(in, line);
    std::vector<int> gears;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(cell);
        if (f.size() == 16 && f[3] == "0") gears.push_back(std::stoi(f[12]));
    }
    return gears;
}

TEST(WindowQuickInput, OneMillisecondPressesInTheMenusAndTheEditor) {
    NEED_X(x);
    // The course that the same clicks save in a headless run.
    TempDir headless;
    const std::string drawn =
        "wait 150\ntap DOWN\ntap RETURN\nwait 200\n"
        "move -60 45\nwait 5\nclick left\nmove 120 0\nwait 5\nclick left\nmove -120 -90\nwait 5\n"
        "click left\nwait 5\nclick right\nwait 30\nmove -1000 -1000\nmove 30 40\nwait 5\nclick left\n"
        "wait 10\ntype quick\ntap RETURN\nwait 300\n";
    ASSERT_EQ(kvr::test::run_kvr(headless.path(), {"--max-ticks=20000"}, drawn).exit_code, 0);
    const std::string expected = read_file(headless.file("quick.kvr"));
    ASSERT_FALSE(expected.empty());

    TempDir dir;
    WindowRun run(x, dir.path(), {"--scale=1"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    kvr::test::Image title;
    ASSERT_TRUE(kvr::test::headless_title(title));
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    // "Edit" in the title menu.
    x.sh(quick_key("Down"));
    pause_ms(300);
    x.sh(quick_key("Return"));
    pause_ms(2500);
    // Three points, each a 1 ms click after the pointer has been shown at
    // its place, then a 1 ms right click closes the course.
    const std::pair<int, int> moves[] = {{-60, 45}, {120, 0}, {-120, -90}};
    for (auto [dx, dy] : moves) {
        x.sh("xdotool mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
        pause_ms(300);
        x.sh(quick_click(1));
        pause_ms(300);
    }
    x.sh(quick_click(3));
    pause_ms(800);
    // Yes with a 1 ms Y; the name typed with 1 ms presses.
    x.sh(quick_key("y"));
    pause_ms(500);
    for (const char* k : {"q", "u", "i", "c", "k"}) {
        x.sh(quick_key(k));
        pause_ms(100);
    }
    x.sh(quick_key("Return"));
    EXPECT_TRUE(wait_until([&] { return fs::exists(dir.path() / "quick.kvr"); }, 20s)) << run.err();
    pause_ms(300);
    EXPECT_EQ(read_file((dir.path() / "quick.kvr").string()), expected) << "three points, one each";
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    x.sh(quick_key("Escape"));
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

TEST(WindowQuickInput, OneMillisecondGearChangesInARace) {
    NEED_X(x);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir.path() / e.path().filename());
    WindowRun run(x, dir.path(), {"--scale=1", "--trace=trace.csv"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    kvr::test::Image title;
    ASSERT_TRUE(kvr::test::headless_title(title));
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    // Race, the first machine, the first course, Race Start: every step a
    // 1 ms press.
    for (const auto& [key, ms] : std::vector<std::pair<std::string, int>>{{"Return", 1800},
                                                                          {"Down", 300},
                                                                          {"Return", 400},
                                                                          {"Return", 400},
                                                                          {"Down", 300},
                                                                          {"Return", 0}}) {
        x.sh(quick_key(key));
        pause_ms(ms);
    }
    // Once the race runs: three 1 ms taps of cursor up, each a gear up.
    const std::string trace = (dir.path() / "trace.csv").string();
    ASSERT_TRUE(wait_until([&] { return player_gears(read_file(trace)).size() > 20; }, 30s)) << run.err();
    for (int i = 0; i < 3; ++i) {
        x.sh(quick_key("Up"));
        pause_ms(400);
    }
    x.sh("xdotool keydown Escape sleep 0.2 keyup Escape");
    pause_ms(3000);
    const std::vector<int> gears = player_gears(read_file(trace));
    ASSERT_FALSE(gears.empty());
    EXPECT_EQ(gears.front(), 0) << "the bike starts in first gear (0 in the trace)";
    std::vector<int> changes;
    for (size_t k = 1; k < gears.size(); ++k)
        if (gears[k] != gears[k - 1]) changes.push_back(gears[k]);
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 3}));
    kill(run.pid(), SIGTERM);
}

}  // namespace
