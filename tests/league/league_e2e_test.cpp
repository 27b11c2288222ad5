// The league end to end, with the real server on a loopback port over each
// engine and the real client in play directories: a new player registers
// and submits the sample courses with their ghosts, reads the boards,
// another play directory gets a course, a third pulls the league's better
// ghosts, and the game then races against the pulled ghosts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game/race_state.h"
#include "game/record_file.h"
#include "game/run_verifier.h"
#include "league/codec.h"
#include "league/judge.h"
#include "league_support.h"
#include "support/race_trace.h"

using namespace kvr;
using kvr::test::Engine;
namespace fs = std::filesystem;

namespace {

RunProof prove(const std::vector<uint8_t>& course, int model, const std::vector<uint8_t>& frames) {
    const std::vector<uint8_t> run = league::run_of(frames);
    return verify_run(course.data(), course.size(), model, run.data(), run.size());
}

// A time as the game shows it.
std::string shown(int ticks) {
    char field[] = "-\"--\"--";
    format_time(field, static_cast<uint16_t>(ticks));
    return field;
}

int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

class LeagueEndToEnd : public ::testing::TestWithParam<Engine> {};

TEST_P(LeagueEndToEnd, RegisterSubmitTopGetPullAndRaceThePulledGhosts) {
    test::TestDatabase db(GetParam());
    test::LeagueServer server(db.url());
    const fs::path samples = KVR_SAMPLES_DIR;
    test::TempDir config, first, second, third;
    auto client = [&](const fs::path& dir, const std::vector<std::string>& args) {
        return test::league_client(dir, config.path(), server.url(), args);
    };

    // A fresh play directory with the samples: register, submit them all.
    test::copy_samples(first.path());
    test::RunResult r = client(first.path(), {"register", "alice"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path token_file = config.path() / "kvr" / "league-token";
    struct stat st {};
    ASSERT_EQ(stat(token_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the token is the player's alone";
    EXPECT_EQ(client(first.path(), {"register", "ALICE"}).exit_code, 1) << "the name is taken";

    for (const std::string& name : test::sample_names()) {
        SCOPED_TRACE(name);
        r = client(first.path(), {"submit", name});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(count_of(r.out, " (rank 1)"), 3) << r.out;
        const std::vector<uint8_t> course = test::file_bytes(samples / (name + ".kvr"));
        const std::vector<uint8_t> record = test::file_bytes(samples / (name + ".rec"));
        const RecordBlocks blocks = decode_record(record.data(), record.size());
        // Each machine's line gives the time the run proves.
        for (const RecordBlock& b : blocks) {
            const RunProof p = prove(course, b.model, b.frames);
            const std::string line = std::string("Model ") + static_cast<char>('A' + b.model) +
                                     ": accepted, " + shown(p.total_ticks) + " (rank 1)";
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        }
        r = client(first.path(), {"top", name, "--machine=B"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const RunProof b = prove(course, blocks[1].model, blocks[1].frames);
        EXPECT_NE(r.out.find("1. alice"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(shown(b.total_ticks)), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Model A"), std::string::npos) << "only the machine asked for";
    }
    r = client(first.path(), {"courses"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& name : test::sample_names())
        EXPECT_NE(r.out.find(name), std::string::npos) << r.out;

    // Without the course file here, the league finds the course by name.
    r = client(second.path(), {"top", "KART"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "1. alice"), 3) << r.out;
    EXPECT_EQ(client(second.path(), {"top", "NOSUCH"}).exit_code, 1);

    // Another play directory gets a course by its id: the same bytes, and
    // the league's best ghosts, which are the samples' own.
    const std::vector<uint8_t> kart = test::file_bytes(samples / "KART.kvr");
    const std::string kart_id = league::sha256_hex(kart);
    r = client(second.path(), {"get", kart_id});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(test::file_bytes(second.path() / "KART.kvr"), kart);
    EXPECT_EQ(test::file_bytes(second.path() / "KART.rec"), test::file_bytes(samples / "KART.rec"));
    // A different course of that name is never overwritten.
    test::TempDir fourth;
    const std::vector<uint8_t> bayside = test::file_bytes(samples / "BAYSIDE.kvr");
    test::write_file(fourth.file("kart.kvr"), std::string(bayside.begin(), bayside.end()));
    r = client(fourth.path(), {"get", kart_id});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("different course"), std::string::npos) << r.err;
    EXPECT_EQ(test::file_bytes(fourth.path() / "kart.kvr"), bayside);
    EXPECT_FALSE(fs::exists(fourth.path() / "KART.rec"));
    r = client(fourth.path(), {"get", kart_id, "--as=KART2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::file_bytes(fourth.path() / "KART2.kvr"), kart);

    // A third play directory has the course with slower ghosts for Model A
    // and Model B (they wait 20 frames at the start), the same run for
    // Model C: pull brings the league's A and B and keeps C.
    const std::vector<uint8_t> kart_record = test::file_bytes(samples / "KART.rec");
    RecordBlocks mine = decode_record(kart_record.data(), kart_record.size());
    for (int k = 0; k < 2; ++k)
        mine[static_cast<size_t>(k)].frames.insert(mine[static_cast<size_t>(k)].frames.begin(), 20, 0);
    test::write_file(third.file("KART.kvr"), std::string(kart.begin(), kart.end()));
    const std::vector<uint8_t> slower = encode_record(mine);
    test::write_file(third.file("KART.rec"), std::string(slower.begin(), slower.end()));
    r = client(third.path(), {"pull", "KART"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Model A: the league's"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Model B: the league's"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Model C: yours kept"), std::string::npos) << r.out;
    const std::vector<uint8_t> pulled = test::file_bytes(third.path() / "KART.rec");
    EXPECT_EQ(pulled, kart_record);
    r = client(third.path(), {"pull", "KART"});
    EXPECT_NE(r.out.find("KART.rec unchanged"), std::string::npos) << r.out;

    // The game races against the pulled ghosts: each rival replays its
    // pulled run byte for byte and finishes in the frame the league proved.
    const RecordBlocks ghosts = decode_record(pulled.data(), pulled.size());
    size_t longest = 0;
    for (const RecordBlock& b : ghosts) longest = std::max(longest, b.frames.size());
    const test::RunResult race =
        test::run_kvr(third.path(), {"--trace=trace.csv", "--max-ticks=200000"},
                      test::race_script(0, 900 + 6 * static_cast<int>(longest + 30)));
    ASSERT_EQ(race.exit_code, 0) << race.err;
    const std::vector<test::RaceTraceRow> rows = test::read_race_trace(third.file("trace.csv"));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k + 1));
        const RecordBlock& b = ghosts[static_cast<size_t>(k)];
        int seen = 0;
        for (const test::RaceTraceRow& row : rows) {
            if (row.slot != k + 1 || row.frame >= static_cast<int>(b.frames.size())) continue;
            ASSERT_EQ(row.control, b.frames[static_cast<size_t>(row.frame)]) << "frame " << row.frame;
            ++seen;
        }
        EXPECT_EQ(seen, static_cast<int>(b.frames.size()));
        EXPECT_EQ(test::trace_laps(rows, k + 1).lap_frame[3], prove(kart, b.model, b.frames).lap_frame[3]);
    }
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

INSTANTIATE_TEST_SUITE_P(Engines, LeagueEndToEnd, ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         test::engine_name);

// The client's usage and its refusals without a league to talk to.
TEST(LeagueClient, ExitStatusesForUsageAndUnreachableLeague) {
    test::TempDir dir, config;
    auto client = [&](const std::vector<std::string>& args,
                      const std::string& server = "http://127.0.0.1:9") {
        return test::league_client(dir.path(), config.path(), server, args);
    };
    EXPECT_EQ(client({}).exit_code, 2);
    EXPECT_EQ(client({"fly"}).exit_code, 2);
    EXPECT_EQ(client({"register"}).exit_code, 2);
    EXPECT_EQ(client({"register", "bad name"}).exit_code, 2);
    EXPECT_EQ(client({"top", "KART", "--machine=D"}).exit_code, 2);
    EXPECT_EQ(client({"get", "not-an-id"}).exit_code, 2);
    EXPECT_EQ(client({"courses"}, "ftp://x").exit_code, 2);
    EXPECT_EQ(client({"submit", "KART"}).exit_code, 1) << "not registered";
    const test::RunResult r = client({"register", "alice"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no answer from http://127.0.0.1:9: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(config.path() / "kvr" / "league-token"));
}

}  // namespace
