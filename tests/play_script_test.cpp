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

}  // namespace
