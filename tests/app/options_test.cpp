/*
 * Checks the command line at two levels. The game's short options are parsed in process by
 * parse_option_words, which fills a ProgramOptionsData that the tests compare field by field.
 * Help, unknown options and the choice of display need a real process, so run_plain starts the
 * built program through the shell and hands back its exit code and both outputs. Each parse gets a
 * fresh options object, so no flag carries over from an earlier one.
 */
#include "app/options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/host_options.h"
#include "config/settings.h"
#include "host/key_bindings.h"
#include "support/e2e.h"

using kvr::ParseResult;
using kvr::ProgramOptionsData;

namespace {

// One command line and what it must give. rivals and pace count only when result is Ok; rows with
// Usage hold 0 there as filler.
struct OptionCase {
    std::vector<const char*> words;
    ParseResult result;
    int rivals;
    uint16_t pace;
};

// Puts a program name in front, as main would receive it, so the words start at index 1. The array
// has no closing null pointer: the count alone marks its end.
ParseResult parse(const std::vector<const char*>& words, ProgramOptionsData& out) {
    std::vector<const char*> argv{"kvr"};
    argv.insert(argv.end(), words.begin(), words.end());
    return kvr::parse_option_words(static_cast<int>(argv.size()), argv.data(), out);
}

}  // namespace

TEST(Options, RivalsAndPaceRules) {
    // Without options 3 rivals and a pace of 5 apply. One digit is read, so -b22 means 2. The
    // range is judged on the last value given: -b9 followed by -b2 is accepted as 2, while -b4
    // alone leads to the usage text. A help word wins wherever it stands. Words without a leading
    // dash or slash, and unknown letters such as -q, change nothing.
    const OptionCase cases[] = {
        {{}, ParseResult::Ok, 3, 5},
        {{"-b0"}, ParseResult::Ok, 0, 5},
        {{"-b3"}, ParseResult::Ok, 3, 5},
        {{"-B2"}, ParseResult::Ok, 2, 5},
        {{"/b1"}, ParseResult::Ok, 1, 5},
        {{"-b4"}, ParseResult::Usage, 0, 0},
        {{"-b-"}, ParseResult::Usage, 0, 0},
        {{"-b"}, ParseResult::Usage, 0, 0},
        {{"-b9", "-b2"}, ParseResult::Ok, 2, 5},
        {{"-b2", "-h", "-b9"}, ParseResult::Usage, 0, 0},
        {{"-b22"}, ParseResult::Ok, 2, 5},
        {{"-t0"}, ParseResult::Ok, 3, 0},
        {{"-t9"}, ParseResult::Ok, 3, 9},
        {{"-T7"}, ParseResult::Ok, 3, 7},
        {{"-t"}, ParseResult::Usage, 0, 0},
        {{"-tx"}, ParseResult::Usage, 0, 0},
        {{"-?"}, ParseResult::Usage, 0, 0},
        {{"-H"}, ParseResult::Usage, 0, 0},
        {{"/h"}, ParseResult::Usage, 0, 0},
        {{"race", "b4", "x"}, ParseResult::Ok, 3, 5},
        {{"--headless", "--script=/tmp/x", "--max-ticks=10"}, ParseResult::Ok, 3, 5},
        {{"-"}, ParseResult::Ok, 3, 5},
        {{"-q"}, ParseResult::Ok, 3, 5},
    };
    for (const auto& c : cases) {
        ProgramOptionsData o;
        ParseResult r = parse(c.words, o);
        std::string label;
        for (auto* w : c.words) label += std::string(w) + " ";
        EXPECT_EQ(r, c.result) << label;
        // After a usage result the fields have no agreed values, so they are compared only when
        // both sides are Ok.
        if (r == ParseResult::Ok && c.result == ParseResult::Ok) {
            EXPECT_EQ(o.rivals_shown, c.rivals) << label;
            EXPECT_EQ(o.pace_ticks, c.pace) << label;
        }
    }
}

TEST(Options, FlagsInEitherCaseAndSlash) {
    ProgramOptionsData o;
    ASSERT_EQ(parse({"/s"}, o), ParseResult::Ok);
    EXPECT_TRUE(o.sound_off);
    ProgramOptionsData o2;
    ASSERT_EQ(parse({"-S", "-sound", "-N", "-c", "-F"}, o2), ParseResult::Ok);
    EXPECT_TRUE(o2.sound_off);
    EXPECT_TRUE(o2.invert_palette);
    EXPECT_TRUE(o2.auto_centre);
    EXPECT_TRUE(o2.show_timing);
    // Parsed apart from the flags above, where -N sets invert_palette anyway: only here can it be
    // seen that the n inside "-sound" is not taken as a flag.
    ProgramOptionsData o3;
    ASSERT_EQ(parse({"-sound"}, o3), ParseResult::Ok);
    EXPECT_TRUE(o3.sound_off);
    EXPECT_FALSE(o3.invert_palette);
}

namespace {

// Runs kvr (no --headless) with a shell prefix, e.g. to take the display
// away; output in dir.
kvr::test::RunResult run_plain(const kvr::test::TempDir& dir, const std::string& prefix,
                               const std::string& args) {
    // The directory and the program are quoted, while prefix and args are left for the shell to
    // split into words. Input comes from /dev/null, so the program cannot wait for a terminal.
    const std::string cmd = "cd " + kvr::test::shell_quote(dir.path().string()) + " && " + prefix + " " +
                            kvr::test::shell_quote(KVR_BINARY) + " " + args +
                            " >out.txt 2>err.txt </dev/null";
    const int status = std::system(cmd.c_str());
    kvr::test::RunResult r;
    // std::system returns a wait status, not an exit code; -1 stands for an end without one and
    // matches none of the expected codes.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = kvr::test::read_file(dir.file("out.txt"));
    r.err = kvr::test::read_file(dir.file("err.txt"));
    return r;
}

}  // namespace

TEST(HostOptions, HelpListsEveryOptionControlAndSettingInEnglish) {
    kvr::test::TempDir dir;
    const kvr::test::RunResult r = run_plain(dir, "", "--help");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // The words come from the program's own tables, so an option, setting or key added there must
    // also appear in the help for this test to pass.
    for (const auto& o : kvr::config::host_option_infos())
        EXPECT_NE(r.out.find(o.word), std::string::npos) << o.word;
    for (const auto& s : kvr::config::setting_infos())
        EXPECT_NE(r.out.find(s.key), std::string::npos) << s.key;
    for (int k = 0; k < kvr::host::GAME_KEY_COUNT; ++k)
        EXPECT_NE(r.out.find(kvr::host::game_key_info(k).setting), std::string::npos);
    // The space after "-c", "-s" and "-n" matters: without it "-s" would also be found inside
    // "--script".
    for (const char* word : {"-b0", "-c ", "-s ", "-n ", "-?, -h", "F11", "F12", "Mouse"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // The bytes are taken as unsigned because a signed char of 0x80 or more is negative and would
    // pass the comparison.
    for (unsigned char c : r.out) EXPECT_LT(c, 0x80);  // English only

    // -h keeps the game's own usage text; an unknown option names --help.
    EXPECT_EQ(run_plain(dir, "", "-h").out.find("--help"), std::string::npos);
    const kvr::test::RunResult unknown = run_plain(dir, "", "--colour");
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("--colour"), std::string::npos);
    EXPECT_NE(unknown.err.find("--help"), std::string::npos);
    // The game's options come first, as they always have.
    EXPECT_EQ(run_plain(dir, "", "-h --colour").exit_code, 0);
}

TEST(HostOptions, WithoutADisplayTheWindowIsRefused) {
    kvr::test::TempDir dir;
    // A short script, so that a window that opens after all closes by itself and the test fails
    // instead of hanging.
    kvr::test::write_file(dir.file("quit.txt"), "wait 10\n");
    // SDL_VIDEODRIVER is removed as well, because a driver named there counts as asked for, as the
    // last run of this test shows.
    const kvr::test::RunResult r =
        run_plain(dir, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "--script=quit.txt");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    // A display that is named but cannot be reached is named in the message.
    const kvr::test::RunResult unreachable =
        run_plain(dir, "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:9999", "--script=quit.txt");
    EXPECT_EQ(unreachable.exit_code, 1);
    EXPECT_NE(unreachable.err.find("DISPLAY=:9999"), std::string::npos) << unreachable.err;
    EXPECT_NE(unreachable.err.find("--headless"), std::string::npos) << unreachable.err;
    // Asked for by name, SDL's offscreen driver is used.
    const kvr::test::RunResult asked =
        run_plain(dir, "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy",
                  "--script=quit.txt");
    // Exit code 0 means that the script was played to its end with no display; the dummy audio
    // driver removes the need for a sound device.
    EXPECT_EQ(asked.exit_code, 0) << asked.err;
}
