// The settings screen, end to end: opened with its key from the title and
// from the selection screen, its changes written into the player's file
// with every other line and comment kept, and nothing written without them.
#include <gtest/gtest.h>

#include <string>

#include "support/display.h"
#include "support/e2e.h"
#include "support/window.h"

using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::read_file;
using kvr::test::run_kvr;
using kvr::test::TempDir;
using kvr::test::write_file;

namespace {

const std::string PLAYERS_FILE =
    "# my settings\n"
    "volume = 80   # not too loud\n"
    "hints = false\n"
    "\n"
    "# my keys\n"
    "[keys]\n"
    "brake = [\"S\"]  # mine\n";

// From the title: the screen, its language changed (shown at once) and the
// volume turned down twice, then back to the title and out.
const std::string FROM_TITLE =
    "wait 140\nkeytap End\nwait 300\nshot ja.png\ntap RIGHT\nwait 10\nshot en.png\n"
    "tap DOWN\ntap LEFT\ntap LEFT\nwait 10\ntap ESC\nwait 300\nshot title.png\ntap ESC\nwait 150\n";

// How many pixels of a rectangle differ between two shots.
int differing_pixels(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

TEST(SettingsScreen, LanguageAndVolumeAreWrittenKeepingThePlayersLines) {
    TempDir dir;
    write_file(dir.file("kvr.conf"), PLAYERS_FILE);
    const kvr::test::RunResult r = run_kvr(dir.path(), {"--config=kvr.conf"}, FROM_TITLE);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The changed values in place, the new one before the first table.
    EXPECT_EQ(read_file(dir.file("kvr.conf")),
              "# my settings\n"
              "volume = 60   # not too loud\n"
              "hints = false\n"
              "language = \"en\"\n"
              "\n"
              "# my keys\n"
              "[keys]\n"
              "brake = [\"S\"]  # mine\n");
    Image ja, en, title;
    ASSERT_TRUE(load_png(dir.file("ja.png"), ja));
    ASSERT_TRUE(load_png(dir.file("en.png"), en));
    ASSERT_TRUE(load_png(dir.file("title.png"), title));
    // The panel (colour 9) over the background, its words in the chosen
    // language: the title and the labels change, the box stays.
    EXPECT_EQ(ja.at(20, 200), 0x0000CCu);
    EXPECT_EQ(en.at(20, 200), 0x0000CCu);
    EXPECT_GT(differing_pixels(ja, en, 32, 12, 120, 27), 40);
    EXPECT_GT(differing_pixels(ja, en, 32, 36, 250, 240), 400);
    EXPECT_NE(title.at(20, 200), 0x0000CCu) << "back on the title";
}

TEST(SettingsScreen, ABindingFromTheSelectionScreenIsAddedOrReplaced) {
    TempDir dir;
    write_file(dir.file("kvr.conf"), PLAYERS_FILE);
    // THROTTLE is the row after the fourteen settings: W is added to it;
    // BRAKE's S is replaced by Q; F5 for LEAN LEFT is taken back with ESC.
    std::string script = "wait 140\ntap RETURN\nwait 160\nkeytap End\nwait 300\n";
    for (int i = 0; i < 14; ++i) script += "tap DOWN\n";
    script +=
        "tap RETURN\nwait 10\nkeytap W\nwait 10\nshot ask.png\nkeytap Space\nwait 10\n"
        "tap DOWN\ntap RETURN\nwait 10\nkeytap Q\nkeytap Return\nwait 10\n"
        "tap DOWN\ntap RETURN\nwait 10\nkeytap F5\nkeytap Escape\nwait 10\n"
        "tap ESC\nwait 300\ntap ESC\nwait 300\ntap ESC\nwait 150\n";
    const kvr::test::RunResult r = run_kvr(dir.path(), {"--config=kvr.conf"}, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("kvr.conf")),
              "# my settings\n"
              "volume = 80   # not too loud\n"
              "hints = false\n"
              "\n"
              "# my keys\n"
              "[keys]\n"
              "brake = [\"Q\"]  # mine\n"
              "throttle = [\"X\", \"W\"]\n");
    Image ask;
    ASSERT_TRUE(load_png(dir.file("ask.png"), ask));
    EXPECT_EQ(ask.at(155, 145), 0x0000CCu) << "the setup's box";
}

// Without the key, or with the screen left unchanged, the file stays as the
// player wrote it.
TEST(SettingsScreen, NothingIsWrittenWithoutAChange) {
    TempDir dir;
    write_file(dir.file("kvr.conf"), PLAYERS_FILE);
    for (const char* script :
         {"wait 140\ntap ESC\nwait 150\n",
          "wait 140\nkeytap End\nwait 300\ntap DOWN\ntap ESC\nwait 300\ntap ESC\nwait 150\n"}) {
        SCOPED_TRACE(script);
        const kvr::test::RunResult r = run_kvr(dir.path(), {"--config=kvr.conf"}, script);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("kvr.conf")), PLAYERS_FILE);
    }
}

// A file that cannot be parsed is never written: the screen says so.
TEST(SettingsScreen, ABrokenFileIsLeftAsItIs) {
    TempDir dir;
    const std::string broken = "# mine\nvolume = [\n";
    write_file(dir.file("kvr.conf"), broken);
    const kvr::test::RunResult r = run_kvr(dir.path(), {"--config=kvr.conf"},
                                           "wait 140\nkeytap End\nwait 300\ntap DOWN\ntap RIGHT\ntap "
                                           "ESC\nwait 20\ntap RETURN\nwait 300\ntap ESC\n"
                                           "wait 150\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("kvr.conf")), broken);
    EXPECT_NE(r.err.find("cannot be parsed"), std::string::npos) << r.err;
}

// In a window the scale takes effect at once: the window takes the new
// size, which the run then keeps at exit as any resize.
TEST(SettingsScreen, AWindowTakesANewScaleAtOnce) {
    NEED_DISPLAY();
    TempDir dir;
    write_file(dir.file("window.txt"),
               "wait 140\nkeytap End\nwait 300\ntap DOWN\ntap DOWN\ntap LEFT\nwait 50\nshot scale.png\n"
               "tap ESC\nwait 300\ntap ESC\nwait 150\n");
    write_file(dir.file("kvr.conf"), PLAYERS_FILE);
    const kvr::test::RunResult run =
        run_kvr(dir.path(), {"--config=kvr.conf", "--script=window.txt"}, "", false);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string text = read_file(dir.file("kvr.conf"));
    EXPECT_NE(text.find("scale = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("window_size = [640, 400]\n"), std::string::npos) << text;
    const std::string keys = "\n# my keys\n[keys]\nbrake = [\"S\"]  # mine\n";
    EXPECT_EQ(text.rfind(keys), text.size() - keys.size()) << text;
    Image shot;
    ASSERT_TRUE(load_png(dir.file("scale.png"), shot));
    // No "at the next start" under the list: the window took it.
    int written = 0;
    for (int y = 348; y < 364; ++y)
        for (int x = 32; x < 300; ++x) written += shot.at(x, y) != 0x0000CCu;
    EXPECT_EQ(written, 0);
}

// The real keys in a window, as xdotool types them: End opens the screen
// from the title, Right changes the language at once, Down and Left turn
// the volume down, and the file keeps it.
TEST(SettingsScreen, TheKeysOfAWindowOpenAndChangeIt) {
    NEED_X(x);
    TempDir dir;
    write_file(dir.file("kvr.conf"), PLAYERS_FILE);
    // What the window must show: the headless run's pictures.
    ASSERT_EQ(run_kvr(dir.path(), {"--config=kvr.conf"},
                      "wait 140\nkeytap End\nwait 300\nshot ja.png\ntap RIGHT\nwait 10\nshot en.png\n"
                      "tap ESC\nwait 300\nshot title.png\n")
                  .exit_code,
              0);
    Image ja, en, title;
    ASSERT_TRUE(load_png(dir.file("ja.png"), ja));
    ASSERT_TRUE(load_png(dir.file("en.png"), en));
    ASSERT_TRUE(load_png(dir.file("title.png"), title));
    write_file(dir.file("kvr.conf"), PLAYERS_FILE);

    kvr::test::WindowRun run(x, dir.path(), {"--config=kvr.conf"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    run.key("End");
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, ja, 20)) << run.err();
    run.key("Right");
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, en, 20)) << run.err();
    run.key("Down");
    run.key("Left");
    run.key("Escape");
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(20), 0) << run.err();
    EXPECT_EQ(read_file(dir.file("kvr.conf")),
              "# my settings\n"
              "volume = 70   # not too loud\n"
              "hints = false\n"
              "language = \"en\"\n"
              "\n"
              "# my keys\n"
              "[keys]\n"
              "brake = [\"S\"]  # mine\n");
}

}  // namespace
