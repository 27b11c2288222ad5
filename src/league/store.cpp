/*
 * Keeps players, courses and runs in the database and answers the league's questions about them.
 * Plain reads borrow a connection for one call, while changes go through in_transaction, which
 * commits, rolls back and retries. migrate() has to bring the schema up to date before the other
 * calls can rely on their tables. Each player has one row per course and machine; a row whose
 * copy_of is NULL is ranked, any other is a copy that the boards leave out. Writes that add a
 * course or store a run also bump the change counter, inside the transaction and, where the
 * dialect asks for it, once more after the commit.
 */
#include "league/store.h"

#include <algorithm>

#include "base/ascii_case.h"

namespace kvr::league {

namespace {

// The schema, one step per version. {ID} and {BLOB} are the dialect's words
// for a self-numbering key and raw bytes; everything else is the same SQL
// on both engines.
const char* const MIGRATIONS[] = {
    // 1: players, courses, runs.
    R"(CREATE TABLE players (
        id {ID},
        name TEXT NOT NULL,
        name_key TEXT NOT NULL UNIQUE,
        token_hash TEXT NOT NULL UNIQUE,
        created_ms BIGINT NOT NULL);
    CREATE TABLE courses (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        points INTEGER NOT NULL,
        bytes {BLOB} NOT NULL,
        created_ms BIGINT NOT NULL);
    CREATE INDEX courses_by_name ON courses (name, id);
    CREATE TABLE runs (
        id {ID},
        course_id TEXT NOT NULL REFERENCES courses (id),
        machine INTEGER NOT NULL CHECK (machine BETWEEN 0 AND 2),
        player_id BIGINT NOT NULL REFERENCES players (id),
        run {BLOB} NOT NULL,
        frames INTEGER NOT NULL,
        lap1_ticks INTEGER NOT NULL,
        lap2_ticks INTEGER NOT NULL,
        lap3_ticks INTEGER NOT NULL,
        total_ticks INTEGER NOT NULL,
        ride TEXT NOT NULL,
        copy_of BIGINT REFERENCES players (id),
        submitted_ms BIGINT NOT NULL,
        UNIQUE (course_id, machine, player_id));
    CREATE INDEX runs_board ON runs (course_id, machine, total_ticks, submitted_ms, id) WHERE copy_of IS NULL;
    CREATE INDEX runs_ride ON runs (course_id, machine, ride);)",
    // 2: one ranked run per ride, held by the database itself, so that
    // copies submitted at the same moment cannot all rank; and a change
    // counter that servers sharing the database watch. Rides that ranked
    // twice before become copies of the first.
    R"(UPDATE runs SET copy_of = (SELECT f.player_id FROM runs f WHERE f.course_id = runs.course_id
        AND f.machine = runs.machine AND f.ride = runs.ride AND f.copy_of IS NULL
        ORDER BY f.submitted_ms, f.id LIMIT 1)
      WHERE copy_of IS NULL AND EXISTS (SELECT 1 FROM runs f WHERE f.course_id = runs.course_id
        AND f.machine = runs.machine AND f.ride = runs.ride AND f.copy_of IS NULL
        AND (f.submitted_ms < runs.submitted_ms OR (f.submitted_ms = runs.submitted_ms AND f.id < runs.id)));
    CREATE UNIQUE INDEX runs_one_rank_per_ride ON runs (course_id, machine, ride) WHERE copy_of IS NULL;
    CREATE TABLE changes (id INTEGER PRIMARY KEY, version BIGINT NOT NULL);
    INSERT INTO changes (id, version) VALUES (1, 0);)",
    // 3: the change counter in the engine's own form.
    "{SEQUENCE}",
};
// Also the newest schema version: a step's place in the array is its version number less one. New
// steps go at the end, since a database records only the numbers it has passed and would miss a
// step inserted or edited earlier.
constexpr int MIGRATION_COUNT = static_cast<int>(sizeof MIGRATIONS / sizeof MIGRATIONS[0]);

// Each search resumes behind the text just inserted, so a replacement that contained its own
// placeholder could not loop. {SEQUENCE} comes last, so {ID} or {BLOB} inside the dialect's
// changes_schema would stay unreplaced.
std::string with_dialect(std::string sql, const SqlDialect& d) {
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
            sql.replace(at, from.size(), to);
    };
    replace_all("{ID}", d.id_column);
    replace_all("{BLOB}", d.blob_type);
    replace_all("{SEQUENCE}", d.changes_schema);
    return sql;
}

// Reads six neighbouring columns from `first` on, so a query must place TIME_COLUMNS in one block.
// With first = 2, frames is column 2, the laps are 3 to 5, the total is 6 and the ride 7.
RunTimes times_from(const SqlRow& row, size_t first) {
    RunTimes t;
    t.frames = static_cast<int>(row.integer(first));
    for (size_t k = 0; k < 3; ++k) t.lap_ticks[k] = static_cast<int>(row.integer(first + 1 + k));
    t.total_ticks = static_cast<int>(row.integer(first + 4));
    t.ride = row.text(first + 5);
    return t;
}

// The columns that times_from reads, in its order.
constexpr const char* TIME_COLUMNS = "frames, lap1_ticks, lap2_ticks, lap3_ticks, total_ticks, ride";

// The ranked runs of one board, best first: the faster time, then the one
// set first.
constexpr const char* BOARD_ORDER = "total_ticks, submitted_ms, id";

}  // namespace

// The form in which create_player both looks up and stores a name. A change to the folding would
// leave the keys already in the table out of step with new lookups.
std::string name_key(const std::string& name) { return ascii_lower(name); }

// Takes over the database but does not touch the schema; that is left to migrate().
Store::Store(std::unique_ptr<SqlDatabase> db) : db_(std::move(db)) {}

int Store::latest_version() { return MIGRATION_COUNT; }

// Gives 0 both for an empty migrations table, through COALESCE, and for a missing one, through the
// caught error.
int Store::schema_version() {
    SqlDatabase::Lease c = db_->acquire();
    try {
        return static_cast<int>(
            c->query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").at(0).integer(0));
    } catch (const SqlError&) {
        // No table yet; a failure of the connection itself shows again on
        // the next statement.
        if (!c->healthy()) throw;
        return 0;
    }
}

// Proves write access with a real write transaction that sets the counter to its own value, so
// watchers see no change. It needs the changes table, which exists from schema version 2.
// Transient failures are retried by in_transaction first; `why` is set only when false is
// returned.
bool Store::writable(std::string& why) {
    try {
        in_transaction(
            *db_, [&](SqlConnection& c) { c.query("UPDATE changes SET version = version WHERE id = 1"); });
        return true;
    } catch (const SqlError& e) {
        why = e.what();
        return false;
    }
}

// The dialect supplies the statement because the counter need not be a table row on every engine.
int64_t Store::change_version() {
    SqlDatabase::Lease c = db_->acquire();
    return c->query(db_->dialect().read_changes).at(0).integer(0);
}

// Applies the missing steps in one transaction, so a failure in any of them undoes them all, and
// returns the version reached. A database with a higher version than this program knows runs no
// step and its own number is returned.
int Store::migrate() {
    const SqlDialect& d = db_->dialect();
    // Up to date: nothing to write (the database may be read-only).
    if (schema_version() == MIGRATION_COUNT) return MIGRATION_COUNT;
    {
        // The inner block ends this lease before in_transaction takes its own. With a pool of one
        // connection, holding it would make that acquire() wait forever.
        SqlDatabase::Lease c = db_->acquire();
        c->exec_script(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
            "applied_ms BIGINT NOT NULL)");
    }
    return in_transaction(*db_, [&](SqlConnection& c) {
        // Servers starting together take turns here.
        if (!d.migration_lock.empty()) c.query(d.migration_lock);
        // Read again inside the transaction: another server may have migrated since the first
        // check, and its steps must not run twice.
        SqlRows rows = c.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        int version = static_cast<int>(rows.at(0).integer(0));
        for (; version < MIGRATION_COUNT; ++version) {
            // The number of steps already applied is also the index of the next one: at version 1
            // this runs MIGRATIONS[1] and records version 2.
            c.exec_script(with_dialect(MIGRATIONS[version], d));
            c.query("INSERT INTO schema_migrations (version, applied_ms) VALUES ($1, $2)",
                    {int64_t{version + 1}, int64_t{0}});
        }
        return version;
    });
}

// Returns false when the name is taken, in whatever spelling name_key treats as the same. A token
// hash already in use is not looked up; the UNIQUE column rejects it and the SqlError reaches the
// caller.
bool Store::create_player(const std::string& name, const std::string& token_hash, int64_t now_ms) {
    return in_transaction(*db_, [&](SqlConnection& c) {
        if (!c.query("SELECT id FROM players WHERE name_key = $1", {name_key(name)}).empty()) return false;
        c.query("INSERT INTO players (name, name_key, token_hash, created_ms) VALUES ($1, $2, $3, $4)",
                {name, name_key(name), token_hash, now_ms});
        return true;
    });
}

// The hash column is UNIQUE, so there is at most one row; an unknown hash gives nullopt.
std::optional<Player> Store::player_by_token_hash(const std::string& token_hash) {
    SqlDatabase::Lease c = db_->acquire();
    SqlRows rows = c->query("SELECT id, name FROM players WHERE token_hash = $1", {token_hash});
    if (rows.empty()) return std::nullopt;
    return Player{rows[0].integer(0), rows[0].text(1)};
}

// To be called only after in_transaction has returned, when the commit is visible and its lease is
// back in the pool. Errors end here because the change is already committed and must not be
// reported to the caller as failed.
void Store::changed_after_commit() {
    if (!db_->dialect().bump_after_commit) return;
    try {
        SqlDatabase::Lease c = db_->acquire();
        c->query(db_->dialect().bump_changes);
    } catch (const SqlError&) {
        // The bump inside the transaction stands; watchers look twice.
    }
}

// A course whose id is already stored is left as it is: the result is false and the counter does
// not move. For a new one the insert and the bump commit together, so neither shows without the
// other.
bool Store::add_course(const CourseRecord& course, int64_t now_ms) {
    const bool added = in_transaction(*db_, [&](SqlConnection& c) {
        if (!c.query("SELECT id FROM courses WHERE id = $1", {course.id}).empty()) return false;
        c.query("INSERT INTO courses (id, name, points, bytes, created_ms) VALUES ($1, $2, $3, $4, $5)",
                {course.id, course.name, int64_t{course.points}, course.bytes, now_ms});
        c.query(db_->dialect().bump_changes);
        return true;
    });
    if (added) changed_after_commit();
    return added;
}

std::optional<CourseRecord> Store::course(const std::string& id) {
    SqlDatabase::Lease c = db_->acquire();
    SqlRows rows = c->query("SELECT id, name, points, bytes FROM courses WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return CourseRecord{rows[0].text(0), rows[0].text(1), static_cast<int>(rows[0].integer(2)),
                        rows[0].blob(3)};
}

// Works in two queries on one lease: first the page of courses, then the best runs for all of them
// at once, instead of one query per course.
std::vector<CourseSummary> Store::list_courses(int offset, int limit, const std::string& name) {
    SqlDatabase::Lease c = db_->acquire();
    // The $3 filter and its parameter are added under the same condition and must stay paired.
    // Placeholders go by number, so $3 may stand before $1 and $2 in the text.
    const std::string filter = name.empty() ? "" : " WHERE name = $3";
    std::vector<SqlValue> params = {int64_t{limit}, int64_t{offset}};
    if (!name.empty()) params.push_back(name);
    SqlRows rows = c->query(
        "SELECT id, name, points FROM courses" + filter + " ORDER BY name, id LIMIT $1 OFFSET $2", params);
    std::vector<CourseSummary> out;
    for (const SqlRow& r : rows) out.push_back({r.text(0), r.text(1), static_cast<int>(r.integer(2)), {}});
    // Without courses the list of ids below would be an empty IN (), which PostgreSQL rejects.
    if (out.empty()) return out;

    // The best ranked run per course and machine, for the courses listed.
    std::string ids;
    std::vector<SqlValue> id_params;
    for (const CourseSummary& s : out) {
        id_params.push_back(s.id);
        // Builds only the placeholders, "$1, $2" for two courses; the ids themselves are bound as
        // values.
        ids += (ids.empty() ? "$" : ", $") + std::to_string(id_params.size());
    }
    // The inner query numbers the ranked runs of each course and machine in board order and the
    // outer one keeps number 1. The result has no set order, so the loop below matches rows to
    // courses by id.
    SqlRows best = c->query(
        std::string("SELECT course_id, machine, name, submitted_ms, ") + TIME_COLUMNS +
            " FROM (SELECT r.*, p.name, ROW_NUMBER() OVER (PARTITION BY r.course_id, r.machine ORDER BY "
            "r.total_ticks, r.submitted_ms, r.id) AS place FROM runs r JOIN players p ON p.id = r.player_id "
            "WHERE r.copy_of IS NULL AND r.course_id IN (" +
            ids + ")) ranked WHERE place = 1",
        id_params);
    for (const SqlRow& r : best) {
        const std::string id = r.text(0);
        const auto machine = r.integer(1);
        for (CourseSummary& s : out) {
            // The machine number becomes an array index, so it is checked first. Machines without
            // a ranked run get no entry.
            if (s.id != id || !is_model(machine)) continue;
            s.best[static_cast<size_t>(machine)] = BestRun{r.text(2), times_from(r, 4), r.integer(3)};
        }
    }
    return out;
}

// Decides in one transaction whether the run is a copy, whether it replaces the player's earlier
// run, and which rank the standing run has. The unique index on ranked rides backs up the copy
// lookup: should two players' same ride get past it at once, the database refuses the second.
StoredRun Store::store_run(const std::string& course_id, int machine, const Player& player, const Blob& run,
                           const RunTimes& times, int64_t now_ms) {
    StoredRun stored = in_transaction(*db_, [&](SqlConnection& c) {
        // Made inside the body because a transient failure runs the body again; a retry must not
        // see what an earlier attempt filled in.
        StoredRun result;
        // A ride that another player's run proved first is a copy: kept,
        // never ranked.
        SqlRows first = c.query(
            "SELECT r.player_id, p.name FROM runs r JOIN players p ON p.id = r.player_id WHERE r.course_id = "
            "$1 "
            "AND r.machine = $2 AND r.ride = $3 AND r.player_id <> $4 AND r.copy_of IS NULL "
            "ORDER BY r.submitted_ms, r.id LIMIT 1",
            {course_id, int64_t{machine}, times.ride, player.id});
        // monostate is bound as NULL, which marks a ranked run. The query above skips the player's
        // own runs, so sending one's own ride again does not make it a copy.
        SqlValue copy_of = std::monostate{};
        if (!first.empty()) {
            copy_of = first[0].integer(0);
            result.copy_of = first[0].text(1);
        }
        // At most one row, by the UNIQUE constraint on course, machine and player. copy_of follows
        // the six time columns and is therefore column 6.
        SqlRows old =
            c.query(std::string("SELECT ") + TIME_COLUMNS +
                        ", copy_of FROM runs WHERE course_id = $1 AND machine = $2 AND player_id = $3",
                    {course_id, int64_t{machine}, player.id});
        // The player's own ride comes before a copy; between two of a kind
        // the faster one stays.
        bool keep_old = false;
        if (!old.empty()) {
            const bool old_is_copy = !old[0].is_null(6),
                       new_is_copy = !std::holds_alternative<std::monostate>(copy_of);
            // When the kinds differ, time does not count: an own ride replaces a stored copy even
            // if slower, and a copy never displaces an own ride. For two of a kind, 9000 ticks
            // against a stored 9000 keeps the old run with its earlier submission time, while 8999
            // replaces it.
            if (old_is_copy != new_is_copy) {
                keep_old = new_is_copy;
            } else {
                keep_old = times_from(old[0], 0).total_ticks <= times.total_ticks;
            }
        }
        if (keep_old) {
            result.outcome = StoreOutcome::Kept;
            result.standing = times_from(old[0], 0);
            // The copy found above concerns the refused submission, not the run that stands.
            result.copy_of.reset();
        } else {
            // One list serves both the INSERT and the UPDATE, so its order fixes the meaning of $1
            // to $12 in both statements.
            const std::vector<SqlValue> values = {course_id,
                                                  int64_t{machine},
                                                  player.id,
                                                  run,
                                                  int64_t{times.frames},
                                                  int64_t{times.lap_ticks[0]},
                                                  int64_t{times.lap_ticks[1]},
                                                  int64_t{times.lap_ticks[2]},
                                                  int64_t{times.total_ticks},
                                                  times.ride,
                                                  copy_of,
                                                  now_ms};
            if (old.empty()) {
                c.query(
                    "INSERT INTO runs (course_id, machine, player_id, run, frames, lap1_ticks, lap2_ticks, "
                    "lap3_ticks, total_ticks, ride, copy_of, submitted_ms) VALUES ($1, $2, $3, $4, $5, $6, "
                    "$7, $8, $9, $10, $11, $12)",
                    values);
            } else {
                // The row keeps its id but takes the new submission time, so among equal totals it
                // ranks behind runs sent earlier.
                c.query(
                    "UPDATE runs SET run = $4, frames = $5, lap1_ticks = $6, lap2_ticks = $7, lap3_ticks = "
                    "$8, "
                    "total_ticks = $9, ride = $10, copy_of = $11, submitted_ms = $12 WHERE course_id = $1 "
                    "AND "
                    "machine = $2 AND player_id = $3",
                    values);
                result.replaced = true;
            }
            result.standing = times;
        }
        // Read back because the database assigns the id of a new row, and a kept run has its own
        // total and submission time.
        SqlRows mine = c.query(
            "SELECT id, total_ticks, submitted_ms, copy_of FROM runs WHERE course_id = $1 AND "
            "machine = $2 AND player_id = $3",
            {course_id, int64_t{machine}, player.id});
        // A copy gets no rank.
        if (!mine.empty() && mine[0].is_null(3)) {
            const int64_t id = mine[0].integer(0), ticks = mine[0].integer(1), at = mine[0].integer(2);
            // Counts the runs ahead by the same order as the leaderboard: total, then submission
            // time, then id. For 9000 ticks sent at 500, a run of 8900 and one of 9000 sent at 400
            // are ahead, one of 9000 sent at 600 is not, so the rank is 3. The two orders must
            // change together.
            SqlRows ahead = c.query(
                "SELECT COUNT(*) FROM runs WHERE course_id = $1 AND machine = $2 AND copy_of IS NULL AND "
                "(total_ticks < $3 OR (total_ticks = $3 AND (submitted_ms < $4 OR (submitted_ms = $4 AND id "
                "< $5))))",
                {course_id, int64_t{machine}, ticks, at, id});
            result.rank = static_cast<int>(ahead.at(0).integer(0)) + 1;
        }
        // Last, so that a counter row is held only while committing.
        if (result.outcome == StoreOutcome::Stored) c.query(db_->dialect().bump_changes);
        return result;
    });
    // A kept run changed nothing, so it causes neither bump.
    if (stored.outcome == StoreOutcome::Stored) changed_after_commit();
    return stored;
}

// Returns one page of a board, copies left out; an offset past the end gives an empty list.
std::vector<RankedRun> Store::leaderboard(const std::string& course_id, int machine, int offset, int limit) {
    SqlDatabase::Lease c = db_->acquire();
    SqlRows rows =
        c->query(std::string("SELECT p.name, r.submitted_ms, ") + TIME_COLUMNS +
                     " FROM runs r JOIN players p ON p.id = r.player_id WHERE r.course_id = $1 AND "
                     "r.machine = $2 AND r.copy_of IS NULL ORDER BY r.total_ticks, r.submitted_ms, r.id "
                     "LIMIT $3 OFFSET $4",
                 {course_id, int64_t{machine}, int64_t{limit}, int64_t{offset}});
    std::vector<RankedRun> out;
    for (const SqlRow& r : rows) {
        // The rank follows from the position: with offset 20 the first row gets 20 + 0 + 1 = 21.
        // This holds because the order ends in the id, so no two runs tie.
        out.push_back(
            {offset + static_cast<int>(out.size()) + 1, BestRun{r.text(0), times_from(r, 2), r.integer(1)}});
    }
    return out;
}

std::array<std::optional<std::pair<Blob, RunTimes>>, MODEL_COUNT> Store::best_runs(
    const std::string& course_id) {
    SqlDatabase::Lease c = db_->acquire();
    // BOARD_ORDER can be used here because only runs is read. In the queries that join players a
    // bare id would be ambiguous, so those spell the order out with the r. prefix.
    SqlRows rows =
        c->query(std::string("SELECT machine, run, ") + TIME_COLUMNS +
                     " FROM (SELECT r.*, ROW_NUMBER() OVER (PARTITION BY machine ORDER BY " + BOARD_ORDER +
                     ") AS place FROM runs r WHERE course_id = $1 AND copy_of IS NULL) ranked "
                     "WHERE place = 1",
                 {course_id});
    // Indexed by machine number; a machine nobody has a ranked run on stays nullopt.
    std::array<std::optional<std::pair<Blob, RunTimes>>, MODEL_COUNT> out;
    for (const SqlRow& r : rows) {
        const int64_t m = r.integer(0);
        if (is_model(m)) out[static_cast<size_t>(m)] = std::make_pair(r.blob(1), times_from(r, 2));
    }
    return out;
}

// Counts every row, copies included, so it can exceed the number of runs on the boards.
int64_t Store::count_runs() {
    SqlDatabase::Lease c = db_->acquire();
    return c->query("SELECT COUNT(*) FROM runs").at(0).integer(0);
}

}  // namespace kvr::league
