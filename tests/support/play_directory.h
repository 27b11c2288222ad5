// A test in a fresh play directory: while it runs the current directory is
// an empty one of its own, and the game starts from the program-start race
// state with the default options, no course and no course or record file
// name. The directory and the state are left so again at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/program_options.h"
#include "game/race_state.h"
#include "game/track.h"
#include "support/e2e.h"

namespace kvr::test {

class PlayDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        ASSERT_FALSE(dir_.path().empty());
        std::filesystem::current_path(dir_.path());
        program_start_state();
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        program_start_state();
    }

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    static void program_start_state() {
        reset_race_state();
        ProgramOptions = ProgramOptionsData{};
        course_file_name[0] = 0;
        record_file_name[0] = 0;
        edge_x[0] = END_MARK;
        point_x[0] = END_MARK;
    }

    TempDir dir_;
    std::filesystem::path old_dir_;
};

}  // namespace kvr::test
