// The native view in a window: a race driven by a script shows the race
// picture at the window's own pixels (edges finer than the scaled screen's
// pixels, every colour one of the palette's), and so does its countdown
// once the curtain is open; the title before it and the menus after it are
// the scaled screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/regression_session.h"
#include "support/wait.h"
#include "support/window.h"

namespace {

using kvr::test::Image;

// Blocks of 2 x 2 window pixels (one screen pixel at scale 2) whose pixels
// are not all alike: none where the screen is scaled.
int mixed_blocks(const Image& got) {
    int n = 0;
    for (int by = 0; by + 2 <= got.height; by += 2) {
        for (int bx = 0; bx + 2 <= got.width; bx += 2) {
            const uint32_t c = got.at(bx, by);
            bool mixed = false;
            for (int y = by; y < by + 2 && !mixed; ++y)
                for (int x = bx; x < bx + 2 && !mixed; ++x) mixed = got.at(x, y) != c;
            n += mixed;
        }
    }
    return n;
}

// Every channel a palette level (17 x L).
bool palette_colours_only(const Image& got) {
    for (uint8_t v : got.rgb)
        if (v % 17 != 0) return false;
    return true;
}

TEST(NativeWindow, ARaceShowsTheWorldAtTheWindowsPixelsAndTheMenusScaled) {
    NEED_X(x);
    kvr::test::TempDir dir;
    const kvr::test::Session s =
        kvr::test::prepare_session(kvr::test::REGRESSION_SESSIONS / "oval_race", dir.path());
    if (!s.ready) GTEST_SKIP() << "no sample courses in this build";
    kvr::test::write_file(dir.file("script.txt"), s.script);
    std::vector<std::string> args = kvr::test::split_words(s.args_line);
    args.push_back("--render=native");
    args.push_back("--script=script.txt");
    kvr::test::WindowRun run(x, dir.path(), args);
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    auto grab = [&] {
        Image got;
        EXPECT_TRUE(kvr::test::grab_window(x.display(), std::stoul(window), got));
        return got;
    };
    // Before the race: the title, scaled.
    Image got = grab();
    EXPECT_EQ(mixed_blocks(got), 0);
    // In the countdown and the race: the world's edges fall inside the
    // screen's pixels. The race is under way once the picture changes three
    // times within fifteen grabs (the start pictures stand still for a
    // second or more); a key during the countdown is dropped.
    Image race, before;
    std::vector<int> changes;  // the grabs that changed
    int grabs = 0;
    ASSERT_TRUE(kvr::test::wait_until(
        [&] {
            race = grab();
            if (mixed_blocks(race) > 300 && race.rgb != before.rgb) changes.push_back(grabs);
            before = race;
            ++grabs;
            return changes.size() >= 3 && changes[changes.size() - 3] >= grabs - 15;
        },
        std::chrono::seconds(60)))
        << run.err();
    EXPECT_TRUE(palette_colours_only(race));
    if (const char* keep = std::getenv("KVR_KEEP_SHOTS"))
        kvr::test::save_png(std::string(keep) + "/native-window.png", race);
    // The race left: the menus are the scaled screen again.
    run.key("Escape");
    EXPECT_TRUE(kvr::test::wait_until([&] { return mixed_blocks(grab()) == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(run.running()) << run.err();
}

}  // namespace
