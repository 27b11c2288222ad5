// What the league asks of the game's own rules: is this a course the game
// loads and the editor could have made, does this run finish three laps on
// it (ridden as a ghost rides it in a race), and the record file's bytes.
// The game keeps its race state in process-wide tables, so the checks here
// run one at a time (they take a lock); each leaves the tables as it found
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "game/record_file.h"
#include "league/store.h"

namespace kvr::league {

// The largest course file the game loads, and the largest run a record
// file holds (frames and terminator).
extern const size_t COURSE_BYTES_MAX;
extern const size_t RUN_BYTES_MAX;

struct CourseCheck {
    bool ok = false;
    std::string reason;  // why it was refused
    int points = 0;      // control points
};
// The game's process-wide tables (track arrays, race state, pages) are
// used by one check or drawing at a time: whoever uses them holds this.
std::unique_lock<std::mutex> game_tables_turn();

CourseCheck check_course(const std::vector<uint8_t>& bytes);

struct RunCheck {
    bool finished = false;
    std::string reason;  // why it does not count
    RunTimes times;
};
// `course` must have passed check_course.
RunCheck check_run(const std::vector<uint8_t>& course, int machine, const std::vector<uint8_t>& run);

// A record file's blocks (per slot the machine model and the run's frame
// bytes), read as the game reads them, and written.
RecordBlocks read_record(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> write_record(const RecordBlocks& blocks);

// The frame bytes of a run (the terminator and anything after it dropped),
// and a run's bytes from its frames.
std::vector<uint8_t> run_frames_of(const std::vector<uint8_t>& run);
std::vector<uint8_t> run_of(const std::vector<uint8_t>& frames);

// Files of the play directory (the current directory), found as the game
// finds them: without regard to the case of the name. read_play_file fails
// when there is no such file; write_play_file replaces the file only once
// the new bytes are complete, as the game saves.
Result<std::vector<uint8_t>> read_play_file(const std::string& name);
Result<void> write_play_file(const std::string& name, const std::vector<uint8_t>& bytes);

// A time as the game shows it: 1"23"45.
std::string format_ticks(int ticks);

// "Model A", "Model B", "Model C".
std::string machine_name(int machine);

}  // namespace kvr::league
