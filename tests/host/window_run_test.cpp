// The real program in a window on a private X server driven by xdotool, and
// this process's window backend on one: what the window shows, its keys,
// the mouse and controllers, closing and quitting.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/machine.h"
#include "host/sdl/screen.h"
#include "platform/video.h"
#include "support/e2e.h"
#include "support/host_input.h"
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

using kvr::test::mouse_calls;
using kvr::test::record_mouse;
using kvr::test::reset_host_input;
using kvr::test::take_typed;

TEST(WindowRun, EscapeOnTheTitleEndsTheProgramWithStatusZero) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    // On the title menu, with the curtain open, however long that takes on
    // a busy machine.
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    EXPECT_TRUE(run.err().empty()) << run.err();
}

TEST(WindowRun, F12SavesWhatTheHeadlessRunShows) {
    NEED_X(x);
    TempDir headless;
    auto h = kvr::test::run_kvr(headless.path(), {}, "wait 300\nshot title.png\n");
    ASSERT_EQ(h.exit_code, 0) << h.err;
    Image want;
    ASSERT_TRUE(load_png(headless.file("title.png"), want));

    TempDir dir;
    kvr::test::write_file(dir.file("kvr-0001.png"), "not ours");
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    ASSERT_TRUE(wait_until_shown(x, window, want, 20)) << run.err();  // on the title menu
    run.key("F12");
    Image got;
    const bool saved = wait_until([&] { return load_png(dir.file("kvr-0002.png"), got); });
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    ASSERT_TRUE(saved) << run.err();
    EXPECT_EQ(kvr::test::read_file(dir.file("kvr-0001.png")), "not ours");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.rgb == want.rgb) << "the window's picture differs from the headless composition";
}

TEST(WindowRun, CtrlCIsIgnoredAndClosingTheWindowQuits) {
    NEED_X(x);
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image title;
    ASSERT_TRUE(headless_title(title));
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();  // on the title menu
    kill(run.pid(), SIGINT);
    // A shot taken after the signal: the program has had it and goes on.
    run.key("F12");
    EXPECT_TRUE(
        wait_until([&] { return std::filesystem::exists(dir.file("kvr-0001.png")) || !run.running(); }));
    EXPECT_TRUE(run.running()) << "Ctrl-C ended the game";
    ASSERT_TRUE(close_window(x.display(), std::stoul(window)));
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

TEST(WindowRun, AScriptDrivesTheWindowInRealTimeAndItsEndQuits) {
    NEED_X(x);
    TempDir dir;
    kvr::test::write_file(dir.file("script.txt"), "wait 100\nshot a.png\nwait 50\n");
    auto start = std::chrono::steady_clock::now();
    WindowRun run(x, dir.path(), {"--script=script.txt"});
    EXPECT_EQ(run.wait_exit(20), 0) << run.err();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.5) << "the script's waits are real time";
    Image img;
    EXPECT_TRUE(load_png(dir.file("a.png"), img));
}

TEST(WindowRun, TheWindowShowsThePictureAtTwiceItsSize) {
    NEED_X(x);
    TempDir dir;
    // The title, then the selection screen: the second picture replaces
    // the first in part, row by row.
    kvr::test::write_file(dir.file("script.txt"), "wait 150\ntap RETURN\nwait 150\nshot sel.png\nwait 120\n");
    WindowRun run(x, dir.path(), {"--script=script.txt"});
    std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image want;
    wait_until([&] { return load_png(dir.file("sel.png"), want); });
    ASSERT_EQ(want.width, 640);
    // The selection screen in the window; the comparison below says where
    // it differs if it never shows.
    Image got;
    wait_until(
        [&] { return grab_window(x.display(), std::stoul(window), got) && shows_laid_out(got, want); });
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    ASSERT_EQ(got.width, 1280);
    ASSERT_EQ(got.height, 800);
    int bad = 0;
    for (int y = 0; y < 800; ++y)
        for (int x2 = 0; x2 < 1280; ++x2)
            if (got.at(x2, y) != want.at(x2 / 2, y / 2) && ++bad <= 3)
                ADD_FAILURE() << "window pixel " << x2 << "," << y;
    EXPECT_EQ(bad, 0);
}

TEST(WindowRun, AResizedWindowShowsWholeMultiplesWithBlackBorders) {
    NEED_X(x);
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image title;
    ASSERT_TRUE(headless_title(title));
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();  // on the title menu
    run.key("F12");
    Image want;
    wait_until([&] { return load_png(dir.file("kvr-0001.png"), want); });
    ASSERT_EQ(want.width, 640) << run.err();
    // The shot's name shown over the picture is gone again.
    ASSERT_TRUE(wait_until_shown(x, window, want, 20)) << run.err();
    struct Case {
        int w, h;
        kh::ViewRect view;
    };
    for (const Case& c : {Case{1400, 1000, {60, 100, 1280, 800}}, Case{700, 500, {30, 50, 640, 400}}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Wholly on the screen, so that the server has all of its pixels.
        x.sh("xdotool windowmove --sync " + window + " 0 0");
        x.sh("xdotool windowsize --sync " + window + " " + std::to_string(c.w) + " " + std::to_string(c.h));
        // Until the program has drawn for the new size.
        Image got;
        wait_until([&] {
            return grab_window(x.display(), std::stoul(window), got) && got.width == c.w &&
                   got.height == c.h && shows_laid_out(got, want);
        });
        ASSERT_EQ(got.width, c.w);
        ASSERT_EQ(got.height, c.h);
        int scale = c.view.w / 640, bad = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x2 = 0; x2 < c.w; ++x2) {
                bool inside =
                    x2 >= c.view.x && x2 < c.view.x + c.view.w && y >= c.view.y && y < c.view.y + c.view.h;
                uint32_t expected = inside ? want.at((x2 - c.view.x) / scale, (y - c.view.y) / scale) : 0;
                if (got.at(x2, y) != expected && ++bad <= 3)
                    ADD_FAILURE() << "window pixel " << x2 << "," << y;
            }
        }
        EXPECT_EQ(bad, 0);
    }
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

// The backend in this process: a flipped picture is in the window when the
// flip returns, without waiting for a retrace; a second flip in the same
// retrace period waits for the next one (the pacing rule), and its picture
// is in the window when it returns.
TEST(WindowRun, AFlippedPictureIsInTheWindowWhenTheFlipReturns) {
    NEED_X(x);
    std::string error;
    ASSERT_TRUE(install_window_backend(x, error)) << error;
    const std::string window = find_window(x);
    ASSERT_FALSE(window.empty());
    const unsigned long xid = std::stoul(window);
    x.sh("xdotool windowmove --sync " + window + " 0 0");
    kvr::graphics_start();
    for (int i = 0; i < 20; ++i) kvr::wait_vsync();  // mapped and shown
    // The window pixel of screen pixel (100, 100) at scale 2.
    auto window_shows = [&](uint8_t colour) {
        Image got;
        if (!grab_window(x.display(), xid, got)) return false;
        const uint8_t* rgb = kvr::NORMAL_PALETTE[colour];
        const uint32_t want = (rgb[0] * 17u << 16) | (rgb[1] * 17u << 8) | rgb[2] * 17u;
        return got.at(201, 201) == want;
    };
    auto draw = [](int page, uint8_t colour) {
        kvr::set_draw_page(page);
        kvr::clear_draw_page(colour);
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        kvr::wait_vsync();
        draw(1, 2);
        const uint64_t before = kh::retrace_count();
        kvr::set_display_page(1);
        EXPECT_EQ(kh::retrace_count(), before) << "the first flip of a period waited";
        EXPECT_TRUE(window_shows(2)) << "not in the window when the flip returned";
        draw(0, 4);
        const uint64_t first = kh::retrace_count();
        kvr::set_display_page(0);
        if (first == before) {
            EXPECT_GT(kh::retrace_count(), first) << "a second flip in one period did not wait";
        }
        EXPECT_TRUE(window_shows(4));
    }
    kh::remove_backend();
}

// The backend in this process, on the private server: real X input
// through SDL into the key matrix, the typed-key buffer and the mouse.
TEST(WindowRun, DesktopKeysAndMouseReachTheMachine) {
    NEED_X(x);
    reset_host_input();
    std::string error;
    ASSERT_TRUE(install_window_backend(x, error)) << error;
    // The machine idles as the game does while waiting, a retrace at a time,
    // polling the mouse, until `done`, or for `ms` when nothing can show
    // that it is.
    auto idle = [] {
        kh::retrace_count();
        kh::mouse_buttons_read();
        kh::idle();
    };
    auto idle_until = [&](auto done) {
        return wait_until(
            [&] {
                idle();
                return done();
            },
            10s, 1ms);
    };
    auto idle_for = [&](int ms) {
        wait_until([&] { return idle(), false; }, std::chrono::milliseconds(ms), 1ms);
    };
    const std::string window = find_window(x);
    ASSERT_FALSE(window.empty());
    x.sh("xdotool windowfocus --sync " + window + " mousemove --window " + window + " 640 400");
    // Focused, and SDL has seen the pointer there.
    idle_until([] {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        return SDL_GetKeyboardFocus() != nullptr && mx == 640 && my == 400;
    });

    x.sh("xdotool keydown x");
    idle_until([] { return kh::key_held(kh::key::X) && kh::typed_key_available(); });
    EXPECT_TRUE(kh::key_held(kh::key::X));
    EXPECT_EQ(take_typed(), std::vector<uint8_t>{'x'});
    x.sh("xdotool keyup x key KP_2 key Return");
    std::vector<uint8_t> typed;
    idle_until([&] {
        for (uint8_t k : take_typed()) typed.push_back(k);
        return !kh::key_held(kh::key::X) && typed.size() >= 2;
    });
    EXPECT_FALSE(kh::key_held(kh::key::X));
    EXPECT_EQ(typed, (std::vector<uint8_t>{kh::typed::DOWN, 13}));

    // With the mouse driver installed, motion arrives in screen pixels:
    // the window shows each one as 2 x 2.
    mouse_calls.clear();
    kh::set_mouse_handler(&record_mouse);
    // Whatever the switch to the held pointer sends comes before the count.
    idle_for(200);
    mouse_calls.clear();
    int dx = 0, dy = 0;
    bool pressed = false, released = false;
    auto sum = [&] {
        dx = dy = 0;
        pressed = released = false;
        for (const auto& c : mouse_calls) {
            dx += c[0];
            dy += c[1];
            if (c[2]) pressed = true;
            if (pressed && !c[2]) released = true;
        }
    };
    x.sh("xdotool mousemove_relative -- 100 60");
    idle_until([&] { return sum(), dx >= 50; });
    x.sh("xdotool mousemove_relative -- 41 -21");
    idle_until([&] { return sum(), dx >= 70; });
    x.sh("xdotool click 1");
    idle_until([&] { return sum(), released; });
    sum();
    // 100 + 41 window pixels: 50 + 20 counts, one pixel kept; 60 - 21: 30 - 10,
    // minus one pixel kept.
    EXPECT_EQ(dx, 70);
    EXPECT_EQ(dy, 20);
    EXPECT_TRUE(pressed && released);
    kh::set_mouse_handler(nullptr);

    // A controller plugged in while the game runs is taken up.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index >= 0) {
        idle_until(
            [&] { return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)) != nullptr; });
        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        ASSERT_NE(joystick, nullptr) << "the controller was not opened";
        take_typed();
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
        idle_until([] { return kh::key_held(kh::key::RETURN) && kh::typed_key_available(); });
        EXPECT_TRUE(kh::key_held(kh::key::RETURN));
        EXPECT_EQ(take_typed(), std::vector<uint8_t>{13});
        SDL_JoystickDetachVirtual(index);
        idle_until([] { return !kh::key_held(kh::key::RETURN); });
        EXPECT_FALSE(kh::key_held(kh::key::RETURN));
    }
    kh::remove_backend();
    reset_host_input();
}
