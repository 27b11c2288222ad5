// What the league refuses, against the real server: forged runs (a byte
// edited so it no longer finishes, a run from another course, a run under
// the wrong machine), a copy of another player's ride (kept, never
// ranked), malformed, oversized, truncated and hostile requests (a 4xx with
// a JSON error, nothing stored), rate limits, and HTTPS.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "game/race_state.h"
#include "game/record_file.h"
#include "game/run_verifier.h"
#include "league/codec.h"
#include "league/judge.h"
#include "league/store.h"
#include "league_support.h"
#include "support/bytes.h"

using namespace kvr;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A league client speaking raw HTTP to the server under test.
class Api {
public:
    // A server that hangs makes a call fail after 20 seconds instead of stalling the whole suite.
    explicit Api(const std::string& url) : http_(url) { http_.set_read_timeout(20); }
    // An empty token sends no Authorization header at all, so the same call serves the open routes
    // and the case of a run without a token. The result is false when no HTTP answer came, so test
    // it before reading status or body.
    httplib::Result post(const std::string& path, const json& body, const std::string& token = "") {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        return http_.Post(path, h, body.dump(), "application/json");
    }
    // Sends the bytes as they stand. A body that is not JSON cannot be built as a `json` value, so
    // those cases need this way in.
    httplib::Result post_raw(const std::string& path, const std::string& body) {
        return http_.Post(path, body, "application/json");
    }
    httplib::Result get(const std::string& path) { return http_.Get(path); }
    // The name must be new to the database, since only 201 passes. A failed expectation does not
    // stop the test: without an answer the token is empty, and an answer that lacks a token string
    // throws in `get`.
    std::string register_player(const std::string& name) {
        auto r = post("/api/v1/players", {{"name", name}});
        EXPECT_TRUE(r && r->status == 201) << name;
        return r ? json::parse(r->body)["token"].get<std::string>() : "";
    }
    // Takes 201 and 200 alike and returns the id the server gives the course, which later calls
    // put in their paths and run bodies.
    std::string upload(const std::string& name, const std::vector<uint8_t>& bytes) {
        auto r = post("/api/v1/courses", {{"name", name}, {"bytes", league::base64_encode(bytes)}});
        EXPECT_TRUE(r && (r->status == 201 || r->status == 200)) << name;
        return r ? json::parse(r->body)["id"].get<std::string>() : "";
    }
    // The run goes out exactly as given. Nothing is added here, so a caller can leave out the
    // terminator on purpose, and the outcome is the caller's to check.
    httplib::Result submit(const std::string& token, const std::string& course, int machine,
                           const std::vector<uint8_t>& run) {
        return post("/api/v1/runs",
                    {{"course", course}, {"machine", machine}, {"run", league::base64_encode(run)}}, token);
    }

private:
    httplib::Client http_;
};

// The status and the JSON error of a refusal.
void expect_refusal(const httplib::Result& r, int status, const std::string& what) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a caller that goes
    // on to read the answer must check it again.
    ASSERT_TRUE(r) << what << ": no answer";
    EXPECT_EQ(r->status, status) << what << ": " << r->body;
    // With exceptions turned off, a body that is not JSON parses to a discarded value. That is no
    // object, so the next line reports it with the body's text instead of throwing.
    const auto j = json::parse(r->body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("error") && j["error"].is_string()) << what << ": " << r->body;
}

// Each test gets a fixture of its own, so it starts with its own database and server, and row
// counts can be compared with fixed numbers.
class ForgedRuns : public ::testing::Test {
protected:
    ForgedRuns() : db_(test::Engine::Sqlite), server_(db_.url()), api_(server_.url()) {
        const fs::path samples = KVR_SAMPLES_DIR;
        kart_ = test::file_bytes(samples / "KART.kvr");
        bayside_ = test::file_bytes(samples / "BAYSIDE.kvr");
        const auto rec = test::file_bytes(samples / "KART.rec");
        // Blocks are indexed by machine: `kart_runs_[0]` is the ride that the tests submit under
        // machine 0.
        kart_runs_ = decode_record(rec.data(), rec.size());
        const auto rec2 = test::file_bytes(samples / "BAYSIDE.rec");
        bayside_runs_ = decode_record(rec2.data(), rec2.size());
    }
    // Rows in the database, read beside the running server.
    int64_t stored_runs() {
        // Opens its own store on the same database for each call, so the count does not rest on
        // what the server says about itself.
        league::Store store(league::open_database(db_.url(), 1));
        return store.count_runs();
    }
    // The order of these members matters. The server is started with the database's URL and the
    // client with the server's, and destruction runs the other way, so the database outlives the
    // server that uses it.
    test::TestDatabase db_;
    test::LeagueServer server_;
    Api api_;
    std::vector<uint8_t> kart_, bayside_;
    RecordBlocks kart_runs_, bayside_runs_;
};

TEST_F(ForgedRuns, AreRefusedWithTheirReasonAndCopiesDoNotRank) {
    // Two players are needed because the copy rule depends on who submitted a ride first.
    const std::string alice = api_.register_player("alice"), bob = api_.register_player("bob");
    const std::string kart = api_.upload("KART", kart_);
    // BAYSIDE is uploaded too, so its run comes from a course the league holds and is wrong only
    // for the course it is submitted to.
    api_.upload("BAYSIDE", bayside_);
    // These are the bare frames without a terminator. `run_of` makes the submittable form, and the
    // last case below sends them bare.
    const std::vector<uint8_t>& a_frames = kart_runs_[0].frames;

    // One byte edited so that the run no longer finishes: found by riding
    // candidate edits through the verifier itself.
    std::vector<uint8_t> edited;
    // Starts halfway so the first half of the ride stays as recorded, and tries every seventh
    // frame until one edit works. With 1000 frames it would try 500, 507, 514 and so on. The bound
    // is the number of frames, so the edit falls on a frame and not on what `run_of` adds after
    // them.
    for (size_t i = a_frames.size() / 2; i < a_frames.size() && edited.empty(); i += 7) {
        std::vector<uint8_t> e = league::run_of(a_frames);
        e[i] = 0x2C;  // brake and lean hard, for one frame
        // Only NotFinished will do. Any other verdict would mean the edit is refused for a
        // different reason than the one this case is about.
        if (verify_run(kart_.data(), kart_.size(), 0, e.data(), e.size()).verdict == RunVerdict::NotFinished)
            edited = e;
    }
    // Without this stop, an empty run would be sent as the edited one and could be refused merely
    // for being empty.
    ASSERT_FALSE(edited.empty());
    struct Case {
        const char* what;
        int machine;
        std::vector<uint8_t> run;
    };
    // Each case differs from an acceptable submission in one respect. The shortened run, for
    // instance, loses its last 200 frames but passes through `run_of` again, so it is well formed
    // and simply ends too early.
    for (const Case& c : std::vector<Case>{
             {"one byte edited", 0, edited},
             {"a run of another course", 0, league::run_of(bayside_runs_[0].frames)},
             {"a run under the wrong machine", 2, league::run_of(a_frames)},
             {"a run cut short of the line", 0, league::run_of({a_frames.begin(), a_frames.end() - 200})},
             {"bits the game never records", 0,
              [&] {
                  auto r = league::run_of(a_frames);
                  r[5] |= 0x40;
                  return r;
              }()},
             {"no terminator", 0, a_frames},
         }) {
        // All cases use Alice's valid token and a course the league holds, so a 422 can only be
        // about the run itself.
        auto r = api_.submit(alice, kart, c.machine, c.run);
        expect_refusal(r, 422, c.what);
        // Checked again because `expect_refusal` returns here even when its own checks failed, and
        // an answer of another kind may have no reason to read.
        if (r && r->status == 422) {
            EXPECT_NE(json::parse(r->body)["reason"].get<std::string>(), "") << c.what;
        }
    }
    // Counted before the first good run is sent, so that a forged run that was stored cannot hide
    // behind an accepted one.
    EXPECT_EQ(stored_runs(), 0);

    // The real run counts; Bob's replay of it under his name is accepted
    // and proved, but the ride is Alice's and ranks only under her.
    auto ok = api_.submit(alice, kart, 0, league::run_of(a_frames));
    // Stops the test here, because the checks on the copy below parse this body.
    ASSERT_TRUE(ok && ok->status == 201) << (ok ? ok->body : "");
    auto copy = api_.submit(bob, kart, 0, league::run_of(a_frames));
    ASSERT_TRUE(copy && copy->status == 201) << (copy ? copy->body : "");
    const json c = json::parse(copy->body);
    EXPECT_EQ(c["ticks"], json::parse(ok->body)["ticks"]) << "ranked by its own proof";
    EXPECT_EQ(c["copy_of"], "alice");
    EXPECT_EQ(c["ranked"], false);
    auto board = api_.get("/api/v1/courses/" + kart + "/leaderboard?machine=0");
    ASSERT_TRUE(board && board->status == 200);
    const json runs = json::parse(board->body)["runs"];
    // One entry after two accepted submissions: the copy was answered with 201 but takes no place
    // on the board.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["player"], "alice");

    // A different ride by Bob ranks: waiting at the start makes it slower.
    std::vector<uint8_t> waiting(10, 0);
    // Ten zero frames go in front, so every recorded input comes ten frames later. The bytes now
    // differ from Alice's, which makes this a ride of Bob's own.
    test::append(waiting, a_frames);
    auto own = api_.submit(bob, kart, 0, league::run_of(waiting));
    ASSERT_TRUE(own && own->status == 201);
    EXPECT_EQ(json::parse(own->body)["rank"], 2);
    // Three submissions were answered with 201, yet two rows are expected: an accepted run does
    // not always add to the count.
    EXPECT_EQ(stored_runs(), 2);
}

TEST_F(ForgedRuns, HostileRequestsGetA4xxAndChangeNothing) {
    const std::string alice = api_.register_player("alice");
    const std::string kart = api_.upload("KART", kart_);
    // The baseline for the check at the end, taken after the setup and before the first bad
    // request.
    const int64_t before = stored_runs();
    // A run that would be accepted, so that each refusal below is caused by the one thing its case
    // gets wrong.
    const std::string run = league::base64_encode(league::run_of(kart_runs_[0].frames));
    struct Case {
        const char* what;
        std::string path, body;
        int status;
    };
    std::vector<uint8_t> bent = kart_;
    // One flipped bit leaves the length as it was, so the course is refused for its content (422)
    // and not for its size (413).
    bent[40] ^= 0x01;  // an edge point off the editor's grid
    // The expected statuses also fix the order of checks. An empty body sent to the runs route
    // without a token must get 401, not 400, so the token is looked at before the body is parsed.
    for (const Case& c : std::vector<Case>{
             {"not JSON", "/api/v1/players", "{\"name\":", 400},
             {"a name that is SQL", "/api/v1/players", R"({"name":"x'); DROP TABLE runs; --"})", 400},
             {"a name taken in another case", "/api/v1/players", R"({"name":"ALICE"})", 409},
             {"a course too large", "/api/v1/courses",
              json{{"name", "BIG"}, {"bytes", league::base64_encode(std::vector<uint8_t>(8000, 1))}}.dump(),
              413},
             {"a course the game does not load", "/api/v1/courses",
              json{{"name", "BAD"}, {"bytes", league::base64_encode(std::vector<uint8_t>(124, 0))}}.dump(),
              422},
             {"a course the editor cannot make", "/api/v1/courses",
              json{{"name", "BENT"}, {"bytes", league::base64_encode(bent)}}.dump(), 422},
             {"a run without a token", "/api/v1/runs",
              json{{"course", kart}, {"machine", 0}, {"run", run}}.dump(), 401},
             {"a body of nothing", "/api/v1/runs", "", 401},
         }) {
        expect_refusal(api_.post_raw(c.path, c.body), c.status, c.what);
    }
    expect_refusal(api_.submit("0123", kart, 0, league::run_of(kart_runs_[0].frames)), 401,
                   "an unknown token");
    // Sixty-four hex digits have the form of a real course id, a SHA-256 in hex, so the answer
    // must be "not found" and not "malformed".
    expect_refusal(api_.submit(alice, std::string(64, 'f'), 0, league::run_of(kart_runs_[0].frames)), 404,
                   "an unknown course");
    expect_refusal(api_.post("/api/v1/runs", {{"course", kart}, {"machine", 7}, {"run", run}}, alice), 400,
                   "machine 7");
    // The at sign is not in the base64 alphabet, so decoding has to fail before there is a run to
    // verify.
    expect_refusal(api_.post("/api/v1/runs", {{"course", kart}, {"machine", 0}, {"run", "@@@@"}}, alice), 400,
                   "a run that is not base64");
    expect_refusal(api_.get("/api/v1/courses/" + kart + "/leaderboard?machine=5"), 400,
                   "a board of machine 5");
    expect_refusal(api_.get("/api/v1/courses/" + std::string(64, 'e') + "/ghosts"), 404,
                   "ghosts of no course");
    expect_refusal(api_.get("/api/v1/courses/../../etc/passwd"), 404, "a path outside the API");
    // An excessive limit must be refused, not quietly lowered to the largest page allowed.
    expect_refusal(api_.get("/api/v1/courses?limit=100000"), 400, "a page too large");

    // An announced body over the bound is answered at once with 413, before
    // the body is sent; a body cut short is never acted on.
    const int port = std::stoi(server_.url().substr(server_.url().rfind(':') + 1));
    // Speaks over a bare socket, because an HTTP client would send a body that matches its
    // Content-Length. The descriptor is returned still open, and the caller must close it.
    auto raw = [&](const std::string& request, bool await_reply) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        if (!await_reply) return std::pair<int, std::string>(fd, "");
        // Bounds each `recv` to three seconds. On a timeout it returns -1, the loop ends, and the
        // caller sees whatever has arrived so far.
        timeval tv{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The answer up to the end of its JSON body, which may come in
        // more than one piece.
        std::string reply;
        char buf[512];
        for (ssize_t n; reply.find('}') == std::string::npos && (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, static_cast<size_t>(n));
        return std::pair<int, std::string>(fd, reply);
    };
    // Announces a billion bytes but sends one. A server that waited for the rest would let the
    // read time out with an empty reply, and the checks below would fail. The token is valid, so
    // 401 cannot come first.
    auto [big_fd, big] =
        raw("POST /api/v1/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Authorization: Bearer " +
                alice + "\r\nContent-Length: 1000000000\r\n\r\n{",
            true);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // reply begins with the status line.
    EXPECT_EQ(big.rfind("HTTP/1.1 413", 0), 0u) << big;
    EXPECT_NE(big.find("\"error\""), std::string::npos) << big;
    close(big_fd);
    // The whole body would be a good submission, so if the server acted on the half it received, a
    // stored row could show it.
    const std::string body = json{{"course", kart}, {"machine", 0}, {"run", run}}.dump();
    auto [cut_fd, cut] =
        raw("POST /api/v1/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Authorization: Bearer " +
                alice + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body.substr(0, body.size() / 2),
            false);
    // Closing the sending side tells the server that no more will come, although the announced
    // length has not been reached.
    shutdown(cut_fd, SHUT_WR);
    close(cut_fd);

    EXPECT_EQ(stored_runs(), before);
    auto courses = api_.get("/api/v1/courses");
    ASSERT_TRUE(courses && courses->status == 200);
    // Only KART is listed, so none of the refused uploads left a course behind.
    EXPECT_EQ(json::parse(courses->body)["courses"].size(), 1u);
    // The server still serves.
    auto ok = api_.submit(alice, kart, 0, league::run_of(kart_runs_[0].frames));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 201);
}

// Per-address and per-token limits: a burst passes, then 429 with a JSON
// error, and reads are limited apart from writes.
TEST(LeagueLimits, RateLimitsAnswer429) {
    test::TestDatabase db(test::Engine::Sqlite);
    // The write rate is set far above the token rate, so in the second half of the test it is the
    // token's limit that is met first.
    test::LeagueServer server(db.url(), {"--read-rate=5", "--write-rate=50", "--token-rate=2"});
    Api api(server.url());
    int reads_ok = 0, reads_limited = 0;
    for (int i = 0; i < 30; ++i) {
        auto r = api.get("/api/v1/courses");
        ASSERT_TRUE(r);
        if (r->status == 200) ++reads_ok;
        if (r->status == 429) {
            ++reads_limited;
            expect_refusal(r, 429, "read");
        }
    }
    // The range checks both sides: a burst of at least 10 must pass, and at least 11 of the 30
    // reads must be turned away.
    EXPECT_GE(reads_ok, 10);
    EXPECT_LT(reads_ok, 20);
    // The two counts must add up to all 30 reads, so no third status may appear.
    EXPECT_EQ(reads_ok + reads_limited, 30);

    // Registering right after the reads were cut off shows that writes are counted separately; a
    // shared limit could answer 429 here.
    const std::string token = api.register_player("alice");
    const std::string kart = api.upload("KART", test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.kvr"));
    int limited = 0;
    for (int i = 0; i < 12; ++i) {
        // One frame and the terminator are enough, since only 429 is counted and other answers may
        // be refusals of the run itself.
        auto r = api.submit(token, kart, 0, {0x10, RUN_END});
        ASSERT_TRUE(r);
        limited += r->status == 429;
    }
    EXPECT_GE(limited, 6) << "a player's submissions are limited by the token";
}

// HTTPS: the client checks the server's certificate against the authority
// it is told to trust, and refuses a server it cannot check.
TEST(LeagueTls, ClientTalksHttpsAndChecksTheCertificate) {
    test::TempDir certs, play, config;
    const std::string cert = certs.file("cert.pem"), key = certs.file("key.pem");
    ASSERT_EQ(test::run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                key + " -out " + cert + " >/dev/null 2>&1"),
              0);
    test::TestDatabase db(test::Engine::Sqlite);
    test::LeagueServer server(db.url(), {"--tls-cert=" + cert, "--tls-key=" + key});
    // Makes sure the server really speaks TLS, for otherwise the client's success below would
    // prove nothing about certificates.
    ASSERT_EQ(server.url().rfind("https://", 0), 0u) << server.url();
    test::RunResult r = test::league_client(play.path(), config.path(), server.url(), {"register", "alice"},
                                            "KVR_LEAGUE_CA=" + test::shell_quote(cert));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The same client and server, but without KVR_LEAGUE_CA. The authority is the only thing taken
    // away, so the failure comes from the certificate check.
    r = test::league_client(play.path(), config.path(), server.url(), {"courses"});
    EXPECT_EQ(r.exit_code, 1) << "an untrusted certificate";
}

}  // namespace
