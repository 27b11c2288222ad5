// The settings file: what the first start writes, how faults are reported
// and what they leave in force, edits that keep the player's own lines, the
// command line over the file, and kvr --setup driven by a script.
#include "host/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_options.h"
#include "host/key_bindings.h"
#include "support/display.h"
#include "support/e2e.h"

namespace kh = kvr::host;
using kvr::test::read_file;
using kvr::test::run_kvr;
using kvr::test::TempDir;
using kvr::test::write_file;

namespace {

bool same(const kh::Settings& a, const kh::Settings& b) {
    return a.scale == b.scale && a.fullscreen == b.fullscreen && a.window_width == b.window_width &&
           a.window_height == b.window_height && a.aspect == b.aspect && a.volume == b.volume &&
           a.language == b.language && a.reduce_flashing == b.reduce_flashing &&
           a.bindings.keys == b.bindings.keys && a.bindings.pad == b.bindings.pad;
}

// Runs kvr in a window (the test's display) with a short script.
kvr::test::RunResult run_in_window(const TempDir& dir, std::vector<std::string> args) {
    write_file(dir.file("quit.txt"), "wait 30\n");
    args.push_back("--script=quit.txt");
    return run_kvr(dir.path(), args, "", false);
}

}  // namespace

TEST(Settings, TheFirstStartsFileHoldsEveryDefaultWithAComment) {
    const std::string text = kh::default_settings_text();
    kh::Settings parsed;
    parsed.volume = 7;  // every value comes from the text
    std::vector<kh::SettingsProblem> problems;
    ASSERT_TRUE(kh::parse_settings(text, parsed, problems));
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(same(parsed, kh::Settings{}));
    // Each setting's line follows its comment.
    std::vector<std::string> keys;
    for (const kh::SettingInfo& s : kh::setting_infos()) keys.push_back(s.key);
    for (int k = 0; k < kh::GAME_KEY_COUNT; ++k) keys.push_back(kh::game_key_info(k).setting);
    for (const std::string& key : keys) {
        const size_t at = text.find("\n" + key + " = ");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t comment = text.rfind('\n', at - 1);
        EXPECT_EQ(text.substr(comment + 1, 2), "# ") << key;
    }
}

TEST(Settings, FaultsAreReportedByLineAndLeaveTheDefault) {
    struct Case {
        const char* text;
        int line;  // of the one problem
        bool parsed;
    };
    const std::vector<Case> cases = {
        {"volume = 101\n", 1, true},
        {"\nscale = 0\n", 2, true},
        {"language = \"fr\"\n", 1, true},
        {"aspect = \"wide\"\n", 1, true},
        {"fullscreen = 1\n", 1, true},
        {"window_size = [800]\n", 1, true},
        {"colour = 3\n", 1, true},
        {"[keys]\nthrottle = 3\n", 2, true},
        {"[keys]\nturbo = [\"T\"]\n", 2, true},
        {"[pad]\nthrottle = [\"trigger\"]\n", 2, true},
        {"volume = 30\nscale = [\n", 2, false},
        {"a = 1\nb = 2\n\nvolume = = 4\n", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kh::Settings s;
        std::vector<kh::SettingsProblem> problems;
        EXPECT_EQ(kh::parse_settings(c.text, s, problems), c.parsed);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, c.line) << problems[0].what;
        EXPECT_TRUE(same(s, kh::Settings{}));
    }
    // The good settings beside a bad one are used.
    kh::Settings s;
    std::vector<kh::SettingsProblem> problems;
    ASSERT_TRUE(kh::parse_settings("volume = 250\nlanguage = \"en\"\n[keys]\nbrake = \"S\"\n", s, problems));
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.language, kh::Language::English);
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::Brake)], std::vector<std::string>{"S"});
}

TEST(Settings, EditsKeepEveryOtherLineAndComment) {
    struct Case {
        const char* what;
        std::string before;
        const char *table, *key, *value;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"a value replaced", "# mine\nvolume = 40   # quiet\n", "", "volume", "70",
         "# mine\nvolume = 70   # quiet\n"},
        {"an array over lines", "[keys]\nthrottle = [\n  \"W\",\n]\n# end\n", "keys", "throttle", "[\"X\"]",
         "[keys]\nthrottle = [\"X\"]\n# end\n"},
        {"a new value after the table's last", "[keys]\nbrake = [\"S\"]\n\n[pad]\na = 1\n", "keys",
         "throttle", "[\"W\"]", "[keys]\nbrake = [\"S\"]\nthrottle = [\"W\"]\n\n[pad]\na = 1\n"},
        {"a top-level value before the first table", "scale = 2\n[keys]\n", "", "window_size", "[800, 500]",
         "scale = 2\nwindow_size = [800, 500]\n[keys]\n"},
        {"a missing table", "scale = 2", "pad", "pause", "[\"y\"]", "scale = 2\n\n[pad]\npause = [\"y\"]\n"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        ASSERT_TRUE(kh::set_setting_text(text, c.table, c.key, c.value)) << c.what;
        EXPECT_EQ(text, c.after) << c.what;
    }
    std::string broken = "scale = [\n";
    EXPECT_FALSE(kh::set_setting_text(broken, "", "scale", "3"));
    EXPECT_EQ(broken, "scale = [\n");
    EXPECT_EQ(kh::toml_string_array({"Left Shift", "\"", "\\"}), "[\"Left Shift\", \"\\\"\", \"\\\\\"]");
}

// The settings file is read and written as the game's own files are: a
// FIFO is never opened (it would block), a link kept with the player's
// dotfiles is written where it points, and a failed write leaves the old
// file whole.
TEST(Settings, TheFileIsReadAndWrittenSafely) {
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string fifo = dir.file("fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text;
    EXPECT_FALSE(kh::read_text_file(fifo, text));
    std::string error;
    EXPECT_FALSE(kh::write_settings_file(fifo, "volume = 10\n", error));
    EXPECT_TRUE(fs::is_fifo(fifo));

    const std::string real = dir.file("dotfiles-kvr.conf");
    write_file(real, "volume = 40\n");
    const std::string link = dir.file("kvr.conf");
    fs::create_symlink(real, link);
    ASSERT_TRUE(kh::write_settings_file(link, "volume = 70\n", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "volume = 70\n");
    ASSERT_TRUE(kh::read_text_file(link, text));
    EXPECT_EQ(text, "volume = 70\n");

    fs::create_symlink(dir.file("nothing"), dir.file("dangling.conf"));
    EXPECT_FALSE(kh::write_settings_file(dir.file("dangling.conf"), "volume = 1\n", error));
    EXPECT_FALSE(fs::exists(dir.file("nothing")));
    // Nothing left behind but the files themselves.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(Settings, CommandLineOptionsWinOverTheFile) {
    kh::Settings s;
    s.scale = 3;
    s.window_width = 1000;
    s.window_height = 700;
    s.volume = 20;
    s.language = kh::Language::English;
    s.fullscreen = true;
    const char* argv[] = {"kvr",        "--scale=4",    "--lang=ja",         "--volume=0",
                          "--windowed", "--aspect=4:3", "--reduce-flashing", "-b2"};
    kh::HostOptions options;
    std::string error;
    ASSERT_TRUE(kh::parse_host_options(8, const_cast<char**>(argv), options, error)) << error;
    kh::apply_setting_options(options, s);
    EXPECT_EQ(s.scale, 4);
    EXPECT_EQ(s.window_width, 0);  // an explicit scale picks the size
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.language, kh::Language::Japanese);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.aspect, kh::Aspect::FourThree);
    EXPECT_TRUE(s.reduce_flashing);

    for (const char* bad : {"--volume=101", "--lang=fr", "--aspect=16:9", "--bogus"}) {
        const char* words[] = {"kvr", bad};
        kh::HostOptions o;
        EXPECT_FALSE(kh::parse_host_options(2, const_cast<char**>(words), o, error)) << bad;
    }
    EXPECT_NE(error.find("--help"), std::string::npos) << error;
}

TEST(SettingsEndToEnd, AWindowsFirstStartWritesTheDefaultsAndABadFileIsKept) {
    NEED_DISPLAY();
    TempDir dir;
    const std::string file = dir.file("config/kvr/kvr.conf");
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    // Headless runs leave the player's settings alone.
    EXPECT_EQ(run_kvr(dir.path(), {}, "wait 10\n").exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    kvr::test::RunResult r = run_in_window(dir, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(file), kh::default_settings_text());

    // A file that cannot be parsed: reported with its line, not used, kept.
    const std::string bad = "# mine\nvolume = 40\nscale = [\n";
    write_file(file, bad);
    r = run_in_window(dir, {});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find(file + ":3: "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(file), bad);
    // --config names another file; a bad value there is reported by line.
    write_file(dir.file("other.conf"), "\n\nvolume = -3\n");
    r = run_kvr(dir.path(), {"--config=other.conf"}, "wait 10\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("other.conf:3: volume wants"), std::string::npos) << r.err;
    unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsEndToEnd, SetupAsksForEachBindingAndKeepsTheOtherLines) {
    TempDir dir;
    write_file(dir.file("kvr.conf"),
               "# my settings\nvolume = 40   # quieter\n\n[keys]\nthrottle = [\"W\"]  # mine\n");
    // THROTTLE, BRAKE, LEAN LEFT, LEAN RIGHT, GEAR UP; the rest kept by ESC.
    std::string script =
        "wait 60\nshot first.png\nkeytap Left Ctrl\nkeytap Escape\nkeytap A\nkeytap D\n"
        "keytap PageUp\nwait 10\nshot sixth.png\n";
    for (int k = 5; k < kh::GAME_KEY_COUNT; ++k) script += "keytap Escape\n";
    script += "wait 10\nshot done.png\nkeytap Space\nwait 100\n";
    const kvr::test::RunResult r = run_kvr(dir.path(), {"--setup", "--config=kvr.conf"}, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("kvr.conf")),
              "# my settings\nvolume = 40   # quieter\n\n[keys]\nthrottle = [\"Left Ctrl\"]  # mine\n"
              "lean_left = [\"A\"]\nlean_right = [\"D\"]\ngear_up = [\"PageUp\"]\n");
    // The screens: a prompt box on the background, a new prompt for each.
    kvr::test::Image first, sixth, done;
    ASSERT_TRUE(kvr::test::load_png(dir.file("first.png"), first));
    ASSERT_TRUE(kvr::test::load_png(dir.file("sixth.png"), sixth));
    ASSERT_TRUE(kvr::test::load_png(dir.file("done.png"), done));
    EXPECT_EQ(first.at(155, 145), 0x0000CCu);  // the box's fill, colour 9
    int differ = 0;
    for (int y = 142; y <= 286; ++y)
        for (int x = 152; x <= 488; ++x) differ += first.at(x, y) != sixth.at(x, y);
    EXPECT_GT(differ, 100);
    // The game's own race afterwards reads the new keys.
    kh::Settings s;
    std::vector<kh::SettingsProblem> problems;
    ASSERT_TRUE(kh::parse_settings(read_file(dir.file("kvr.conf")), s, problems));
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::GearUp)], std::vector<std::string>{"PageUp"});
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::Brake)], std::vector<std::string>{"Z"});

    // A file that cannot be parsed is not touched: setup refuses.
    write_file(dir.file("bad.conf"), "scale = [\n");
    const kvr::test::RunResult refused = run_kvr(dir.path(), {"--setup", "--config=bad.conf"}, script);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(read_file(dir.file("bad.conf")), "scale = [\n");
}
