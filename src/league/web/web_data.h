// What the league's pages show, read from the store: the courses with
// their run counts and best times, the newest records, the boards with the
// id of every run, a player's runs with their places, and one run with its
// course for the watch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "league/store.h"

namespace kvr::league::web {

// One run as a page lists it.
struct RunEntry {
    int64_t run_id = 0;
    int rank = 0;  // 0: a copy, which never ranks
    std::string player;
    int machine = 0;
    RunTimes times;
    int64_t submitted_ms = 0;
    std::string course_id;
    std::string course_name;
    std::optional<std::string> copy_of;  // the player who first rode this ride
};

struct CourseOverview {
    std::string id;
    std::string name;
    int points = 0;
    int64_t runs = 0;  // every stored run, copies too
    std::array<std::optional<RunEntry>, MODEL_COUNT> best;
};

// The courses by name, then id, `limit` of them from `offset`.
std::vector<CourseOverview> course_overviews(Store& store, int offset, int limit);
int64_t course_count(Store& store);

// The runs that hold first place on their board now, newest first.
std::vector<RunEntry> newest_records(Store& store, int limit);

// One machine's board: the ranked runs, best first.
std::vector<RunEntry> board(Store& store, const std::string& course_id, int machine, int offset, int limit);
int64_t board_size(Store& store, const std::string& course_id, int machine);

struct PlayerRuns {
    std::string name;
    std::vector<RunEntry> runs;  // by course name, then machine
};
// The player whose name matches without regard to ASCII case.
std::optional<PlayerRuns> player_runs(Store& store, const std::string& name, int limit);

struct WatchableRun {
    RunEntry entry;
    Blob run;     // the run's bytes, ended by the terminator
    Blob course;  // the course file's bytes
    // The best ranked run of each machine (other than this one's), the
    // rivals of a watch as the board's ghosts are in a race.
    std::array<std::optional<Blob>, MODEL_COUNT> rivals;
};
std::optional<WatchableRun> watchable_run(Store& store, int64_t run_id);

}  // namespace kvr::league::web
