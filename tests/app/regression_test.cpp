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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace fs = std::filesystem;

namespace {

const fs::path SESSIONS = fs::path(KVR_SOURCE_DIR) / "tests" / "regression";

uint64_t fnv1a(const std::string& data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "name size hash" per file of the directory, sorted by name.
std::string manifest(const fs::path& dir) {
    std::map<std::string, std::string> rows;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string data = kvr::test::read_file(e.path().string());
        std::ostringstream row;
        row << e.path().filename().string() << ' ' << data.size() << ' ' << std::hex << fnv1a(data);
        rows[e.path().filename().string()] = row.str();
    }
    std::string out;
    for (const auto& [name, row] : rows) out += row + "\n";
    return out;
}

std::vector<fs::path> sessions() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(SESSIONS))
        if (e.is_directory()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class Regression : public ::testing::TestWithParam<fs::path> {};

TEST_P(Regression, GivesTheRecordedOutputs) {
    const bool record = std::getenv("KVR_REGRESSION_RECORD") != nullptr;
    const fs::path& session = GetParam();
    kvr::test::TempDir dir;
    bool samples = false;
    std::string args_line, script;
    for (const auto& e : fs::directory_iterator(session)) {
        const std::string name = e.path().filename().string();
        if (name == "samples")
            samples = true;
        else if (name == "args")
            args_line = kvr::test::read_file(e.path().string());
        else if (name == "script.txt")
            script = kvr::test::read_file(e.path().string());
        else if (name != "expected.txt")
            fs::copy_file(e.path(), dir.path() / name);
    }
    if (samples) {
#ifdef KVR_SAMPLES_DIR
        for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
            fs::copy_file(e.path(), dir.path() / e.path().filename());
#else
        GTEST_SKIP() << "no sample courses in this build";
#endif
    }
    const kvr::test::RunResult r = kvr::test::run_kvr(dir.path(), split_words(args_line), script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string got = manifest(dir.path());
    const fs::path expected_file = session / "expected.txt";
    if (record) {
        std::ofstream(expected_file, std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(got, kvr::test::read_file(expected_file.string()));
}

INSTANTIATE_TEST_SUITE_P(Sessions, Regression, ::testing::ValuesIn(sessions()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             return info.param.filename().string();
                         });

}  // namespace
