// The league's data: players, courses and verified runs, kept in one
// schema that SQLite and PostgreSQL share. Every statement is
// parameterised; every change is one transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/machines.h"
#include "league/sql.h"

namespace kvr::league {

struct Player {
    int64_t id = 0;
    std::string name;
};

struct CourseRecord {
    std::string id;  // SHA-256 of the bytes, 64 lowercase hex digits
    std::string name;
    int points = 0;
    Blob bytes;
};

// What the verifier proved about a run, as stored with it.
struct RunTimes {
    int frames = 0;                  // frames up to and including the finish
    std::array<int, 3> lap_ticks{};  // each lap's time at the default pace
    int total_ticks = 0;
    std::string ride;  // digest of the ride, frame by frame
};

struct BestRun {
    std::string player;
    RunTimes times;
    int64_t submitted_ms = 0;
};

struct CourseSummary {
    std::string id;
    std::string name;
    int points = 0;
    std::array<std::optional<BestRun>, MODEL_COUNT> best;
};

struct RankedRun {
    int rank = 0;
    BestRun run;
};

enum class StoreOutcome {
    Stored,  // new, or faster than the player's run it replaced
    Kept,    // the player's standing run is as fast or faster
};

struct StoredRun {
    StoreOutcome outcome = StoreOutcome::Stored;
    bool replaced = false;               // an older run of the player's was replaced
    std::optional<std::string> copy_of;  // the player who first rode this ride
    RunTimes standing;                   // the player's run on the board now
    int rank = 0;                        // its place, 0 when it does not rank
};

class Store {
public:
    explicit Store(std::unique_ptr<SqlDatabase> db);

    // Brings the schema up to date; safe to run from several servers at
    // once. Returns the schema version.
    int migrate();
    static int latest_version();
    // The schema version the database holds (0 for none).
    int schema_version();
    // True when a write transaction can commit now; else false and why.
    bool writable(std::string& why);
    // Grows with every change that a board or the course list shows, made
    // by any server on this database.
    int64_t change_version();

    SqlDatabase& database() { return *db_; }

    // False when the name (compared without regard to ASCII case) is taken.
    bool create_player(const std::string& name, const std::string& token_hash, int64_t now_ms);
    std::optional<Player> player_by_token_hash(const std::string& token_hash);

    // False when a course with these bytes is already stored (its first
    // name stays).
    bool add_course(const CourseRecord& course, int64_t now_ms);
    std::optional<CourseRecord> course(const std::string& id);
    // Courses by name, then id; `name` filters when not empty.
    std::vector<CourseSummary> list_courses(int offset, int limit, const std::string& name = "");

    // Keeps one run per player, course and machine: the player's own ride
    // before a copy of another player's ride, and between two of a kind
    // the faster.
    StoredRun store_run(const std::string& course_id, int machine, const Player& player, const Blob& run,
                        const RunTimes& times, int64_t now_ms);
    std::vector<RankedRun> leaderboard(const std::string& course_id, int machine, int offset, int limit);
    // The best ranked run of each machine (bytes and times), for the ghosts.
    std::array<std::optional<std::pair<Blob, RunTimes>>, MODEL_COUNT> best_runs(const std::string& course_id);

    int64_t count_runs();

private:
    void changed_after_commit();
    std::unique_ptr<SqlDatabase> db_;
};

// The key under which player names are unique: ASCII letters folded to
// lower case.
std::string name_key(const std::string& name);

}  // namespace kvr::league
