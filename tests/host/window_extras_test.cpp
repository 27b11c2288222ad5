// The program in a window: pause, the overlays over the picture, fullscreen
// without a window manager, absolute pointers, the window's size kept for
// the next start and the original monitor's 4:3 shape.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/sdl/screen.h"
#include "support/e2e.h"
#include "support/wait.h"
#include "support/window.h"

namespace kh = kvr::host;
using kvr::test::close_window;
using kvr::test::find_window;
using kvr::test::grab_window;
using kvr::test::headless_title;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::shows_laid_out;
using kvr::test::TempDir;
using kvr::test::wait_until;
using kvr::test::wait_until_shown;
using kvr::test::WindowRun;
using namespace std::chrono_literals;

TEST(WindowExtras, FullscreenWithoutAWindowManagerIsLaidOutForTheRealSize) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();  // on the title menu
    for (int toggle = 0; toggle < 2; ++toggle) {
        SCOPED_TRACE(toggle == 0 ? "fullscreen" : "back");
        // The window itself keeps its size here, so a shot after the switch
        // shows that the program has had it; then its name goes again.
        run.key("F11 F12");
        const std::string shot = dir.file(toggle == 0 ? "kvr-0001.png" : "kvr-0002.png");
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(shot); })) << run.err();
        Image got;
        wait_until(
            [&] { return grab_window(x.display(), std::stoul(window), got) && shows_laid_out(got, title); });
        EXPECT_TRUE(shows_laid_out(got, title)) << got.width << "x" << got.height;
    }
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

namespace {

// The top left of the white pixels inside the editor's drawing window:
// the game's pointer (the course area is green, its frame is left out).
std::pair<int, int> pointer_place(const Image& shot) {
    int x0 = 9999, y0 = 9999;
    for (int y = 4; y < 396; ++y)
        for (int x = 124; x < 516; ++x)
            if (shot.at(x, y) == 0xFFFFFF) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
            }
    return {x0, y0};
}

}  // namespace

TEST(WindowExtras, AbsolutePointerMotionMovesTheEditorsPointer) {
    NEED_X(x);
    TempDir dir;
    // Title, Edit; a shot before and after the pointer is placed from outside.
    kvr::test::write_file(
        dir.file("script.txt"),
        "wait 150\ntap DOWN\ntap RETURN\nwait 250\nshot before.png\nwait 400\nshot after.png\n"
        "wait 50\n");
    WindowRun run(x, dir.path(), {"--script=script.txt"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image before, after;
    wait_until([&] { return load_png(dir.file("before.png"), before); }, 20s, 50ms);
    ASSERT_EQ(before.width, 640) << run.err();
    // Warped, as a tablet or a VNC pointer does: 200 window pixels are 100
    // screen pixels at twice the size. Each place is asked of the X server,
    // so the moves count the same however close together they come.
    x.sh("xdotool mousemove --window " + window + " 640 400");
    x.sh("xdotool mousemove --window " + window + " 840 600");
    EXPECT_EQ(run.wait_exit(20), 0) << run.err();
    ASSERT_TRUE(load_png(dir.file("after.png"), after));
    const auto [bx, by] = pointer_place(before);
    const auto [ax, ay] = pointer_place(after);
    ASSERT_LT(bx, 9999) << "no pointer before";
    EXPECT_EQ(ax - bx, 100);
    EXPECT_EQ(ay - by, 100);
}

TEST(WindowExtras, PauseAndTheShotsNameShowOverThePictureInTheWindowOnly) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();  // on the title menu
    auto grab = [&] {
        Image got;
        EXPECT_TRUE(grab_window(x.display(), std::stoul(window), got));
        return got;
    };
    // Pixels of the window (at twice the size) that differ from the title.
    auto differing = [&](const Image& got, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x2 = x0; x2 < x1; ++x2) n += got.at(x2, y) != title.at(x2 / 2, y / 2);
        return n;
    };

    run.key("F3");
    Image paused;
    wait_until([&] { return paused = grab(), differing(paused, 440, 300, 840, 500) > 5000; });
    EXPECT_GT(differing(paused, 440, 300, 840, 500), 5000) << "no PAUSE in the middle";
    EXPECT_EQ(differing(paused, 0, 0, 1280, 280), 0);
    // A shot while paused is the picture without the word; its name shows.
    run.key("F12");
    Image shot;
    wait_until([&] { return load_png(dir.file("kvr-0001.png"), shot); });
    EXPECT_TRUE(shot.rgb == title.rgb);
    Image named;
    wait_until([&] { return named = grab(), differing(named, 0, 700, 640, 800) > 1000; });
    EXPECT_GT(differing(named, 0, 700, 640, 800), 1000) << "no name of the shot";
    // Going on: the word goes at once, the name after a while; nothing else
    // ever changed.
    run.key("Pause");
    Image going_on;
    wait_until([&] { return going_on = grab(), differing(going_on, 0, 0, 1280, 680) == 0; });
    EXPECT_EQ(differing(going_on, 0, 0, 1280, 680), 0);
    Image clear;
    wait_until([&] { return clear = grab(), differing(clear, 0, 0, 1280, 800) == 0; });
    EXPECT_EQ(differing(clear, 0, 0, 1280, 800), 0);
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

// What is wrong with the settings file shows over the picture for a few
// seconds, in the window only, line by line.
TEST(WindowExtras, SettingsFaultsShowOverThePictureForAWhile) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    kvr::test::write_file(dir.file("kvr.conf"), "volume = 500\n[keys]\nthrottle = []\n");
    WindowRun run(x, dir.path(), {"--config=kvr.conf"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    auto grab = [&] {
        Image got;
        EXPECT_TRUE(grab_window(x.display(), std::stoul(window), got));
        return got;
    };
    auto differing = [&](const Image& got, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x2 = x0; x2 < x1; ++x2) n += got.at(x2, y) != title.at(x2 / 2, y / 2);
        return n;
    };
    // Once the title menu is up: two lines at the bottom left.
    Image shown;
    ASSERT_TRUE(wait_until([&] { return shown = grab(), differing(shown, 0, 0, 1280, 620) == 0; }, 20s));
    EXPECT_GT(differing(shown, 0, 752, 1280, 784), 1000) << "the last line";
    EXPECT_GT(differing(shown, 0, 712, 1280, 744), 1000) << "the line above it";
    // A shot meanwhile is the picture alone.
    run.key("F12");
    Image shot;
    ASSERT_TRUE(wait_until([&] { return load_png(dir.file("kvr-0001.png"), shot); }));
    EXPECT_TRUE(shot.rgb == title.rgb);
    // Then they go.
    Image clear;
    EXPECT_TRUE(wait_until([&] { return clear = grab(), differing(clear, 0, 0, 1280, 800) == 0; }, 15s));
    const std::string err = run.err();
    EXPECT_NE(err.find("kvr.conf:1: volume wants"), std::string::npos) << err;
    EXPECT_NE(err.find("kvr.conf:3: keys.throttle = [] names nothing; it keeps [\"X\"]"), std::string::npos)
        << err;
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << err;
}

TEST(WindowExtras, AResizedWindowsSizeIsKeptForTheNextStart) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    const std::string conf = dir.file("kvr.conf");
    kvr::test::write_file(conf, "# mine\nvolume = 80\n");
    {
        WindowRun run(x, dir.path(), {"--config=kvr.conf"});
        const std::string window = run.wait_for_window();
        ASSERT_FALSE(window.empty()) << run.err();
        ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();  // on the title menu
        x.sh("xdotool windowsize --sync " + window + " 900 700");
        // The program knows the new size once it has drawn for it.
        EXPECT_TRUE(wait_until([&] {
            Image got;
            return grab_window(x.display(), std::stoul(window), got) && got.width == 900 &&
                   shows_laid_out(got, title);
        })) << "never drawn at the new size";
        run.key("Escape");
        EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    }
    EXPECT_EQ(kvr::test::read_file(conf), "# mine\nvolume = 80\nwindow_size = [900, 700]\n");
    // The next start opens at that size; --scale wins for its run.
    for (const auto& [args, w, h] :
         {std::tuple{std::vector<std::string>{"--config=kvr.conf"}, 900, 700},
          std::tuple{std::vector<std::string>{"--config=kvr.conf", "--scale=1"}, 640, 400}}) {
        WindowRun run(x, dir.path(), args);
        const std::string window = run.wait_for_window();
        ASSERT_FALSE(window.empty()) << run.err();
        ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();
        Image got;
        ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
        EXPECT_EQ(got.width, w);
        EXPECT_EQ(got.height, h);
        run.key("Escape");
        EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    }
    EXPECT_EQ(kvr::test::read_file(conf), "# mine\nvolume = 80\nwindow_size = [900, 700]\n");
}

// "fit" and "smooth" fill a 1000 x 700 window (and a 4:3 one) with the
// picture in its shape: fit sharp, each screen pixel floor(s) or ceil(s)
// window pixels; smooth with only the window pixels across edges blended.
TEST(WindowExtras, FitAndSmoothScalingFillTheWindowInThePicturesShape) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    struct Case {
        const char* settings;
        kh::Aspect aspect;
        kh::Scaling scaling;
        int w, h;
    };
    const std::vector<Case> cases = {
        {"scaling = \"fit\"\nwindow_size = [1000, 700]\n", kh::Aspect::Square, kh::Scaling::Fit, 1000, 700},
        {"scaling = \"smooth\"\nwindow_size = [1000, 700]\n", kh::Aspect::Square, kh::Scaling::Smooth, 1000,
         700},
        {"scaling = \"fit\"\naspect = \"4:3\"\nwindow_size = [1000, 700]\n", kh::Aspect::FourThree,
         kh::Scaling::Fit, 1000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        TempDir dir;
        kvr::test::write_file(dir.file("kvr.conf"), c.settings);
        WindowRun run(x, dir.path(), {"--config=kvr.conf"});
        const std::string window = run.wait_for_window();
        ASSERT_FALSE(window.empty()) << run.err();
        EXPECT_TRUE(wait_until_shown(x, window, title, 20, c.aspect, c.scaling)) << run.err();
        Image got;
        ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
        EXPECT_EQ(got.width, c.w);
        EXPECT_EQ(got.height, c.h);
        if (const char* keep = std::getenv("KVR_KEEP_SHOTS")) {
            // For the README: the window as it was, kept where asked.
            const std::string name = std::string(keep) + "/scaling-" +
                                     (c.scaling == kh::Scaling::Fit ? "fit" : "smooth") +
                                     (c.aspect == kh::Aspect::FourThree ? "-4x3" : "") + ".png";
            kvr::test::save_png(name, got);
        }
        run.key("Escape");
        EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    }
}

TEST(WindowExtras, TheFourToThreeShapeOpensAndShowsThePictureSharp) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {"--aspect=4:3"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    ASSERT_TRUE(wait_until_shown(x, window, title, 20, kh::Aspect::FourThree)) << run.err();
    Image got;
    ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
    EXPECT_EQ(got.width, 1280);
    EXPECT_EQ(got.height, 960);
    // Every window pixel is one screen pixel's colour: nothing blurred.
    EXPECT_TRUE(shows_laid_out(got, title, kh::Aspect::FourThree));
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

// The help key shows the keys of the screen over the picture, as the game
// draws its dialogs, in the window only; again hides it. Each screen has
// its own.
TEST(WindowExtras, TheHelpKeyShowsTheScreensKeysInTheWindowOnly) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();
    auto grab = [&] {
        Image got;
        EXPECT_TRUE(grab_window(x.display(), std::stoul(window), got));
        return got;
    };
    auto differing = [&](const Image& got, const Image& from) {
        int n = 0;
        for (int y = 0; y < 800; ++y)
            for (int x2 = 0; x2 < 1280; ++x2) n += got.at(x2, y) != from.at(x2 / 2, y / 2);
        return n;
    };
    auto count = [](const Image& got, uint32_t rgb) {
        int n = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x2 = 0; x2 < got.width; ++x2) n += got.at(x2, y) == rgb;
        return n;
    };
    run.key("Tab");
    Image helped;
    ASSERT_TRUE(wait_until([&] { return helped = grab(), differing(helped, title) > 20000; }));
    // The box: colour 9 of the game's dialogs, in the middle; the corners
    // of the picture as they were.
    EXPECT_GT(count(helped, 0x0000CC), 20000);
    EXPECT_EQ(helped.at(0, 0), title.at(0, 0));
    EXPECT_EQ(helped.at(1279, 799), title.at(639, 399));
    // Never in a shot.
    run.key("F12");
    Image shot;
    ASSERT_TRUE(wait_until([&] { return load_png(dir.file("kvr-0001.png"), shot); }));
    EXPECT_TRUE(shot.rgb == title.rgb);
    // Another screen, other keys: the editor's help follows it there.
    run.key("Down Return");
    Image editor_help;
    ASSERT_TRUE(wait_until(
        [&] {
            editor_help = grab();
            return count(editor_help, 0x00CC00) > 100000 && count(editor_help, 0x0000CC) > 20000;
        },
        20s));
    int box_differs = 0;
    for (int y = 300; y < 500; ++y)
        for (int x2 = 400; x2 < 880; ++x2) box_differs += editor_help.at(x2, y) != helped.at(x2, y);
    EXPECT_GT(box_differs, 1000) << "the editor's keys, not the title's";
    // Again: gone.
    run.key("Tab");
    Image plain;
    EXPECT_TRUE(wait_until([&] { return plain = grab(), count(plain, 0x0000CC) == 0; }));
    run.key("Escape");
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

// The first start in a window names the help key for a few seconds;
// hints = false says nothing.
TEST(WindowExtras, TheFirstStartNamesTheHelpKey) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    for (const bool hints : {true, false}) {
        SCOPED_TRACE(hints ? "first start" : "hints = false");
        TempDir dir, config;
        if (!hints) kvr::test::write_file(dir.file("kvr.conf"), "hints = false\n");
        const std::string conf = hints ? config.file("kvr.conf") : dir.file("kvr.conf");
        WindowRun run(x, dir.path(), {"--config=" + conf});
        const std::string window = run.wait_for_window();
        ASSERT_FALSE(window.empty()) << run.err();
        // The title's own pixels everywhere above the bottom line.
        Image got;
        ASSERT_TRUE(wait_until(
            [&] {
                EXPECT_TRUE(grab_window(x.display(), std::stoul(window), got));
                for (int y = 0; y < 740; ++y)
                    for (int x2 = 0; x2 < 1280; ++x2)
                        if (got.at(x2, y) != title.at(x2 / 2, y / 2)) return false;
                return true;
            },
            20s));
        int differ = 0;
        for (int y = 740; y < 800; ++y)
            for (int x2 = 0; x2 < 400; ++x2) differ += got.at(x2, y) != title.at(x2 / 2, y / 2);
        if (hints)
            EXPECT_GT(differ, 500) << "\"Tab: help\" at the bottom left";
        else
            EXPECT_EQ(differ, 0);
        run.key("Escape");
        EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    }
}
