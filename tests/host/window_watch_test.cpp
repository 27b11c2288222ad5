// Watching a run in a window: the watch keys change the line the window
// shows at the top left (speed, frame, whose view), and an F12 shot taken
// meanwhile is the picture without that line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/compose.h"
#include "host/overlay.h"
#include "support/e2e.h"
#include "support/full_trace.h"
#include "support/wait.h"
#include "support/window.h"

namespace fs = std::filesystem;
using kvr::test::grab_window;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::TempDir;
using kvr::test::wait_until;
using kvr::test::WindowRun;

namespace {

constexpr uint32_t CLEAR = 0xFF000000;
constexpr int BAND = 40;  // picture rows the top-left line can reach
constexpr int MAX_FRAME = 6000;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The overlay of `text` at the top left, on rows 0..BAND of a picture.
const std::vector<uint32_t>& notice_layer(const std::string& text) {
    static std::vector<uint32_t> layer(
        static_cast<size_t>(kvr::host::SCREEN_WIDTH) * kvr::host::SCREEN_HEIGHT, CLEAR);
    std::fill(layer.begin(), layer.begin() + BAND * kvr::host::SCREEN_WIDTH, CLEAR);
    kvr::host::draw_overlay_text(layer.data(), text, 1, kvr::host::OverlayPlace::TopLeft);
    return layer;
}

// Pixels of the layer that `image` (at `scale` times the picture) does not
// show; every pixel the line draws must be there.
int missing(const Image& image, int scale, const std::vector<uint32_t>& layer) {
    int n = 0;
    for (int y = 0; y < BAND; ++y)
        for (int x = 0; x < kvr::host::SCREEN_WIDTH; ++x) {
            const uint32_t p = layer[static_cast<size_t>(y) * kvr::host::SCREEN_WIDTH + x];
            if (p != CLEAR && image.at(x * scale, y * scale) != p) ++n;
        }
    return n;
}

// The frame of the line "<state> <speed>  frame N  view: <view>" that the
// window shows, or -1.
int shown_frame(const Image& window, int scale, const std::string& state, const std::string& speed,
                const std::string& view) {
    for (int f = 0; f <= MAX_FRAME; ++f) {
        const std::string text = state + " " + speed + "  frame " + std::to_string(f) + "  view: " + view;
        if (missing(window, scale, notice_layer(text)) == 0) return f;
    }
    return -1;
}

TEST(WindowWatch, KeysChangeTheLineAndShotsLeaveItOut) {
    NEED_X(x);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir.path() / e.path().filename());
    WindowRun run(x, dir.path(), {"--watch=KART:B"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    const unsigned long id = std::stoul(window);
    Image shown;
    auto grab = [&] { return grab_window(x.display(), id, shown) && shown.width == 1280; };
    // The line waits for the countdown.
    auto showing = [&](const std::string& state, const std::string& speed, const std::string& view) {
        int frame = -1;
        const bool seen = wait_until(
            [&] {
                if (!grab()) return false;
                frame = shown_frame(shown, 2, state, speed, view);
                return frame >= 0;
            },
            std::chrono::seconds(20));
        return seen ? frame : -1;
    };
    const int playing = showing("watch", "1x", "the run");
    ASSERT_GE(playing, 0) << run.err();

    run.key("F5");
    const int paused = showing("paused", "1x", "the run");
    ASSERT_GE(paused, playing);
    // Paused, the frame stays.
    pause_ms(500);
    ASSERT_EQ(showing("paused", "1x", "the run"), paused);

    run.key("F9");
    EXPECT_EQ(showing("paused", "2x", "the run"), paused);
    run.key("F8");
    pause_ms(100);
    run.key("F8");
    EXPECT_EQ(showing("paused", "1/2x", "the run"), paused);
    run.key("F7");  // one frame forward
    EXPECT_EQ(showing("paused", "1/2x", "the run"), paused + 1);
    // The watched run is machine B's: slot 2 stands and is skipped.
    run.key("F10");
    EXPECT_EQ(showing("paused", "1/2x", "Rival A"), paused + 1);
    run.key("F10");
    EXPECT_EQ(showing("paused", "1/2x", "Rival C"), paused + 1);

    // The shot: the window's picture (outside the line and the shot's name
    // at the bottom), without the line.
    ASSERT_TRUE(grab());
    const Image before = shown;
    run.key("F12");
    Image shot;
    ASSERT_TRUE(wait_until([&] { return load_png(dir.file("kvr-0001.png"), shot); }));
    ASSERT_EQ(shot.width, kvr::host::SCREEN_WIDTH);
    const std::vector<uint32_t> line =
        notice_layer("paused 1/2x  frame " + std::to_string(paused + 1) + "  view: Rival C");
    int plate_rows = 0, differ = 0, glyphs = 0, glyphs_in_shot = 0;
    for (int y = 0; y < 350; ++y) {
        bool in_line = false;
        for (int x2 = 0; x2 < kvr::host::SCREEN_WIDTH; ++x2) {
            const uint32_t p = line[static_cast<size_t>(y) * kvr::host::SCREEN_WIDTH + x2];
            if (p != CLEAR) {
                in_line = true;
                if (p != 0) {
                    ++glyphs;
                    glyphs_in_shot += shot.at(x2, y) == p;
                }
                continue;
            }
            differ += before.at(x2 * 2, y * 2) != shot.at(x2, y);
        }
        plate_rows += in_line;
    }
    EXPECT_GT(plate_rows, 16);
    EXPECT_EQ(differ, 0);
    // The line's white letters are the window's, not the shot's.
    EXPECT_EQ(missing(before, 2, line), 0);
    EXPECT_LT(glyphs_in_shot * 4, glyphs) << glyphs_in_shot << " of " << glyphs;
    kill(run.pid(), SIGTERM);
}

// The script's shot in the middle of the watch, while the window shows
// the line.
TEST(WindowWatch, ScriptShotsLeaveTheLineOut) {
    NEED_X(x);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir.path() / e.path().filename());
    kvr::test::write_file(dir.file("s.txt"), "wait 900\nshot s.png\nwait 50\n");
    WindowRun run(x, dir.path(), {"--watch=KART:B", "--script=s.txt", "--trace=t.csv"});
    ASSERT_EQ(run.wait_exit(40), 0) << run.err();
    Image shot;
    ASSERT_TRUE(load_png(dir.file("s.png"), shot));
    ASSERT_EQ(shot.width, kvr::host::SCREEN_WIDTH);
    const kvr::test::TraceTable trace = kvr::test::read_trace_table(dir.file("t.csv"));
    ASSERT_TRUE(trace.count({1, 0}) == 1 && trace.at({1, 0}).tick < 900) << "the watch had begun";
    for (const char* state : {"watch", "paused"}) EXPECT_EQ(shown_frame(shot, 1, state, "1x", "the run"), -1);
}

}  // namespace
