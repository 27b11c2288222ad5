// The league inside the game, against the real server on loopback: the
// run list holds the league's proved runs of the chosen course, a kept run
// is submitted with the player's token and its outcome told, and a server
// that is down or never answers is "league unreachable", once, while the
// game goes on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "game/record_file.h"
#include "league_support.h"
#include "support/full_trace.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

// The game in `play`, with its settings and token under `config` and its
// kept runs under `data`.
test::RunResult game(const fs::path& play, const fs::path& config, const fs::path& data,
                     const std::vector<std::string>& args, const std::string& script) {
    test::write_file((play / "script.txt").string(), script);
    std::string cmd = "cd " + test::shell_quote(play.string()) +
                      " && XDG_CONFIG_HOME=" + test::shell_quote(config.string()) +
                      " XDG_DATA_HOME=" + test::shell_quote(data.string()) + " " +
                      test::shell_quote(KVR_BINARY) + " --headless --script=script.txt";
    for (const std::string& a : args) cmd += " " + test::shell_quote(a);
    cmd += " >" + test::shell_quote((play / "out.txt").string()) + " 2>" +
           test::shell_quote((play / "err.txt").string()) + " </dev/null";
    const int status = std::system(cmd.c_str());
    test::RunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = test::read_file((play / "out.txt").string());
    r.err = test::read_file((play / "err.txt").string());
    return r;
}

void set_league(const fs::path& config, const std::string& url, bool submit) {
    fs::create_directories(config / "kvr");
    test::write_file((config / "kvr" / "kvr.conf").string(),
                     "league = \"" + url + "\"\nleague_submit = " + (submit ? "true" : "false") + "\n");
}

int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

const std::string CHOOSE_KART =
    "wait 140\ntap RETURN\nwait 160\ntap DOWN\ntap RETURN\nwait 20\ntap RETURN\nwait 20\n";

TEST(LeagueInTheGame, TheListHoldsTheLeaguesRunsAndAKeptRunIsSubmitted) {
    test::TestDatabase db(test::Engine::Sqlite);
    test::LeagueServer server(db.url(), {}, test::Samples::With);
    test::TempDir play, config, data;
    set_league(config.path(), server.url(), true);

    // KART without its stored run of Model A: the list is stored B, stored
    // C, then the league's A, B, C.
    for (const char* f : {"KART.kvr", "KART.rec"})
        fs::copy_file(fs::path(KVR_SAMPLES_DIR) / f, play.path() / f);
    const std::vector<uint8_t> rec = test::file_bytes(play.path() / "KART.rec");
    RecordBlocks blocks = decode_record(rec.data(), rec.size());
    const std::vector<uint8_t> league_a = blocks[0].frames;
    blocks[0].frames.clear();
    const std::vector<uint8_t> without_a = encode_record(blocks);
    test::write_file((play.path() / "KART.rec").string(), std::string(without_a.begin(), without_a.end()));

    test::RunResult r = game(play.path(), config.path(), data.path(), {"--trace=t.csv"},
                             CHOOSE_KART + "keytap F1\nwait 20\ntap DOWN\ntap DOWN\ntap RETURN\nwait 2500\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const test::TraceTable t = test::read_trace_table((play.path() / "t.csv").string());
    std::vector<int> watched;
    for (const auto& [key, row] : t)
        if (key.second == 0 && key.first < 200) watched.push_back(row.bike[0]);
    ASSERT_EQ(watched.size(), 200u) << r.err;
    EXPECT_EQ(watched, std::vector<int>(league_a.begin(), league_a.begin() + 200))
        << "the league's run of Model A";
    EXPECT_EQ(r.err.find("unreachable"), std::string::npos) << r.err;

    // A won race, kept and submitted with alice's token: the league proves
    // it and ranks it (the course is the league's after her submission).
    test::TempDir oval;
    const fs::path session = fs::path(KVR_SOURCE_DIR) / "tests" / "regression" / "oval_race";
    for (const char* f : {"oval.kvr", "oval.rec", "script.txt"}) fs::copy_file(session / f, oval.path() / f);
    ASSERT_EQ(test::league_client(oval.path(), config.path(), server.url(), {"register", "alice"}).exit_code,
              0);
    (void)test::league_client(oval.path(), config.path(), server.url(), {"submit", "oval"});
    r = game(oval.path(), config.path(), data.path(), {"-b1", "--keep-runs"},
             test::read_file((oval.path() / "script.txt").string()));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "league: run accepted, 0\"48\"55, rank 1"), 1) << r.err;
    const test::RunResult top =
        test::league_client(oval.path(), config.path(), server.url(), {"top", "oval", "--machine=B"});
    EXPECT_NE(top.out.find("alice"), std::string::npos) << top.out << top.err;
}

// A port with nothing listening, and a listener that never answers.
TEST(LeagueInTheGame, ADownOrSilentServerIsUnreachableOnceAndTheGameGoesOn) {
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t len = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string silent_url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // A port that was free a moment ago: nothing listens there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
    len = sizeof b;
    getsockname(probe, reinterpret_cast<sockaddr*>(&b), &len);
    const std::string down_url = "http://127.0.0.1:" + std::to_string(ntohs(b.sin_port));
    close(probe);

    for (const std::string& url : {down_url, silent_url}) {
        SCOPED_TRACE(url);
        test::TempDir play, config, data;
        set_league(config.path(), url, false);
        test::copy_samples(play.path());
        // The list twice, then the picker, then a race of a few seconds.
        test::RunResult r =
            game(play.path(), config.path(), data.path(), {"--trace=t.csv"},
                 CHOOSE_KART +
                     "keytap F1\nwait 20\nshot list.png\ntap ESC\nwait 100\nkeytap F1\nwait 20\n"
                     "tap ESC\nwait 100\nkeytap F2\nwait 20\ntap ESC\nwait 100\n"
                     "tap DOWN\ntap RETURN\nwait 1200\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "league unreachable"), 1) << r.err;
        EXPECT_FALSE(test::read_trace_table((play.path() / "t.csv").string()).empty()) << "the race ran";
        test::Image shot;
        EXPECT_TRUE(test::load_png((play.path() / "list.png").string(), shot));
    }
    close(silent);
}

}  // namespace
