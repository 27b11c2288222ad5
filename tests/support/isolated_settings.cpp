// Every test, and every kvr it starts, reads and writes its settings file
// (and keeps its runs) in a directory of its own, never the settings of whoever runs the tests nor
// those another test of the same run left behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class IsolatedSettings : public ::testing::EmptyTestEventListener {
public:
    IsolatedSettings() { fresh(); }
    ~IsolatedSettings() override { remove(); }

    void OnTestStart(const ::testing::TestInfo&) override { fresh(); }

private:
    void fresh() {
        remove();
        std::string pattern = (std::filesystem::temp_directory_path() / "kvr-config-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir_ = pattern;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        // Not a first start: the window names no help key over the
        // pictures that tests compare (the tests of the hint make their own
        // directory).
        std::error_code ec;
        std::filesystem::create_directories(dir_ + "/kvr", ec);
        if (FILE* f = std::fopen((dir_ + "/kvr/kvr.conf").c_str(), "w")) {
            std::fputs("hints = false\n", f);
            std::fclose(f);
        }
        // Kept runs too go into the test's own directory.
        setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    }
    void remove() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }

    std::string dir_;
};

// Registered before main runs; gtest owns (and deletes) it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new IsolatedSettings);
    return true;
}();

}  // namespace
