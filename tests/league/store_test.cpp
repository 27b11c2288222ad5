// The league's storage on both engines: the schema's migrations, players
// by token hash, courses by digest, a player's faster run kept, copies of
// another player's ride kept but not ranked, and the boards' order.
#include "league/store.h"

#include <gtest/gtest.h>

#include "league/codec.h"
#include "league_support.h"

using namespace kvr::league;
using kvr::test::Engine;

namespace {

// GoogleTest builds a fresh fixture for each test and engine, so each gets its own TestDatabase.
// Within one test, open() may be called again to reach the same database through another Store.
class StoreTest : public ::testing::TestWithParam<Engine> {
protected:
    StoreTest() : db_(GetParam()) {}
    // The returned store is already migrated, so a test that calls migrate() on it is asking for a
    // second run.
    std::unique_ptr<Store> open() {
        auto s = std::make_unique<Store>(open_database(db_.url(), 4));
        s->migrate();
        return s;
    }
    // Builds times from a total alone. The ride string is the run's identity: two runs with the
    // same string count as the same ride, whatever their bytes.
    static RunTimes times(int total, const std::string& ride) {
        RunTimes t;
        t.frames = total / 5;
        // The last lap takes the remainder, so the laps add up to the total: 6100 gives 2033, 2033
        // and 2034.
        t.lap_ticks = {total / 3, total / 3, total - 2 * (total / 3)};
        t.total_ticks = total;
        t.ride = ride;
        return t;
    }
    kvr::test::TestDatabase db_;
};

TEST_P(StoreTest, MigrationsRunOnceAndAgainDoNothing) {
    auto store = open();
    // open() has migrated once already. This repeats it on the same store, and the next store
    // repeats it on a fresh connection pool over the same database.
    EXPECT_EQ(store->migrate(), Store::latest_version());
    auto again = std::make_unique<Store>(open_database(db_.url(), 2));
    EXPECT_EQ(again->migrate(), Store::latest_version());
    SqlDatabase::Lease c = again->database().acquire();
    // One row for each version: a migration recorded twice would make the count exceed the latest
    // version.
    EXPECT_EQ(c->query("SELECT COUNT(*) FROM schema_migrations").at(0).integer(0), Store::latest_version());
}

// A database from before one rank per ride was the database's own may hold
// a ride ranked twice (copies that raced): the migration keeps the first
// and makes the later ones its copies.
TEST_P(StoreTest, RidesRankedTwiceBeforeBecomeCopiesOfTheFirst) {
    {
        // The inner block ends the lease first and the store after it, so the old-schema session
        // is over before the database is opened again below.
        auto store = open();
        SqlDatabase::Lease c = store->database().acquire();
        // Back to the first schema, as an older server left it.
        c->exec_script(
            "DROP INDEX runs_one_rank_per_ride; DROP TABLE changes; DELETE FROM schema_migrations WHERE "
            "version > 1");
        // The rows go in as plain SQL, with the unique index dropped, because the point is a state
        // in which one ride holds several ranks.
        c->query("INSERT INTO courses (id, name, points, bytes, created_ms) VALUES ('c', 'KART', 38, $1, 0)",
                 {Blob{1}});
        for (int p = 1; p <= 3; ++p) {
            c->query("INSERT INTO players (name, name_key, token_hash, created_ms) VALUES ($1, $1, $1, 0)",
                     {"p" + std::to_string(p)});
            // Submission times run against insertion order: p1 gets 9, p2 gets 8 and p3 gets 7.
            // Only a migration that goes by submitted_ms, and not by row id, picks p3 as the
            // first.
            c->query(
                "INSERT INTO runs (course_id, machine, player_id, run, frames, lap1_ticks, lap2_ticks, "
                "lap3_ticks, "
                "total_ticks, ride, copy_of, submitted_ms) SELECT 'c', 0, id, $1, 1, 1, 1, 1, 3, 'same', "
                "NULL, $2 "
                "FROM players WHERE name = $3",
                {Blob{0x80}, int64_t{10 - p}, "p" + std::to_string(p)});
        }
    }
    // With versions above 1 gone from schema_migrations, the migrate() inside open() applies them
    // again, this time over the duplicate rows.
    auto store = open();
    const auto board = store->leaderboard("c", 0, 0, 10);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].run.player, "p3") << "the first to ride it";
    SqlDatabase::Lease c = store->database().acquire();
    // copy_of holds a player's id, not a run's. The runs of p1 and p2 must both point at p3, and
    // neither may be deleted.
    EXPECT_EQ(c->query("SELECT COUNT(*) FROM runs r JOIN players p ON p.id = r.copy_of WHERE p.name = 'p3'")
                  .at(0)
                  .integer(0),
              2);
}

// One long scenario: each step relies on the players and runs stored before it, so moving or
// adding a run changes the ranks and counts expected further down.
TEST_P(StoreTest, PlayersCoursesAndRuns) {
    auto store = open();
    ASSERT_TRUE(store->create_player("Alice", sha256_hex(std::string("t1")), 1));
    EXPECT_FALSE(store->create_player("alice", sha256_hex(std::string("t2")), 2))
        << "names are unique in any case";
    ASSERT_TRUE(store->create_player("bob", sha256_hex(std::string("t3")), 3));
    // A name that looks like SQL is just a name.
    ASSERT_TRUE(store->create_player("x');DROP--", sha256_hex(std::string("t4")), 4));
    const Player alice = *store->player_by_token_hash(sha256_hex(std::string("t1")));
    const Player bob = *store->player_by_token_hash(sha256_hex(std::string("t3")));
    EXPECT_EQ(alice.name, "Alice");
    // The refused "alice" must leave nothing behind, so her token hash finds no player.
    EXPECT_FALSE(store->player_by_token_hash(sha256_hex(std::string("t2"))));

    // The zero and 0xFF bytes show that a blob is stored by length and not cut off or converted as
    // text.
    const Blob bytes = {1, 2, 3, 0, 0xFF};
    const CourseRecord course{sha256_hex(bytes), "KART", 38, bytes};
    EXPECT_TRUE(store->add_course(course, 5));
    // The id alone decides: a second course with the same id is refused, and the first name
    // stands.
    EXPECT_FALSE(store->add_course({course.id, "OTHER", 38, bytes}, 6));
    EXPECT_EQ(store->course(course.id)->name, "KART");
    EXPECT_EQ(store->course(course.id)->bytes, bytes);

    const Blob run_a = {0x10, 0x80}, run_b = {0x10, 0x10, 0x80};
    StoredRun s = store->store_run(course.id, 1, alice, run_a, times(6000, "aaaa"), 10);
    EXPECT_EQ(s.outcome, StoreOutcome::Stored);
    EXPECT_EQ(s.rank, 1);
    s = store->store_run(course.id, 1, alice, run_b, times(6100, "bbbb"), 11);
    EXPECT_EQ(s.outcome, StoreOutcome::Kept) << "a slower run does not replace the player's faster one";
    EXPECT_EQ(s.standing.total_ticks, 6000);
    // Alice sent ride "bbbb" too, but it was not kept, so Bob's is no copy and ranks second behind
    // her 6000.
    s = store->store_run(course.id, 1, bob, run_b, times(6100, "bbbb"), 12);
    EXPECT_EQ(s.rank, 2);
    // 5900 beats Bob's own 6100, so his row is replaced, and it beats Alice's 6000, so he moves up
    // to first.
    s = store->store_run(course.id, 1, bob, run_b, times(5900, "cccc"), 13);
    EXPECT_TRUE(s.replaced);
    EXPECT_EQ(s.rank, 1);

    // Charlie copies Bob's ride: stored, credited to Bob, not ranked.
    ASSERT_TRUE(store->create_player("charlie", sha256_hex(std::string("t5")), 14));
    const Player charlie = *store->player_by_token_hash(sha256_hex(std::string("t5")));
    s = store->store_run(course.id, 1, charlie, run_b, times(5900, "cccc"), 15);
    EXPECT_EQ(s.outcome, StoreOutcome::Stored);
    ASSERT_TRUE(s.copy_of);
    EXPECT_EQ(*s.copy_of, "bob");
    EXPECT_EQ(s.rank, 0);

    const auto board = store->leaderboard(course.id, 1, 0, 10);
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].run.player, "bob");
    EXPECT_EQ(board[0].rank, 1);
    EXPECT_EQ(board[1].run.player, "Alice");
    EXPECT_EQ(board[1].run.times.total_ticks, 6000);
    EXPECT_EQ(board[1].run.times.lap_ticks[2], 2000);
    EXPECT_EQ(store->leaderboard(course.id, 1, 1, 10).at(0).rank, 2) << "ranks count from the page's offset";
    EXPECT_TRUE(store->leaderboard(course.id, 0, 0, 10).empty());
    // Alice, Bob and Charlie have one row each: the copy counts here though it has no rank, and
    // Bob's replaced run is gone.
    EXPECT_EQ(store->count_runs(), 3);

    // The result is indexed by machine, with an empty entry where nobody has ridden. The bytes
    // must be run_b, the ones sent with Bob's winning time.
    const auto best = store->best_runs(course.id);
    EXPECT_FALSE(best[0]);
    ASSERT_TRUE(best[1]);
    EXPECT_EQ(best[1]->first, run_b);
    EXPECT_EQ(best[1]->second.total_ticks, 5900);

    // Equal times rank by who set the time first.
    ASSERT_TRUE(store->create_player("dora", sha256_hex(std::string("t6")), 16));
    const Player dora = *store->player_by_token_hash(sha256_hex(std::string("t6")));
    // Bob set 5900 at time 13 and Dora at 17, so she comes second. Her ride "dddd" differs from
    // his, which keeps her from being a copy.
    EXPECT_EQ(store->store_run(course.id, 1, dora, run_a, times(5900, "dddd"), 17).rank, 2);

    const auto list = store->list_courses(0, 10);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].points, 38);
    ASSERT_TRUE(list[0].best[1]);
    EXPECT_EQ(list[0].best[1]->player, "bob");
    EXPECT_FALSE(list[0].best[2]);
    // The name filter matches exact case, unlike player names. The last check pages past the only
    // course.
    EXPECT_EQ(store->list_courses(0, 10, "KART").size(), 1u);
    EXPECT_TRUE(store->list_courses(0, 10, "kart").empty());
    EXPECT_TRUE(store->list_courses(1, 10).empty());
}

// Runs each TEST_P above once per engine, with engine_name supplying the suffix of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         kvr::test::engine_name);

}  // namespace
