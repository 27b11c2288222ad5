// The settings file: what the first start writes, that every setting of it
// is read, how faults are reported and what they leave in force, edits that
// keep the player's own lines, the command line over the file, and kvr
// --setup driven by a script.
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/host_options.h"
#include "config/settings_file.h"
#include "config/settings_text.h"
#include "host/key_bindings.h"
#include "support/display.h"
#include "support/e2e.h"

namespace kc = kvr::config;
namespace kh = kvr::host;
using kvr::test::read_file;
using kvr::test::run_kvr;
using kvr::test::TempDir;
using kvr::test::write_file;

namespace {

// Compares the bindings as whole lists of names, so the same keys in another order count as
// different. The parser tests hold a result against a freshly made Settings to prove that a
// refused text left nothing behind.
bool same(const kc::Settings& a, const kc::Settings& b) {
    return a.scale == b.scale && a.fullscreen == b.fullscreen && a.window_width == b.window_width &&
           a.window_height == b.window_height && a.aspect == b.aspect && a.scaling == b.scaling &&
           a.volume == b.volume && a.language == b.language && a.reduce_flashing == b.reduce_flashing &&
           a.smooth == b.smooth && a.hints == b.hints && a.remember_choice == b.remember_choice &&
           a.last_machine == b.last_machine && a.last_course == b.last_course &&
           a.smooth_rate == b.smooth_rate && a.render_native == b.render_native &&
           a.bindings.keys == b.bindings.keys && a.bindings.pad == b.bindings.pad;
}

// The file that a player's first start writes, as players have it.
const std::string DEFAULT_FILE = R"(# KV-R settings. The first start wrote every setting at its default;
# change what you like. Options on the command line win for one run.

# window: 640 x 400 times this, 1-16, while window_size is [0, 0]
scale = 2
# start in fullscreen: true or false
fullscreen = false
# the window's size at the last exit, kept; [0, 0]: from scale
window_size = [0, 0]
# "square" pixels, or "4:3" as the original monitor, kept sharp
aspect = "square"
# "integer": whole multiples, bordered; "fit": fill the window, sharp; "smooth": fill, edges blended
scaling = "integer"
# loudness of the beeper, 0 (silent) to 100
volume = 100
# prompts and usage text: "ja" (the original's) or "en"
language = "ja"
# true: the results row blinks slowly (1.4 Hz), not at 5.6 Hz
reduce_flashing = false
# true: the window's first start names the help key for a few seconds
hints = true
# true: a window run starts with the machine and course of the last one
remember_choice = false
# with remember_choice: the last machine, 0 (Model A) to 2 (Model C)
last_machine = 0
# with remember_choice: the last course's file name without .kvr
last_course = ""
# keep every run of three laps in the run library (a window; headless: --keep-runs)
keep_runs = true
# the gap as you ride: "off", "own" (your machine's stored run) or "best" (the fastest)
splits = "off"
# a league's address ("http://host:8637"): its runs in the lists; "": no network
league = ""
# true: submit every kept run to the league, with the token of kvr-league register
league_submit = false
# true: smooth motion, pictures between the race's frames at the display's rate
smooth = false
# pictures per second of smooth motion where there is no vsync: 60, 120, 144 or 240
smooth_rate = 60
# the race's 3D view: "original" (640 x 400, scaled) or "native" (at the window's size)
render = "original"

# Keys: each game key is held by any of the keys listed, by their names as
# SDL gives them ("X", "Left", "Keypad 4", "Left Shift"). kvr --setup asks.
[keys]
# open the throttle
throttle = ["X"]
# brake
brake = ["Z"]
# lean left; in menus, switch between two answers
lean_left = ["Left", "Keypad 4"]
# lean right; in menus, switch between two answers
lean_right = ["Right", "Keypad 6"]
# shift up a gear (once per press); in menus, move the highlight up
gear_up = ["Up", "Keypad 8"]
# shift down a gear (once per press); in menus, move the highlight down
gear_down = ["Down", "Keypad 2"]
# confirm in menus; leave the goal screen
confirm = ["Return", "Keypad Enter"]
# leave the goal screen
leave = ["Space"]
# abandon the race; back out of menus
abandon = ["Escape"]
# the SHIFT key
shift = ["Left Shift", "Right Shift"]
# pause the game; press again to go on
pause = ["Pause", "F3"]
# on the selection screen: the course's runs, to watch one
runs = ["F1"]
# on the selection screen: choose the rivals
rivals = ["F2"]
# watching a run: pause and go on
watch_pause = ["F5"]
# watching a run, paused: one frame back
watch_frame_back = ["F6"]
# watching a run, paused: one frame forward
watch_frame_forward = ["F7"]
# watching a run: half the speed (down to 1/4)
watch_slower = ["F8"]
# watching a run: twice the speed (up to 8x)
watch_faster = ["F9"]
# watching a run: 5 seconds back
watch_jump_back = ["PageUp"]
# watching a run: 5 seconds forward
watch_jump_forward = ["PageDown"]
# watching a run: back to the start
watch_restart = ["Home"]
# watching a run: the next rider's cockpit
watch_view = ["F10"]
# in a race: show or hide the splits
splits = ["F4"]
# in the window: the keys of the screen, over the picture; again to hide
help = ["Tab"]
# on the title and the selection screen: the settings
settings = ["End"]

# Controllers: buttons by SDL's names ("a", "start", "dpup", "leftshoulder"),
# stick directions ("-leftx", "+lefty", ...), "lefttrigger", "righttrigger".
[pad]
# open the throttle
throttle = ["a", "righttrigger"]
# brake
brake = ["b", "lefttrigger"]
# lean left; in menus, switch between two answers
lean_left = ["dpleft", "-leftx"]
# lean right; in menus, switch between two answers
lean_right = ["dpright", "+leftx"]
# shift up a gear (once per press); in menus, move the highlight up
gear_up = ["dpup", "rightshoulder", "-lefty"]
# shift down a gear (once per press); in menus, move the highlight down
gear_down = ["dpdown", "leftshoulder", "+lefty"]
# confirm in menus; leave the goal screen
confirm = ["start"]
# leave the goal screen
leave = []
# abandon the race; back out of menus
abandon = ["back"]
# the SHIFT key
shift = []
# pause the game; press again to go on
pause = ["guide"]
# on the selection screen: the course's runs, to watch one
runs = []
# on the selection screen: choose the rivals
rivals = []
# watching a run: pause and go on
watch_pause = ["x"]
# watching a run, paused: one frame back
watch_frame_back = ["-rightx"]
# watching a run, paused: one frame forward
watch_frame_forward = ["+rightx"]
# watching a run: half the speed (down to 1/4)
watch_slower = ["+righty"]
# watching a run: twice the speed (up to 8x)
watch_faster = ["-righty"]
# watching a run: 5 seconds back
watch_jump_back = []
# watching a run: 5 seconds forward
watch_jump_forward = []
# watching a run: back to the start
watch_restart = []
# watching a run: the next rider's cockpit
watch_view = ["y"]
# in a race: show or hide the splits
splits = []
# in the window: the keys of the screen, over the picture; again to hide
help = []
# on the title and the selection screen: the settings
settings = []
)";

// Runs kvr in a window (the test's display) with a short script.
kvr::test::RunResult run_in_window(const TempDir& dir, std::vector<std::string> args) {
    // The script is written into the run's own directory, where the relative --script name finds
    // it. args is taken by value, so adding the option leaves the caller's list alone. The last
    // argument, false, turns headless mode off, so a test that calls this needs a display.
    write_file(dir.file("quit.txt"), "wait 30\n");
    args.push_back("--script=quit.txt");
    return run_kvr(dir.path(), args, "", false);
}

}  // namespace

TEST(Settings, TheFirstStartsFileHoldsEveryDefaultWithAComment) {
    // The text is compared byte for byte, so a reworded comment or a new setting has to be entered
    // in DEFAULT_FILE too. The rest closes the circle: parsing the text must give the values of a
    // default Settings, or the game would behave differently once the file exists.
    EXPECT_EQ(kc::default_settings_text(), DEFAULT_FILE);
    kc::Settings parsed;
    parsed.volume = 7;  // every value comes from the text
    parsed.bindings.keys[0] = {"Q"};
    std::vector<kc::SettingsProblem> problems;
    ASSERT_TRUE(kc::parse_settings(DEFAULT_FILE, parsed, problems));
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(same(parsed, kc::Settings{}));
}

// Each value of the first start's file changed: every one is read into
// its own field.
TEST(Settings, EverySettingOfTheFileIsRead) {
    struct Change {
        const char *from, *to;
    };
    // Each pair is searched with its line end, so the match covers the complete value and not the
    // start of a longer one. Names that share a beginning are kept apart by the equals sign:
    // "smooth = false" can't match in the smooth_rate line.
    const Change changes[] = {
        {"scale = 2\n", "scale = 5\n"},
        {"fullscreen = false\n", "fullscreen = true\n"},
        {"window_size = [0, 0]\n", "window_size = [900, 700]\n"},
        {"aspect = \"square\"\n", "aspect = \"4:3\"\n"},
        {"scaling = \"integer\"\n", "scaling = \"fit\"\n"},
        {"volume = 100\n", "volume = 35\n"},
        {"language = \"ja\"\n", "language = \"en\"\n"},
        {"reduce_flashing = false\n", "reduce_flashing = true\n"},
        {"smooth = false\n", "smooth = true\n"},
        {"smooth_rate = 60\n", "smooth_rate = 144\n"},
        {"render = \"original\"\n", "render = \"native\"\n"},
        {"hints = true\n", "hints = false\n"},
        {"remember_choice = false\n", "remember_choice = true\n"},
        {"last_machine = 0\n", "last_machine = 2\n"},
        {"last_course = \"\"\n", "last_course = \"KART\"\n"},
    };
    std::string text = DEFAULT_FILE;
    for (const Change& c : changes) {
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
    }
    // Every binding of both tables: the n-th of a table to "Fn" (keys) or
    // to "paddle1" (controller).
    std::string edited;
    std::string table;
    int n = 0;
    // Walks the text line by line, each line keeping its newline. The text must end in a newline:
    // otherwise find returns npos, npos + 1 wraps to 0, and the loop would start again from the
    // top without end. Keeping the newline also means that no line is empty, so line[0] can be
    // read even on a blank one.
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos) + 1;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        // A header starts the count anew, so throttle is number 1 in both tables. The name is
        // stored with its newline, which is why the comparison below includes one.
        if (line[0] == '[') table = line, n = 0;
        const size_t eq = line.find(" = ");
        // Top-level settings are passed over while no header has been seen, and so are comment
        // lines, which may hold an equals sign of their own.
        if (!table.empty() && line[0] != '#' && eq != std::string::npos) {
            ++n;
            line = line.substr(0, eq) +
                   (table == "[keys]\n" ? " = [\"F" + std::to_string(n) + "\"]\n" : " = [\"paddle1\"]\n");
        }
        edited += line;
    }

    kc::Settings expected;
    expected.scale = 5;
    expected.fullscreen = true;
    expected.window_width = 900;
    expected.window_height = 700;
    expected.aspect = kh::Aspect::FourThree;
    expected.scaling = kh::Scaling::Fit;
    expected.volume = 35;
    expected.language = kh::Language::English;
    expected.reduce_flashing = true;
    expected.smooth = true;
    expected.smooth_rate = 144;
    expected.render_native = true;
    expected.hints = false;
    expected.remember_choice = true;
    expected.last_machine = 2;
    expected.last_course = "KART";
    for (int k = 0; k < kh::GAME_KEY_COUNT; ++k) {
        // n is raised before it is used, so control 0 gets F1 and control k gets F(k + 1). This
        // ties the order of the [keys] lines to the order of the GameKey values: swapping two
        // lines in the default text fails here.
        expected.bindings.keys[k] = {"F" + std::to_string(k + 1)};
        expected.bindings.pad[k] = {"paddle1"};
    }
    // n was set back at [pad], so this counts the controller's lines alone; the key lines are
    // proved by their F numbers.
    EXPECT_EQ(n, kh::GAME_KEY_COUNT);
    kc::Settings parsed;
    std::vector<kc::SettingsProblem> problems;
    ASSERT_TRUE(kc::parse_settings(edited, parsed, problems)) << edited;
    // The message after << is built only when the check fails, that is when problems holds
    // something, so front() is not called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front().what;
    EXPECT_TRUE(same(parsed, expected)) << edited;
    // And none of the changes is a default.
    const kc::Settings d;
    // Were an expected value equal to its default, a parser that ignored the setting would still
    // pass the comparison above.
    EXPECT_NE(d.scale, expected.scale);
    EXPECT_NE(d.fullscreen, expected.fullscreen);
    EXPECT_NE(d.window_width, expected.window_width);
    EXPECT_NE(d.window_height, expected.window_height);
    EXPECT_NE(d.aspect, expected.aspect);
    EXPECT_NE(d.scaling, expected.scaling);
    EXPECT_NE(d.volume, expected.volume);
    EXPECT_NE(d.language, expected.language);
    EXPECT_NE(d.reduce_flashing, expected.reduce_flashing);
    EXPECT_NE(d.smooth, expected.smooth);
    EXPECT_NE(d.smooth_rate, expected.smooth_rate);
    EXPECT_NE(d.hints, expected.hints);
    EXPECT_NE(d.remember_choice, expected.remember_choice);
    EXPECT_NE(d.last_machine, expected.last_machine);
    EXPECT_NE(d.last_course, expected.last_course);
    // Several defaults are function keys themselves, so the numbering could land on a control's
    // own default. It does not: runs is F1 by default, but as the twelfth line it gets F12.
    for (int k = 0; k < kh::GAME_KEY_COUNT; ++k) {
        EXPECT_NE(d.bindings.keys[k], expected.bindings.keys[k]) << k;
        EXPECT_NE(d.bindings.pad[k], expected.bindings.pad[k]) << k;
    }
}

TEST(Settings, FaultsAreReportedByLineAndLeaveTheDefault) {
    struct Case {
        const char* text;
        int line;  // of the one problem
        // True when the text could be read as a whole and just an entry in it was refused; false
        // for a fault of syntax, after which no setting of the text is used.
        bool parsed;
    };
    // After a syntax fault even the good lines are dropped: "volume = 30" above an open array
    // leaves the volume at its default. The fault is then the one problem reported, although a and
    // b in another case are unknown names. An empty list is refused for throttle and for the
    // controller's brake, yet the default file holds empty lists, such as the controller's leave,
    // that parse without a problem.
    const std::vector<Case> cases = {
        {"volume = 101\n", 1, true},
        {"\nscale = 0\n", 2, true},
        {"language = \"fr\"\n", 1, true},
        {"aspect = \"wide\"\n", 1, true},
        {"scaling = \"blurry\"\n", 1, true},
        {"smooth_rate = 100\n", 1, true},
        {"fullscreen = 1\n", 1, true},
        {"window_size = [800]\n", 1, true},
        {"colour = 3\n", 1, true},
        {"[keys]\nthrottle = 3\n", 2, true},
        {"[keys]\nturbo = [\"T\"]\n", 2, true},
        {"[pad]\nthrottle = [\"trigger\"]\n", 2, true},
        {"volume = 30\nscale = [\n", 2, false},
        {"a = 1\nb = 2\n\nvolume = = 4\n", 4, false},
        // An array left open is the fault of its own line, not of the next.
        {"scale = 2\nvolume = [\nlanguage = \"en\"\n", 2, false},
        {"[keys]\nthrottle = [\"X\", # [ ] \"\n  \"W\",\n\n[pad]\n", 2, false},
        // No key at all: refused, the control keeps its keys.
        {"[keys]\nthrottle = []\n", 2, true},
        {"[pad]\nbrake = []\n", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kc::Settings s;
        std::vector<kc::SettingsProblem> problems;
        EXPECT_EQ(kc::parse_settings(c.text, s, problems), c.parsed);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, c.line) << problems[0].what;
        EXPECT_TRUE(same(s, kc::Settings{}));
    }
    // Problems come in the order of the lines.
    {
        kc::Settings s;
        std::vector<kc::SettingsProblem> problems;
        ASSERT_TRUE(kc::parse_settings(
            "volume = 101\nscale = 0\n[keys]\nthrottle = []\nbrake = 3\n[pad]\nlean_left = 1\n", s,
            problems));
        std::vector<int> lines;
        for (const auto& p : problems) lines.push_back(p.line);
        EXPECT_EQ(lines, (std::vector<int>{1, 2, 4, 5, 7}));
        EXPECT_NE(problems[2].what.find("keeps [\"X\"]"), std::string::npos) << problems[2].what;
    }
    // The good settings beside a bad one are used.
    kc::Settings s;
    std::vector<kc::SettingsProblem> problems;
    // 250 is refused, yet the parse returns true and goes on to the lines below. The brake key is
    // given as a bare string, which counts as a list of one name.
    ASSERT_TRUE(kc::parse_settings("volume = 250\nlanguage = \"en\"\n[keys]\nbrake = \"S\"\n", s, problems));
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
    // A new value goes directly after the last value of its table, before the blank line that
    // parts it from the next. For a top-level value the place decides the meaning: in TOML a line
    // below a header belongs to that table, so volume written under [keys] would no longer be the
    // top-level setting. In the last case the text has no final newline, so one must be added
    // before the blank line and the new header.
    const std::vector<Case> cases = {
        {"a value replaced", "# mine\nvolume = 40   # quiet\n", "", "volume", "70",
         "# mine\nvolume = 70   # quiet\n"},
        {"an array over lines", "[keys]\nthrottle = [\n  \"W\",\n]\n# end\n", "keys", "throttle", "[\"X\"]",
         "[keys]\nthrottle = [\"X\"]\n# end\n"},
        {"a new value after the table's last", "[keys]\nbrake = [\"S\"]\n\n[pad]\na = 1\n", "keys",
         "throttle", "[\"W\"]", "[keys]\nbrake = [\"S\"]\nthrottle = [\"W\"]\n\n[pad]\na = 1\n"},
        {"a top-level value before the first table", "scale = 2\n[keys]\n", "", "window_size", "[800, 500]",
         "scale = 2\nwindow_size = [800, 500]\n[keys]\n"},
        {"a top-level value above the first table's comments", "scale = 2\n\n# my keys\n[keys]\n", "",
         "volume", "50", "scale = 2\nvolume = 50\n\n# my keys\n[keys]\n"},
        {"a file of comments and a table", "# mine\n[keys]\n", "", "volume", "50",
         "# mine\nvolume = 50\n[keys]\n"},
        {"a missing table", "scale = 2", "pad", "pause", "[\"y\"]", "scale = 2\n\n[pad]\npause = [\"y\"]\n"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        ASSERT_TRUE(kc::set_setting_text(text, c.table, c.key, c.value)) << c.what;
        EXPECT_EQ(text, c.after) << c.what;
    }
    std::string broken = "scale = [\n";
    // Text that does not parse is refused, and since the string is edited in place it must come
    // back unchanged, or a caller could write half an edit to the player's file.
    EXPECT_FALSE(kc::set_setting_text(broken, "", "scale", "3"));
    EXPECT_EQ(broken, "scale = [\n");
    // Quotes and backslashes in a name have to be escaped, or they would end or garble the TOML
    // string: a single backslash becomes two.
    EXPECT_EQ(kc::toml_string_array({"Left Shift", "\"", "\\"}), "[\"Left Shift\", \"\\\"\", \"\\\\\"]");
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
    // No writer has the FIFO open, so a plain open for reading would hang the test instead of
    // failing it. The check after the write shows that the FIFO was not replaced by a normal file
    // either.
    EXPECT_FALSE(kc::read_text_file(fifo).ok());
    EXPECT_FALSE(kc::write_settings_file(fifo, "volume = 10\n").ok());
    EXPECT_TRUE(fs::is_fifo(fifo));

    const std::string real = dir.file("dotfiles-kvr.conf");
    write_file(real, "volume = 40\n");
    const std::string link = dir.file("kvr.conf");
    fs::create_symlink(real, link);
    const kvr::Result<void> written = kc::write_settings_file(link, "volume = 70\n");
    ASSERT_TRUE(written.ok()) << written.error().message;
    // Renaming a new file over the given path would turn the link into a plain file and leave the
    // real one at 40. This check and the next show together that the link was followed.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "volume = 70\n");
    const kvr::Result<std::string> text = kc::read_text_file(link);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "volume = 70\n");

    fs::create_symlink(dir.file("nothing"), dir.file("dangling.conf"));
    EXPECT_FALSE(kc::write_settings_file(dir.file("dangling.conf"), "volume = 1\n").ok());
    EXPECT_FALSE(fs::exists(dir.file("nothing")));
    // Nothing left behind but the files themselves.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(Settings, CommandLineOptionsWinOverTheFile) {
    kc::Settings s;
    s.scale = 3;
    s.window_width = 1000;
    s.window_height = 700;
    s.volume = 20;
    s.language = kh::Language::English;
    s.fullscreen = true;
    const char* argv[] = {"kvr",          "--scale=4",         "--lang=ja", "--volume=0",      "--windowed",
                          "--aspect=4:3", "--reduce-flashing", "--smooth",  "--render=native", "-b2"};
    const kvr::Result<kc::HostOptions> options = kc::parse_host_options(10, argv);
    ASSERT_TRUE(options.ok()) << options.error().message;
    kc::apply_setting_options(*options, s);
    EXPECT_EQ(s.scale, 4);
    EXPECT_EQ(s.window_width, 0);  // an explicit scale picks the size
    // Zero is a real choice, not a sign that the option was left out, so it has to replace the
    // file's 20.
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.language, kh::Language::Japanese);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.aspect, kh::Aspect::FourThree);
    EXPECT_TRUE(s.reduce_flashing);
    EXPECT_TRUE(s.smooth);
    EXPECT_TRUE(s.render_native);

    std::string error;
    // --bogus must stay last: error keeps the message of the final round only, and the check below
    // wants the hint at --help from the unknown option, not from a bad value.
    for (const char* bad : {"--volume=101", "--lang=fr", "--aspect=16:9", "--render=fast", "--bogus"}) {
        const char* words[] = {"kvr", bad};
        const kvr::Result<kc::HostOptions> o = kc::parse_host_options(2, words);
        ASSERT_FALSE(o.ok()) << bad;
        error = o.error().message;
    }
    EXPECT_NE(error.find("--help"), std::string::npos) << error;
}

TEST(SettingsEndToEnd, AWindowsFirstStartWritesTheDefaultsAndABadFileIsKept) {
    NEED_DISPLAY();
    TempDir dir;
    const std::string file = dir.file("config/kvr/kvr.conf");
    // kvr looks for its settings under this directory, so the runs don't touch the file of the
    // person running the tests.
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    // Headless runs leave the player's settings alone.
    EXPECT_EQ(run_kvr(dir.path(), {}, "wait 10\n").exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    kvr::test::RunResult r = run_in_window(dir, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(file), kc::default_settings_text());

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
    // Taken out again so that later tests in this process don't look there. The checks above are
    // EXPECTs, which go on after a failure, so this line is reached in that case too.
    unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsEndToEnd, SetupAsksForEachBindingAndKeepsTheOtherLines) {
    TempDir dir;
    write_file(dir.file("kvr.conf"),
               "# my settings\nvolume = 40   # quieter\n\n[keys]\nthrottle = [\"W\"]  # mine\n");
    // Each new key replaces the list (RETURN) or joins it (SPACE): THROTTLE
    // replaced, BRAKE kept, LEAN LEFT added to, LEAN RIGHT replaced, GEAR
    // UP added to; GEAR DOWN's answer is taken back with ESC, and the rest
    // are kept by ESC.
    std::string script =
        "wait 60\nshot first.png\nkeytap Left Ctrl\nwait 10\nshot second.png\nkeytap Return\n"
        "keytap Escape\nkeytap A\nkeytap Space\nkeytap D\nkeytap Return\n"
        "keytap PageUp\nkeytap Space\nwait 10\nshot sixth.png\nkeytap S\nkeytap Escape\n";
    // Controls 0 to 5 are answered above, so the rest begin at 6 and take one ESC each. The loop
    // follows GAME_KEY_COUNT, because with an ESC too few the setup would still be at a prompt
    // when done.png is taken.
    for (int k = 6; k < kh::GAME_KEY_COUNT; ++k) script += "keytap Escape\n";
    script += "wait 10\nshot done.png\nkeytap Space\nwait 100\n";
    const kvr::test::RunResult r = run_kvr(dir.path(), {"--setup", "--config=kvr.conf"}, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only controls whose keys changed are written. throttle is replaced in place and keeps its
    // comment; lean_left had no line, so its default list is written out with A joined to it.
    // brake and gear_down, kept by ESC, get no line and go on following the defaults.
    EXPECT_EQ(read_file(dir.file("kvr.conf")),
              "# my settings\nvolume = 40   # quieter\n\n[keys]\nthrottle = [\"Left Ctrl\"]  # mine\n"
              "lean_left = [\"Left\", \"Keypad 4\", \"A\"]\nlean_right = [\"D\"]\n"
              "gear_up = [\"Up\", \"Keypad 8\", \"PageUp\"]\n");
    // The screens: a prompt box on the background, a new prompt for each.
    kvr::test::Image first, sixth, done;
    ASSERT_TRUE(kvr::test::load_png(dir.file("first.png"), first));
    ASSERT_TRUE(kvr::test::load_png(dir.file("sixth.png"), sixth));
    ASSERT_TRUE(kvr::test::load_png(dir.file("done.png"), done));
    EXPECT_EQ(first.at(155, 145), 0x0000CCu);  // the box's fill, colour 9
    kvr::test::Image second;
    ASSERT_TRUE(kvr::test::load_png(dir.file("second.png"), second));
    // Each picture is compared with the first over the prompt area, 337 x 145 pixels. second was
    // taken with a key pressed but not yet confirmed, sixth after GEAR UP was answered. More than
    // 100 pixels must differ, so a few stray ones don't pass for a new prompt.
    for (const kvr::test::Image* other : {&sixth, &second}) {
        int differ = 0;
        for (int y = 142; y <= 286; ++y)
            for (int x = 152; x <= 488; ++x) differ += first.at(x, y) != other->at(x, y);
        EXPECT_GT(differ, 100);
    }
    // The game's own race afterwards reads the new keys.
    kc::Settings s;
    std::vector<kc::SettingsProblem> problems;
    ASSERT_TRUE(kc::parse_settings(read_file(dir.file("kvr.conf")), s, problems));
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::GearUp)],
              (std::vector<std::string>{"Up", "Keypad 8", "PageUp"}));
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::GearDown)],
              (std::vector<std::string>{"Down", "Keypad 2"}));
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::Brake)], std::vector<std::string>{"Z"});

    // A file that cannot be parsed is not touched: setup refuses.
    write_file(dir.file("bad.conf"), "scale = [\n");
    // The same answers are sent again, but setup must end with 1 and save none of them, as there
    // is no sound way to edit text that does not parse.
    const kvr::test::RunResult refused = run_kvr(dir.path(), {"--setup", "--config=bad.conf"}, script);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(read_file(dir.file("bad.conf")), "scale = [\n");
}

// remember_choice: a window run starts with the machine and course that
// the last one ended with; off (the default), nothing is kept.
TEST(SettingsEndToEnd, RememberChoiceKeepsTheMachineAndCourse) {
    NEED_DISPLAY();
    TempDir dir;
    for (const auto& e : std::filesystem::directory_iterator(KVR_SAMPLES_DIR))
        std::filesystem::copy_file(e.path(), dir.path() / e.path().filename());
    // Model B and CHICANE chosen, then back to the title and out.
    const std::string choose =
        "wait 140\ntap RETURN\nwait 160\ntap RETURN\nwait 20\ntap DOWN\ntap RETURN\nwait 20\ntap DOWN\n"
        "tap RETURN\nwait 20\ntap DOWN\ntap RETURN\nwait 20\ntap ESC\nwait 150\ntap ESC\nwait 150\n";
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        const std::string conf = on ? "remember_choice = true\n" : "volume = 50\n";
        write_file(dir.file("kvr.conf"), conf);
        kvr::test::RunResult r = run_kvr(dir.path(), {"--config=kvr.conf"}, choose, false);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (!on) {
            // Compared as a whole: with the option off, the run may not add last_machine or
            // last_course, nor any other line.
            EXPECT_EQ(read_file(dir.file("kvr.conf")), conf);
            continue;
        }
        kc::Settings s;
        std::vector<kc::SettingsProblem> problems;
        ASSERT_TRUE(kc::parse_settings(read_file(dir.file("kvr.conf")), s, problems));
        // One step down from Model A, number 0, gives Model B, number 1. The course is kept by its
        // file name without .kvr.
        EXPECT_EQ(s.last_machine, 1);
        EXPECT_EQ(s.last_course, "CHICANE");
        // The next start: Race Start at once rides CHICANE, with Model B.
        r = run_kvr(dir.path(), {"--config=kvr.conf", "--trace=trace.csv"},
                    "wait 140\ntap RETURN\nwait 160\ntap DOWN\ntap DOWN\ntap RETURN\nwait 800\n", false);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // This run goes from the title to Race Start without choosing a machine or course, so the
        // trace has content only if the remembered course was taken up.
        EXPECT_FALSE(read_file(dir.file("trace.csv")).empty()) << "a course was chosen";
        ASSERT_TRUE(kc::parse_settings(read_file(dir.file("kvr.conf")), s, problems));
        EXPECT_EQ(s.last_machine, 1);
        EXPECT_EQ(s.last_course, "CHICANE");
    }
}
