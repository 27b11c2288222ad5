// The game on today's desktops: the video driver it picks, a native window
// under Wayland compositors (weston's headless backend, which has no seat,
// and sway's, which has one), the desktop entry's id on Wayland and X11.
// The compositors and X servers are started by the tests, on sockets in the
// test's own directory, and stopped with them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/video_driver.h"
#include "support/child.h"
#include "support/display.h"
#include "support/e2e.h"
#include "support/wait.h"

namespace {

namespace kh = kvr::host;
using kvr::test::Child;
using kvr::test::have;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::output_of;
using kvr::test::TempDir;

TEST(VideoDriver, WaylandFirstWhereTheCompositorCanTakeTheWindow) {
    const kh::WaylandFacts desktop{true, true, true};
    const kh::WaylandFacts seatless{true, false, true};
    const kh::WaylandFacts gone{false, false, false};
    const kh::WaylandFacts no_shell{true, true, false};
    struct Case {
        const char* what;
        const char* asked;
        bool x, wayland;
        kh::WaylandFacts facts;
        const char* drivers;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"X11 alone: SDL's own choice", nullptr, true, false, gone, "", false},
        {"a Wayland desktop with XWayland", nullptr, true, true, desktop, "wayland,x11", false},
        {"a Wayland desktop without XWayland", nullptr, false, true, desktop, "wayland", false},
        {"a compositor without a seat, X11 beside it", nullptr, true, true, seatless, "x11", false},
        {"a compositor without a seat and no X11", nullptr, false, true, seatless, "", true},
        {"a compositor that does not answer, X11 beside it", nullptr, true, true, gone, "x11", false},
        {"a compositor that does not answer, alone: SDL says so", nullptr, false, true, gone, "", false},
        {"a compositor without xdg-shell, X11 beside it", nullptr, true, true, no_shell, "x11", false},
        {"the user's choice stands", "x11", true, true, desktop, "", false},
        {"the user's choice, empty, is none", "", true, true, desktop, "wayland,x11", false},
        {"the user's Wayland on a seatless compositor falls back", "wayland,x11", true, true, seatless, "x11",
         false},
        {"the user's Wayland alone on a seatless compositor", "wayland", false, true, seatless, "", true},
        {"the user's offscreen driver is kept", "offscreen", false, true, seatless, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kh::DriverChoice choice = kh::choose_video_drivers(c.asked, c.x, c.wayland, c.facts);
        EXPECT_EQ(choice.drivers, c.drivers);
        EXPECT_EQ(!choice.refusal.empty(), c.refused) << choice.refusal;
    }
}

// The first Wayland socket that appears in dir, within a few seconds.
std::string wait_for_socket(const std::filesystem::path& dir) {
    for (int i = 0; i < 250; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) return name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The game's environment on a Wayland-only desktop: no X server at all.
std::vector<std::string> wayland_env(const std::filesystem::path& runtime, const std::string& socket) {
    return {"XDG_RUNTIME_DIR=" + runtime.string(),
            "WAYLAND_DISPLAY=" + socket,
            "DISPLAY=",
            "SDL_AUDIODRIVER=dummy",
            "SDL_VIDEODRIVER=",
            "LSAN_OPTIONS=suppressions=" KVR_SOURCE_DIR "/tests/support/wayland-leaks.supp"};
}

// The title screen as a headless run shows it.
bool headless_title(Image& title) {
    TempDir headless;
    return kvr::test::run_kvr(headless.path(), {}, "wait 300\nshot title.png\n").exit_code == 0 &&
           load_png(headless.file("title.png"), title);
}

// weston's headless backend announces no seat; SDL 2.26 crashed there in
// SDL_Init. The game says why it cannot open a window and exits with 1.
TEST(WaylandDesktop, ACompositorWithoutASeatIsRefusedWithoutACrash) {
    KVR_END_WITHOUT_DISPLAY(have("weston") ? nullptr : "weston is not installed");
    TempDir dir;
    const std::filesystem::path runtime = dir.path() / "run";
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    Child weston(
        dir.path(),
        {"weston", "--backend=headless-backend.so", "--socket=wayland-kvr", "--idle-time=0", "--no-config"},
        {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=", "DISPLAY="}, dir.file("weston.log"));
    ASSERT_EQ(wait_for_socket(runtime), "wayland-kvr") << kvr::test::read_file(dir.file("weston.log"));
    Child game(dir.path(), {KVR_BINARY, "-s", "--config=" + dir.file("kvr.conf")},
               wayland_env(runtime, "wayland-kvr"), dir.file("game.log"));
    EXPECT_EQ(game.wait_exit(30), 1);
    EXPECT_EQ(game.signal(), 0);
    const std::string said = kvr::test::read_file(dir.file("game.log"));
    EXPECT_NE(said.find("offers no seat"), std::string::npos) << said;
}

// sway's headless backend has a seat: the game opens a native Wayland
// window with the desktop entry's id and shows the title picture.
TEST(WaylandDesktop, NativeWindowWithTheAppIdShowsTheTitle) {
    KVR_END_WITHOUT_DISPLAY(
        have("sway") && have("grim") && have("swaymsg") ? nullptr : "sway, swaymsg or grim is missing");
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    const std::filesystem::path runtime = dir.path() / "run";
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    // sway refuses to run as root: as root the test runs it as the spare user.
    if (geteuid() == 0) {
        chmod(dir.path().c_str(), 0755);
        if (chown(runtime.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "cannot hand the runtime directory over";
    }
    {
        // The game's window floats at the top left, without borders, so that
        // its pixels are the output's.
        std::ofstream conf(dir.file("sway.conf"));
        conf << "output HEADLESS-1 resolution 1600x1000\n"
             << "default_border none\n"
             << "for_window [app_id=\"io.github.kvr_game.kvr\"] floating enable, move position 0 0\n";
    }
    chmod(dir.file("sway.conf").c_str(), 0644);
    Child sway(
        dir.path(), {"sway", "-c", dir.file("sway.conf")},
        {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=", "DISPLAY=", "WLR_BACKENDS=headless",
         "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "HOME=" + runtime.string()},
        "/dev/null", true);
    const std::string socket = wait_for_socket(runtime);
    ASSERT_FALSE(socket.empty()) << "sway did not start";
    std::string ipc;
    for (int i = 0; i < 100 && ipc.empty(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
        if (ipc.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(ipc.empty());
    const std::string env =
        "XDG_RUNTIME_DIR=" + runtime.string() + " WAYLAND_DISPLAY=" + socket + " SWAYSOCK=" + ipc;

    kvr::test::write_file(dir.file("script.txt"), "wait 600\nquit\n");
    // Not a first start: no help key is named over the title.
    kvr::test::write_file(dir.file("kvr.conf"), "hints = false\n");
    // SDL 2.26's Wayland driver leaves some of its own allocations at
    // SDL_Quit (a bare SDL program that opens a window there and quits shows
    // the same): wayland_env names them to the leak check.
    Child game(dir.path(), {KVR_BINARY, "-s", "--config=" + dir.file("kvr.conf"), "--script=script.txt"},
               wayland_env(runtime, socket), dir.file("game.log"));
    // The window appears with its application id.
    std::string tree;
    for (int i = 0; i < 100; ++i) {
        tree = output_of(env + " swaymsg -t get_tree");
        if (tree.find("\"app_id\": \"io.github.kvr_game.kvr\"") != std::string::npos || game.exited()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(tree.find("\"app_id\": \"io.github.kvr_game.kvr\""), std::string::npos)
        << tree << kvr::test::read_file(dir.file("game.log"));
    EXPECT_NE(tree.find("\"shell\": \"xdg_shell\""), std::string::npos) << "not a native Wayland window";
    // The output shows the title at twice its size from the top left.
    bool shown = false;
    int wrong = 0;
    for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::filesystem::remove(dir.file("output.png"));
        if (std::system(
                (env + " grim -g '0,0 1280x800' " + dir.file("output.png") + " 2>/dev/null").c_str()) != 0)
            continue;
        Image got;
        if (!load_png(dir.file("output.png"), got) || got.width != 1280 || got.height != 800) continue;
        wrong = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1280; ++x)
                if (got.at(x, y) != title.at(x / 2, y / 2)) ++wrong;
        shown = wrong == 0;
    }
    EXPECT_TRUE(shown) << wrong << " pixels differ from the title";
    EXPECT_EQ(game.wait_exit(30), 0) << kvr::test::read_file(dir.file("game.log"));
    EXPECT_EQ(game.signal(), 0);
}

// An RGBA PNG's pixels as 0xAARRGGBB.
std::vector<uint32_t> load_argb(const std::string& path, int& side) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
    const bool ok = png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr) != 0;
    side = static_cast<int>(img.width);
    png_image_free(&img);
    if (!ok) return {};
    std::vector<uint32_t> out(rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t{rgba[i * 4 + 3]} << 24) | (uint32_t{rgba[i * 4]} << 16) |
                 (uint32_t{rgba[i * 4 + 1]} << 8) | rgba[i * 4 + 2];
    return out;
}

// Under X11 the window's WM_CLASS is the desktop entry's id, and its icon
// is the installed 64-pixel icon, drawn by the same code.
TEST(X11Desktop, WindowClassIsTheDesktopEntrysIdAndTheIconTheGames) {
    KVR_END_WITHOUT_DISPLAY(
        have("Xvfb") && have("xprop") && have("xdotool") ? nullptr : "Xvfb, xprop or xdotool is missing");
    TempDir dir;
    Child x(dir.path(), {"Xvfb", ":" + std::to_string(200 + getpid() % 500), "-nolisten", "tcp", "-noreset"},
            {}, dir.file("x.log"));
    const std::string display = ":" + std::to_string(200 + getpid() % 500);
    const bool up = kvr::test::wait_until(
        [&] { return !output_of("DISPLAY=" + display + " xdotool getdisplaygeometry").empty(); },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    KVR_END_WITHOUT_DISPLAY(up ? nullptr : "no X server could be started");
    kvr::test::write_file(dir.file("script.txt"), "wait 200\nquit\n");
    Child game(dir.path(), {KVR_BINARY, "-s", "--config=" + dir.file("kvr.conf"), "--script=script.txt"},
               {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"}, dir.file("game.log"));
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        id = output_of("DISPLAY=" + display + " xdotool search --onlyvisible --name '^KV-R$'");
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(id.empty()) << kvr::test::read_file(dir.file("game.log"));
    id = id.substr(0, id.find('\n'));
    const std::string wm_class = output_of("DISPLAY=" + display + " xprop -id " + id + " WM_CLASS");
    EXPECT_NE(wm_class.find("\"io.github.kvr_game.kvr\", \"io.github.kvr_game.kvr\""), std::string::npos)
        << wm_class;
    // The icon as iconmaker draws it for the icon theme.
    ASSERT_EQ(std::system((std::string(KVR_ICONMAKER) + " " + dir.file("icons") + " kvr 64").c_str()), 0);
    int side = 0;
    const std::vector<uint32_t> want = load_argb(dir.file("icons/64x64/apps/kvr.png"), side);
    ASSERT_EQ(side, 64);
    const std::string icon =
        output_of("DISPLAY=" + display + " xprop -id " + id + " -notype 32c _NET_WM_ICON");
    std::vector<uint32_t> got;
    for (size_t at = icon.find('='); at != std::string::npos && at + 1 < icon.size();
         at = icon.find(',', at + 1))
        got.push_back(static_cast<uint32_t>(std::strtoul(icon.c_str() + at + 1, nullptr, 10)));
    ASSERT_EQ(got.size(), 2 + want.size()) << icon.substr(0, 200);
    EXPECT_EQ(got[0], 64u);
    EXPECT_EQ(got[1], 64u);
    int differ = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        // Fully transparent pixels may carry any colour.
        if ((want[i] >> 24) == 0 && (got[i + 2] >> 24) == 0) continue;
        if (got[i + 2] != want[i]) ++differ;
    }
    EXPECT_EQ(differ, 0) << "icon pixels differ from the installed icon's";
    EXPECT_EQ(game.wait_exit(30), 0);
}

}  // namespace
