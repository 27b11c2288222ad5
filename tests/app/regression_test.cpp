// Fixed scripted sessions whose every output must stay byte-identical:
// the shots, the race trace, the beeper log and the files the game saves.
//
// Each folder of tests/regression is one session: `script.txt`, `args`
// (the command line, one line), the course and record files it starts
// with, and `samples` (an empty marker) when the session also starts with
// the built sample courses. `expected.txt` lists every file the play
// directory holds after the run, with its size and a 64-bit FNV-1a hash.
//
// After a change that is meant to change what the player sees or keeps,
// record the sessions anew with KVR_REGRESSION_RECORD=1 and say why in the
// commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/regression_session.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> sessions() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kvr::test::REGRESSION_SESSIONS))
        if (e.is_directory()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class Regression : public ::testing::TestWithParam<fs::path> {};

TEST_P(Regression, GivesTheRecordedOutputs) {
    const bool record = std::getenv("KVR_REGRESSION_RECORD") != nullptr;
    const fs::path& session = GetParam();
    kvr::test::TempDir dir;
    const kvr::test::Session s = kvr::test::prepare_session(session, dir.path());
    if (!s.ready) GTEST_SKIP() << "no sample courses in this build";
    const kvr::test::RunResult r =
        kvr::test::run_kvr(dir.path(), kvr::test::split_words(s.args_line), s.script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string got = kvr::test::manifest(dir.path());
    const fs::path expected_file = session / "expected.txt";
    if (record) {
        std::ofstream(expected_file, std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(got, kvr::test::read_file(expected_file.string()));
}

// With smooth motion the pictures between frames are drawn (headless, at
// their virtual times) and nothing the session writes changes.
TEST_P(Regression, GivesTheRecordedOutputsWithSmoothMotion) {
    if (std::getenv("KVR_REGRESSION_RECORD")) GTEST_SKIP() << "recording";
    const fs::path& session = GetParam();
    kvr::test::TempDir dir;
    const kvr::test::Session s = kvr::test::prepare_session(session, dir.path());
    if (!s.ready) GTEST_SKIP() << "no sample courses in this build";
    if (s.shows_settings) GTEST_SKIP() << "its pictures show the smooth setting";
    std::vector<std::string> args = kvr::test::split_words(s.args_line);
    args.push_back("--smooth");
    const kvr::test::RunResult r = kvr::test::run_kvr(dir.path(), args, s.script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kvr::test::manifest(dir.path()), kvr::test::read_file((session / "expected.txt").string()));
}

// With the native view each frame's picture is drawn at a window's size
// too (headless, shown to nobody) and nothing the session writes changes:
// its shots are the original pictures.
TEST_P(Regression, GivesTheRecordedOutputsWithTheNativeView) {
    if (std::getenv("KVR_REGRESSION_RECORD")) GTEST_SKIP() << "recording";
    const fs::path& session = GetParam();
    kvr::test::TempDir dir;
    const kvr::test::Session s = kvr::test::prepare_session(session, dir.path());
    if (!s.ready) GTEST_SKIP() << "no sample courses in this build";
    if (s.shows_settings) GTEST_SKIP() << "its pictures show the render and smooth settings";
    std::vector<std::string> args = kvr::test::split_words(s.args_line);
    args.push_back("--render=native");
    args.push_back("--smooth");
    const kvr::test::RunResult r = kvr::test::run_kvr(dir.path(), args, s.script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kvr::test::manifest(dir.path()), kvr::test::read_file((session / "expected.txt").string()));
}

INSTANTIATE_TEST_SUITE_P(Sessions, Regression, ::testing::ValuesIn(sessions()),
                         [](const ::testing::TestParamInfo<fs::path>& session) {
                             return session.param.filename().string();
                         });

}  // namespace
