// The league under load, on loopback only and bounded in count and time:
// 64 clients submit verified runs, then 64 clients read leaderboards; the
// figures (throughput, p50 and p99 latency) are printed, and nothing may be
// lost: every accepted run is on its board afterwards. The counts are
// small here; scripts/league-load.sh runs the same test at full size.
// A kill during submissions: after a restart every acknowledged run is
// there and every stored row is whole (its run proves its stored times).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/machines.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/run_verifier.h"
#include "league/codec.h"
#include "league/store.h"
#include "league_support.h"

using namespace kvr;
using kvr::test::Engine;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Threads in each phase, each with a connection of its own. The load test's server settings for
// threads and connections are chosen above this number.
constexpr int CLIENTS = 64;

// Reads a count from the environment. Unset or empty gives the fallback, and anything else is at
// least 1: "500" gives 500, while "0", "-3" and "abc" all give 1.
int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

// A course with its recorded runs, indexed by machine. The samples are read by many threads at
// once and must not change after loading.
struct Sample {
    std::string name, id;
    std::vector<uint8_t> course;
    RecordBlocks runs;
};

std::vector<Sample> load_samples() {
    std::vector<Sample> out;
    const fs::path dir = KVR_SAMPLES_DIR;
    for (const std::string& name : test::sample_names()) {
        Sample s;
        s.name = name;
        s.course = test::file_bytes(dir / (name + ".kvr"));
        // The id is worked out here and not taken from the upload's answer, so every later request
        // also relies on the server naming courses by the SHA-256 of their bytes.
        s.id = league::sha256_hex(s.course);
        const auto rec = test::file_bytes(dir / (name + ".rec"));
        s.runs = decode_record(rec.data(), rec.size());
        out.push_back(std::move(s));
    }
    return out;
}

// The i-th distinct ride: a sample ghost that first waits at the start for
// a number of frames of its own.
struct Ride {
    size_t course;
    int machine;
    std::vector<uint8_t> run;
};
// A pure function of `i`, so the checks can rebuild a ride later without storing it. The index
// runs through the courses, then the machines, then the waiting time. With 4 samples and 3
// machines, i = 17 gives course 1 (17 % 4), machine 1 (17 / 4 = 4, 4 % 3) and one waiting frame
// (17 / 12).
Ride ride(const std::vector<Sample>& samples, int i) {
    const int groups = static_cast<int>(samples.size()) * MODEL_COUNT;
    Ride r{static_cast<size_t>(i % static_cast<int>(samples.size())),
           (i / static_cast<int>(samples.size())) % MODEL_COUNT,
           {}};
    // The wait grows by one frame each time all pairs of course and machine have been used, so no
    // two indices give the same ride. Equal rides from two players would count as copies and not
    // rank.
    r.run.assign(static_cast<size_t>(i / groups), 0);
    const auto& frames = samples[r.course].runs[static_cast<size_t>(r.machine)].frames;
    r.run.insert(r.run.end(), frames.begin(), frames.end());
    r.run.push_back(RUN_END);
    return r;
}

std::string run_body(const Sample& s, const Ride& r) {
    return json{{"course", s.id}, {"machine", r.machine}, {"run", league::base64_encode(r.run)}}.dump();
}

// One client for each thread. Keep-alive reuses the connection, so most latencies measure the
// request and not a new connection, and TCP_NODELAY keeps small requests from being held back.
std::unique_ptr<httplib::Client> client_for(const std::string& url) {
    auto c = std::make_unique<httplib::Client>(url);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30);
    c->set_connection_timeout(5);
    return c;
}

// Runs `count` jobs on CLIENTS threads; each job returns its HTTP status
// (0 without an answer) and its latency is kept. Stops at `deadline`.
struct Phase {
    // `done` counts jobs that ran, whatever their answer, so it equals `ok` plus `failed`, and
    // `per_second` includes refusals.
    int done = 0, ok = 0, failed = 0;
    std::map<int, int> failures;  // status (0: no answer) -> count
    double seconds = 0;
    std::vector<double> latency_ms;
    double per_second() const { return seconds > 0 ? done / seconds : 0; }
    // Sorts the latencies in place, so their order of arrival is lost. The index is p times the
    // count, rounded down and capped at the last: for 240 values, p99 takes index 237 (237.6) and
    // p50 index 120. No values give 0.
    double percentile(double p) {
        if (latency_ms.empty()) return 0;
        std::sort(latency_ms.begin(), latency_ms.end());
        return latency_ms[std::min(latency_ms.size() - 1,
                                   static_cast<size_t>(p * static_cast<double>(latency_ms.size())))];
    }
};
// Threads draw job numbers from one shared counter, so each number is handed out once and a slow
// job holds up only its own thread. `job` is called from many threads at once, so it must write
// only to places that belong to its number.
template <typename Job>
Phase run_phase(const std::string& url, int count, Clock::time_point deadline, int ok_status, Job job) {
    Phase phase;
    std::atomic<int> next{0};
    std::mutex m;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < CLIENTS; ++t) {
        threads.emplace_back([&] {
            auto c = client_for(url);
            // Results are gathered per thread and merged once at the end, so that no lock is taken
            // between requests and the latencies stay undisturbed.
            std::vector<double> mine;
            std::map<int, int> failures;
            int ok = 0, failed = 0;
            // The number is taken before the time is checked, so a number drawn after the deadline
            // is dropped without running. `done` is then less than `count`, which is how callers
            // notice.
            for (int i; (i = next++) < count && Clock::now() < deadline;) {
                const auto t0 = Clock::now();
                const int status = job(*c, i);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                (status == ok_status ? ok : failed)++;
                if (status != ok_status) failures[status]++;
            }
            std::lock_guard lock(m);
            phase.latency_ms.insert(phase.latency_ms.end(), mine.begin(), mine.end());
            phase.ok += ok;
            phase.failed += failed;
            for (const auto& [status, n] : failures) phase.failures[status] += n;
        });
    }
    // The phase is filled by the threads, so it may be read only after all of them have been
    // joined.
    for (std::thread& t : threads) t.join();
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.done = static_cast<int>(phase.latency_ms.size());
    return phase;
}

// Registers `count` players from CLIENTS threads; their tokens in order.
std::vector<std::string> register_players(const std::string& url, int count, const std::string& prefix) {
    // Sized in advance, so each thread writes only its own element and needs no lock. A
    // registration that fails leaves an empty string there.
    std::vector<std::string> tokens(static_cast<size_t>(count));
    run_phase(url, count, Clock::now() + std::chrono::minutes(5), 201, [&](httplib::Client& c, int i) {
        auto r =
            c.Post("/api/v1/players", json{{"name", prefix + std::to_string(i)}}.dump(), "application/json");
        if (r && r->status == 201) tokens[static_cast<size_t>(i)] = json::parse(r->body)["token"];
        return r ? r->status : 0;
    });
    return tokens;
}

void upload_courses(const std::string& url, const std::vector<Sample>& samples) {
    auto c = client_for(url);
    for (const Sample& s : samples) {
        auto r = c->Post("/api/v1/courses",
                         json{{"name", s.name}, {"bytes", league::base64_encode(s.course)}}.dump(),
                         "application/json");
        // Only 201 passes, so the database must not hold these courses yet.
        ASSERT_TRUE(r && r->status == 201) << s.name;
    }
}

// The board of a course and machine, all pages: player -> ticks.
std::map<std::string, int> whole_board(httplib::Client& c, const std::string& id, int machine) {
    std::map<std::string, int> board;
    // Reads pages of 100 until one comes back short. A board of 250 takes three pages, and one of
    // exactly 200 needs a third, empty page to show that it has ended.
    for (int offset = 0;; offset += 100) {
        auto r = c.Get("/api/v1/courses/" + id + "/leaderboard?limit=100&machine=" + std::to_string(machine) +
                       "&offset=" + std::to_string(offset));
        EXPECT_TRUE(r && r->status == 200);
        // Returns what was read so far; the caller then reports the runs that are missing from it.
        if (!r || r->status != 200) return board;
        const json runs = json::parse(r->body)["runs"];
        for (const json& run : runs) board[run["player"]] = run["ticks"];
        if (runs.size() < 100) return board;
    }
}

// Every run whose ticks are known (>= 0) is on its board under its player
// (prefix + number) with that time.
void expect_on_boards(const std::string& url, const std::vector<Sample>& samples,
                      const std::vector<int>& ticks, const std::string& prefix) {
    // Fetches each board once and picks out the rides that belong to it, instead of asking the
    // server once for every run.
    auto c = client_for(url);
    for (size_t s = 0; s < samples.size(); ++s) {
        for (int m = 0; m < MODEL_COUNT; ++m) {
            const std::map<std::string, int> board = whole_board(*c, samples[s].id, m);
            for (size_t i = 0; i < ticks.size(); ++i) {
                const Ride r = ride(samples, static_cast<int>(i));
                // A negative time marks a run that was never acknowledged. Nothing is claimed
                // about it, so it may be on the board or not.
                if (r.course != s || r.machine != m || ticks[i] < 0) continue;
                const auto it = board.find(prefix + std::to_string(i));
                ASSERT_NE(it, board.end()) << "run " << i << " is missing";
                EXPECT_EQ(it->second, ticks[i]);
            }
        }
    }
}

class LeagueLoad : public ::testing::TestWithParam<Engine> {};

TEST_P(LeagueLoad, SixtyFourClientsSubmitAndReadAndNothingIsLost) {
    const int submissions = env_count("KVR_LEAGUE_LOAD_SUBMITS", 240);
    const int reads = env_count("KVR_LEAGUE_LOAD_READS", 3000);
    // One deadline for both phases, set before the server starts, so uploads and registrations use
    // up part of it.
    const auto deadline = Clock::now() + std::chrono::seconds(env_count("KVR_LEAGUE_LOAD_SECONDS", 60));
    test::TestDatabase db(GetParam());
    // All clients share one loopback address, so per-address bounds would hit them together. The
    // rates are set to 0 and the connection bound is raised, because any 429 here would count as a
    // failure.
    test::LeagueServer server(db.url(), {"--read-rate=0", "--write-rate=0", "--token-rate=0", "--threads=128",
                                         "--verify-queue=512", "--max-conns-per-address=256"});
    const std::vector<Sample> samples = load_samples();
    upload_courses(server.url(), samples);
    // One player for each submission, so every accepted run can be looked up on its board under a
    // name of its own.
    const std::vector<std::string> tokens = register_players(server.url(), submissions, "p");

    // Starts at -1, meaning "not accepted". Each job fills only its own element, so the threads
    // need no lock.
    std::vector<int> accepted_ticks(static_cast<size_t>(submissions), -1);
    Phase submit = run_phase(server.url(), submissions, deadline, 201, [&](httplib::Client& c, int i) {
        const Ride r = ride(samples, i);
        httplib::Headers h = {{"Authorization", "Bearer " + tokens[static_cast<size_t>(i)]}};
        auto res = c.Post("/api/v1/runs", h, run_body(samples[r.course], r), "application/json");
        if (res && res->status == 201)
            accepted_ticks[static_cast<size_t>(i)] = json::parse(res->body)["ticks"];
        return res ? res->status : 0;
    });
    // Starts once all submissions have ended, so the reads see full boards and their latencies are
    // not mixed with verification.
    Phase read = run_phase(server.url(), reads, deadline, 200, [&](httplib::Client& c, int i) {
        const Sample& s = samples[static_cast<size_t>(i) % samples.size()];
        auto res = c.Get("/api/v1/courses/" + s.id +
                         "/leaderboard?limit=10&machine=" + std::to_string(i % MODEL_COUNT));
        return res ? res->status : 0;
    });

    const char* engine = GetParam() == Engine::Sqlite ? "SQLite" : "PostgreSQL";
    std::printf("league load on %s, %d clients:\n", engine, CLIENTS);
    std::printf("  verified submissions: %d in %.2f s, %.0f/s, p50 %.2f ms, p99 %.2f ms, refused %d\n",
                submit.done, submit.seconds, submit.per_second(), submit.percentile(0.5),
                submit.percentile(0.99), submit.failed);
    std::printf("  leaderboard reads:    %d in %.2f s, %.0f/s, p50 %.2f ms, p99 %.2f ms, refused %d\n",
                read.done, read.seconds, read.per_second(), read.percentile(0.5), read.percentile(0.99),
                read.failed);
    // Refused submissions still count as done, so a shortfall can only mean that the deadline
    // stopped the phase.
    EXPECT_EQ(submit.done, submissions) << "the time bound was reached";
    for (const auto& [status, n] : submit.failures) ADD_FAILURE() << n << " submissions answered " << status;
    for (const auto& [status, n] : read.failures) ADD_FAILURE() << n << " reads answered " << status;

    // Every accepted run is on its board with its proved time.
    expect_on_boards(server.url(), samples, accepted_ticks, "p");
    // Stopped last, since the board check above still needs the server. A nonzero exit status
    // fails the test and shows what the server wrote as errors.
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

INSTANTIATE_TEST_SUITE_P(Engines, LeagueLoad, ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         test::engine_name);

class LeagueFault : public ::testing::TestWithParam<Engine> {};

// The clients note each run the server acknowledged, the server is killed while they are still
// sending, and a second server on the same database must show all of the noted runs. The rows are
// then read directly and proved again.
TEST_P(LeagueFault, KilledDuringSubmissionsKeepsEveryAcknowledgedRunWhole) {
    test::TestDatabase db(GetParam());
    const std::vector<Sample> samples = load_samples();
    const int players = 400;
    std::vector<int> acknowledged(static_cast<size_t>(players), -1);
    {
        // Lives in an inner scope, so it is gone before the second server opens the same database.
        test::LeagueServer server(
            db.url(), {"--read-rate=0", "--write-rate=0", "--token-rate=0", "--max-conns-per-address=256"});
        upload_courses(server.url(), samples);
        const std::vector<std::string> tokens = register_players(server.url(), players, "f");
        std::atomic<int> next{0}, acks{0};
        std::atomic<bool> killed{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&] {
                auto c = client_for(server.url());
                // Shorter than the client's usual 30 seconds, so a thread waiting on the killed
                // server gives up soon and can be joined.
                c->set_read_timeout(5);
                for (int i; !killed && (i = next++) < players;) {
                    const Ride r = ride(samples, i);
                    httplib::Headers h = {{"Authorization", "Bearer " + tokens[static_cast<size_t>(i)]}};
                    auto res = c->Post("/api/v1/runs", h, run_body(samples[r.course], r), "application/json");
                    // Only a run whose 201 reached the client is noted. One that was stored but
                    // whose answer was lost stays at -1.
                    if (res && res->status == 201) {
                        acknowledged[static_cast<size_t>(i)] = json::parse(res->body)["ticks"];
                        ++acks;
                    }
                }
            });
        }
        // Waits for 60 acknowledgements out of 400 possible, so there are runs to check and still
        // many to send when the kill comes. The 30 seconds bound the wait if the server makes no
        // progress.
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        while (acks < 60 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(acks.load(), 60);
        // SIGKILL cannot be caught, so the server gets no chance to finish or flush anything; what
        // survives is what the database had already kept.
        server.stop(SIGKILL);  // in the middle of submissions
        killed = true;
        for (std::thread& t : threads) t.join();
        // If all 400 had been acknowledged, no submission would have been under way at the kill,
        // and the test would prove nothing.
        EXPECT_LT(acks.load(), players) << "the kill came too late to test anything";
    }

    // Restarted on the same database: every acknowledged run is on its
    // board with its time.
    test::LeagueServer again(db.url());
    expect_on_boards(again.url(), samples, acknowledged, "f");
    // Every row is whole: its run bytes prove the times stored beside them.
    league::Store store(league::open_database(db.url(), 1));
    league::SqlDatabase::Lease lease = store.database().acquire();
    // Read straight from the tables, because the boards do not show the run bytes. The column
    // order matters, as the loop below picks values by position.
    const league::SqlRows rows = lease->query(
        "SELECT r.course_id, r.machine, r.run, r.total_ticks, r.frames, c.bytes FROM runs r "
        "JOIN courses c ON c.id = r.course_id");
    int acked = 0;
    for (int t : acknowledged) acked += t >= 0;
    // There may be more rows than acknowledgements: a run can be stored just before the kill while
    // its answer never gets out. Fewer would mean that an acknowledged run was lost.
    EXPECT_GE(static_cast<int>(rows.size()), acked);
    for (const league::SqlRow& row : rows) {
        const std::vector<uint8_t> run = row.blob(2), course = row.blob(5);
        // Verified against the course bytes from the database, not the sample files, so a damaged
        // course row would be noticed as well.
        const RunProof p = verify_run(course.data(), course.size(), static_cast<int>(row.integer(1)),
                                      run.data(), run.size());
        ASSERT_EQ(p.verdict, RunVerdict::Finished);
        EXPECT_EQ(p.total_ticks, row.integer(3));
        // The verifier gives the index of the finishing frame, counted from 0, while the row holds
        // a number of frames: finishing on index 2999 means 3000 frames.
        EXPECT_EQ(p.lap_frame[3] + 1, row.integer(4));
    }
}

// Runs the whole scenario once for each engine, since surviving a kill depends on how each
// database commits.
INSTANTIATE_TEST_SUITE_P(Engines, LeagueFault, ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         test::engine_name);

}  // namespace
