/*
 * Reads what the pages show from the database, with one leased connection per call. The run
 * queries share a column list and joins, so that run_from can turn any of their rows into a
 * RunEntry; the rank is then set by each caller. A place on a board comes from the order total
 * time, submission time, id, so on equal times the earlier run leads. Copies of other players'
 * runs have no place and appear only where a player's runs or a single run are asked for.
 */
#include "league/web/web_data.h"

namespace kvr::league::web {

namespace {

// The columns run_from reads, in its order, of a query over runs r joined
// with players p (the runner), courses c and players cp (copied from).
constexpr const char* RUN_COLUMNS =
    "r.id, p.name, r.machine, r.frames, r.lap1_ticks, r.lap2_ticks, r.lap3_ticks, r.total_ticks, "
    "r.submitted_ms, r.course_id, c.name, cp.name";
// Also the index of the first column a query adds after RUN_COLUMNS: run_from reads 0 to 11,
// extras start at 12. It must change together with the list.
constexpr size_t RUN_COLUMN_COUNT = 12;
// The join to cp is a LEFT JOIN because a ranked run has no copy_of; an inner join would drop all
// of those.
constexpr const char* RUN_JOINS =
    " JOIN players p ON p.id = r.player_id JOIN courses c ON c.id = r.course_id"
    " LEFT JOIN players cp ON cp.id = r.copy_of";

RunEntry run_from(const SqlRow& row) {
    RunEntry e;
    e.run_id = row.integer(0);
    e.player = row.text(1);
    e.machine = static_cast<int>(row.integer(2));
    e.times.frames = static_cast<int>(row.integer(3));
    for (size_t k = 0; k < 3; ++k) e.times.lap_ticks[k] = static_cast<int>(row.integer(4 + k));
    e.times.total_ticks = static_cast<int>(row.integer(7));
    e.submitted_ms = row.integer(8);
    e.course_id = row.text(9);
    e.course_name = row.text(10);
    if (!row.is_null(11)) e.copy_of = row.text(11);
    return e;
}

// The ranked runs with their place on their board.
constexpr const char* RANKED =
    "(SELECT r.*, ROW_NUMBER() OVER (PARTITION BY r.course_id, r.machine ORDER BY r.total_ticks, "
    "r.submitted_ms, r.id) AS place FROM runs r WHERE r.copy_of IS NULL)";

}  // namespace

// Two queries instead of one per course: first the page of courses, then the best runs for all of
// them. The run count includes copies, unlike board_size.
std::vector<CourseOverview> course_overviews(Store& store, int offset, int limit) {
    std::vector<CourseOverview> out;
    SqlDatabase::Lease c = store.database().acquire();
    SqlRows rows = c->query(
        "SELECT c.id, c.name, c.points, (SELECT COUNT(*) FROM runs r WHERE r.course_id = c.id) FROM courses "
        "c "
        "ORDER BY c.name, c.id LIMIT $1 OFFSET $2",
        {int64_t{limit}, int64_t{offset}});
    // Without courses the next query would have an empty IN list, which is not valid SQL.
    if (rows.empty()) return out;
    std::string ids;
    std::vector<SqlValue> params;
    for (const SqlRow& r : rows) {
        out.push_back({r.text(0), r.text(1), static_cast<int>(r.integer(2)), r.integer(3), {}});
        params.push_back(r.text(0));
        // Builds one placeholder per course, numbered by the parameters so far: three courses give
        // "$1, $2, $3".
        ids += (ids.empty() ? "$" : ", $") + std::to_string(params.size());
    }
    SqlRows best = c->query(std::string("SELECT ") + RUN_COLUMNS + ", r.place FROM " + RANKED + " r" +
                                RUN_JOINS + " WHERE r.place = 1 AND r.course_id IN (" + ids + ")",
                            params);
    for (const SqlRow& r : best) {
        RunEntry e = run_from(r);
        e.rank = 1;
        // The machine becomes an array index below, so a number that is no model is passed over.
        if (!is_model(e.machine)) continue;
        for (CourseOverview& o : out) {
            if (o.id == e.course_id) o.best[static_cast<size_t>(e.machine)] = e;
        }
    }
    return out;
}

int64_t course_count(Store& store) {
    SqlDatabase::Lease c = store.database().acquire();
    return c->query("SELECT COUNT(*) FROM courses").at(0).integer(0);
}

// Lists the runs that hold first place now; a record that has since been beaten is not among them.
std::vector<RunEntry> newest_records(Store& store, int limit) {
    SqlDatabase::Lease c = store.database().acquire();
    SqlRows rows = c->query(std::string("SELECT ") + RUN_COLUMNS + " FROM " + RANKED + " r" + RUN_JOINS +
                                " WHERE r.place = 1 ORDER BY r.submitted_ms DESC, r.id DESC LIMIT $1",
                            {int64_t{limit}});
    std::vector<RunEntry> out;
    for (const SqlRow& r : rows) {
        out.push_back(run_from(r));
        out.back().rank = 1;
    }
    return out;
}

std::vector<RunEntry> board(Store& store, const std::string& course_id, int machine, int offset, int limit) {
    SqlDatabase::Lease c = store.database().acquire();
    SqlRows rows = c->query(std::string("SELECT ") + RUN_COLUMNS + " FROM runs r" + RUN_JOINS +
                                " WHERE r.course_id = $1 AND r.machine = $2 AND r.copy_of IS NULL "
                                "ORDER BY r.total_ticks, r.submitted_ms, r.id LIMIT $3 OFFSET $4",
                            {course_id, int64_t{machine}, int64_t{limit}, int64_t{offset}});
    std::vector<RunEntry> out;
    for (const SqlRow& r : rows) {
        out.push_back(run_from(r));
        // The ORDER BY is the same as in RANKED, so the position gives the place: at offset 100
        // the first row gets 101. The two orders must stay alike.
        out.back().rank = offset + static_cast<int>(out.size());
    }
    return out;
}

int64_t board_size(Store& store, const std::string& course_id, int machine) {
    SqlDatabase::Lease c = store.database().acquire();
    return c
        ->query("SELECT COUNT(*) FROM runs WHERE course_id = $1 AND machine = $2 AND copy_of IS NULL",
                {course_id, int64_t{machine}})
        .at(0)
        .integer(0);
}

// The player is found by name_key, and the result carries the name as stored, not as asked for.
// nullopt means no such player; a player without runs gives an empty list.
std::optional<PlayerRuns> player_runs(Store& store, const std::string& name, int limit) {
    SqlDatabase::Lease c = store.database().acquire();
    SqlRows who = c->query("SELECT id, name FROM players WHERE name_key = $1", {name_key(name)});
    if (who.empty()) return std::nullopt;
    PlayerRuns out{who[0].text(1), {}};
    SqlRows rows = c->query(std::string("SELECT ") + RUN_COLUMNS + ", (SELECT k.place FROM " + RANKED +
                                " k WHERE k.id = r.id) FROM runs r" + RUN_JOINS +
                                " WHERE r.player_id = $1 ORDER BY c.name, c.id, r.machine LIMIT $2",
                            {who[0].integer(0), int64_t{limit}});
    for (const SqlRow& r : rows) {
        out.runs.push_back(run_from(r));
        // A copy is not in RANKED, so its place is null and becomes rank 0.
        out.runs.back().rank =
            r.is_null(RUN_COLUMN_COUNT) ? 0 : static_cast<int>(r.integer(RUN_COLUMN_COUNT));
    }
    return out;
}

std::optional<WatchableRun> watchable_run(Store& store, int64_t run_id) {
    SqlDatabase::Lease c = store.database().acquire();
    SqlRows rows = c->query(std::string("SELECT ") + RUN_COLUMNS + ", r.run, c.bytes, (SELECT k.place FROM " +
                                RANKED + " k WHERE k.id = r.id) FROM runs r" + RUN_JOINS + " WHERE r.id = $1",
                            {run_id});
    if (rows.empty()) return std::nullopt;
    WatchableRun w;
    w.entry = run_from(rows[0]);
    // The columns after the shared ones are 12 for the run, 13 for the course bytes and 14 for the
    // place.
    w.run = rows[0].blob(RUN_COLUMN_COUNT);
    w.course = rows[0].blob(RUN_COLUMN_COUNT + 1);
    w.entry.rank =
        rows[0].is_null(RUN_COLUMN_COUNT + 2) ? 0 : static_cast<int>(rows[0].integer(RUN_COLUMN_COUNT + 2));
    // Gives at most one run per machine, the first on its board. This run is left out, so if it
    // leads its own board that machine's slot stays empty; otherwise the slot holds the leader.
    SqlRows best = c->query("SELECT r.machine, r.run FROM " + std::string(RANKED) +
                                " r WHERE r.place = 1 AND r.course_id = $1 AND r.id <> $2",
                            {w.entry.course_id, run_id});
    for (const SqlRow& r : best) {
        const int64_t m = r.integer(0);
        if (is_model(m)) w.rivals[static_cast<size_t>(m)] = r.blob(1);
    }
    return w;
}

}  // namespace kvr::league::web
