// F12 while paused, on the screens a player pauses on: the shot is the
// picture the window shows, without the words over it, never black.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/wait.h"
#include "support/window.h"

namespace fs = std::filesystem;
using kvr::test::grab_window;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::TempDir;
using kvr::test::wait_until;
using kvr::test::WindowRun;
using namespace std::chrono_literals;

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Window pixels (at twice the size) that differ from the shot, outside the
// words over the picture: "PAUSE" in the middle, a shot's name at the
// bottom left.
int differing(const Image& window, const Image& shot) {
    int n = 0;
    for (int y = 0; y < 800; ++y) {
        if (y >= 300 && y < 500) continue;
        if (y >= 700) continue;
        for (int x = 0; x < 1280; ++x) n += window.at(x, y) != shot.at(x / 2, y / 2);
    }
    return n;
}

bool black(const Image& shot) {
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) != 0) return false;
    return true;
}

TEST(WindowPause, ShotsWhilePausedShowThePausedPicture) {
    NEED_X(x);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir.path() / e.path().filename());
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image title;
    ASSERT_TRUE(kvr::test::headless_title(title));
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    int shots = 0;
    // Pauses, shoots, compares, goes on.
    auto shoot = [&](const char* when) {
        SCOPED_TRACE(when);
        run.key("F3");
        pause_ms(300);
        Image shown;
        ASSERT_TRUE(grab_window(x.display(), std::stoul(window), shown));
        run.key("F12");
        ++shots;
        char name[32];
        std::snprintf(name, sizeof name, "kvr-%04d.png", shots);
        Image shot;
        ASSERT_TRUE(wait_until([&] { return load_png(dir.file(name), shot); }));
        EXPECT_FALSE(black(shot)) << name;
        EXPECT_EQ(differing(shown, shot), 0) << name;
        run.key("F3");
        pause_ms(100);
    };
    shoot("title");
    run.key("Return");  // Race: the selection screen's curtain opens
    pause_ms(2000);
    shoot("selection");
    for (const char* k : {"Down", "Return", "Return", "Down"}) {
        run.key(k);
        pause_ms(400);
    }
    run.key("Return");  // Race Start
    for (int i = 0; i < 8; ++i) {
        pause_ms(700);
        shoot("countdown and race");
    }
    kill(run.pid(), SIGTERM);
}

}  // namespace
