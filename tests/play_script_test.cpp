// scripts/play.sh on a machine without a display: it says what is missing
// and ends before it installs or builds anything; with a display, or for a
// headless run, it goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace fs = std::filesystem;
using kvr::test::read_file;
using kvr::test::shell_quote;
using kvr::test::TempDir;
using kvr::test::write_file;

namespace {

TEST(PlayScript, WithoutADisplayItEndsAtOnceNamingWhatIsMissing) {
    struct Case {
        const char* what;
        std::string env;   // display variables set for the run
        std::string args;  // passed to play.sh
        bool refused;
    };
    const Case cases[] = {
        {"no display", "", "", true},
        {"empty variables", "DISPLAY= WAYLAND_DISPLAY=", "-b1", true},
        {"X11", "DISPLAY=:99", "", false},
        {"Wayland", "WAYLAND_DISPLAY=wayland-0", "", false},
        {"headless run", "", "--headless --script=s.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script in a tree of its own whose setup step only leaves a
        // mark and stops there.
        TempDir tree;
        fs::create_directories(tree.path() / "scripts");
        fs::copy_file(fs::path(KVR_SOURCE_DIR) / "scripts" / "play.sh", tree.path() / "scripts" / "play.sh");
        write_file(tree.file("scripts/setup.sh"), "touch \"$(dirname \"$0\")/../setup-ran\"\nexit 7\n");

        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + c.env + " sh " +
                                shell_quote(tree.file("scripts/play.sh")) + " " + c.args + " >" +
                                shell_quote(tree.file("out.txt")) + " 2>" +
                                shell_quote(tree.file("err.txt")) + " </dev/null";
        const int status = std::system(cmd.c_str());
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string err = read_file(tree.file("err.txt"));
        if (c.refused) {
            EXPECT_EQ(code, 1);
            EXPECT_FALSE(fs::exists(tree.path() / "setup-ran")) << "nothing is installed or built";
            EXPECT_NE(err.find("no display"), std::string::npos) << err;
            EXPECT_NE(err.find("DISPLAY (X11)"), std::string::npos) << err;
            EXPECT_NE(err.find("WAYLAND_DISPLAY (Wayland)"), std::string::npos) << err;
            EXPECT_EQ(read_file(tree.file("out.txt")), "");
        } else {
            EXPECT_EQ(code, 7) << err;
            EXPECT_TRUE(fs::exists(tree.path() / "setup-ran"));
            EXPECT_EQ(err, "");
        }
    }
}

// With --league the player's path also brings the league's client: its
// libraries, the build switch and the target, and the game still starts
// with the other arguments. setup.sh, cmake, ninja and the launcher are
// stand-ins that write down how they were called.
TEST(PlayScript, LeagueBuildsTheLeaguesClientToo) {
    struct Case {
        std::string args;
        std::string setup, cmake_switch, ninja, game;
    };
    const Case cases[] = {
        {"-b1 --league --scale=2", "play league", "-DKVR_BUILD_LEAGUE=ON",
         "-C build kvr kvr_samples kvr-league", "-b1 --scale=2"},
        {"-b1", "play", "-DKVR_BUILD_LEAGUE=OFF", "-C build kvr kvr_samples", "-b1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir tree;
        fs::create_directories(tree.path() / "scripts");
        fs::create_directories(tree.path() / "bin");
        fs::create_directories(tree.path() / "build");
        fs::copy_file(fs::path(KVR_SOURCE_DIR) / "scripts" / "play.sh", tree.path() / "scripts" / "play.sh");
        const std::string log = tree.file("log.txt");
        auto stand_in = [&](const std::string& path, const std::string& name) {
            write_file(path, "#!/bin/sh\necho \"" + name + " $*\" >>" + shell_quote(log) + "\n");
            fs::permissions(path, fs::perms::owner_all);
        };
        stand_in(tree.file("scripts/setup.sh"), "setup");
        stand_in(tree.file("bin/cmake"), "cmake");
        stand_in(tree.file("bin/ninja"), "ninja");
        stand_in(tree.file("build/kvr-play"), "game");
        const std::string cmd = "env DISPLAY=:99 PATH=" + shell_quote(tree.file("bin")) + ":\"$PATH\" sh " +
                                shell_quote(tree.file("scripts/play.sh")) + " " + c.args + " >/dev/null 2>" +
                                shell_quote(tree.file("err.txt")) + " </dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(tree.file("err.txt"));
        const std::string ran = read_file(log);
        EXPECT_NE(ran.find("setup " + c.setup + "\n"), std::string::npos) << ran;
        EXPECT_NE(ran.find(c.cmake_switch), std::string::npos) << ran;
        EXPECT_NE(ran.find("ninja " + c.ninja + "\n"), std::string::npos) << ran;
        EXPECT_NE(ran.find("game " + c.game + "\n"), std::string::npos) << ran;
    }
}

}  // namespace
