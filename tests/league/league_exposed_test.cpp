// The league as an operator would try it before exposing it, against the
// real server on loopback: requests that would grow its memory without
// bound, connections that would hold every slot, a database that goes away
// and comes back, copies of one ride submitted at the same moment, two
// lengths for one request, TLS suites without forward secrecy, a database
// file that cannot be written, and what the access log keeps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <barrier>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "game/race_state.h"
#include "game/record_file.h"
#include "league/codec.h"
#include "league/store.h"
#include "league_support.h"

using namespace kvr;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Engine;

namespace {

// A raw TCP connection to the server on loopback.
class Raw {
public:
    explicit Raw(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() {
        if (fd_ >= 0) close(fd_);
    }
    Raw(Raw&& o) noexcept : fd_(o.fd_), connected_(o.connected_) { o.fd_ = -1; }
    bool connected() const { return connected_; }
    // Sends all of `data`; false once the server has closed its end.
    bool send_all(const std::string& data) {
        for (size_t at = 0; at < data.size();) {
            const ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // What arrives within `seconds`, up to the end of the connection
    // (`closed` tells which).
    std::string receive(double seconds, bool* closed = nullptr) {
        std::string out;
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        if (closed) *closed = false;
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // True when the server ends the connection within `seconds`.
    bool closed_within(double seconds) {
        bool closed = false;
        receive(seconds, &closed);
        return closed;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

int status_of(const std::string& reply) {
    if (reply.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(reply.c_str() + 9);
}

std::vector<uint8_t> terminated(std::vector<uint8_t> frames) {
    frames.push_back(RUN_END);
    return frames;
}

struct Kart {
    std::vector<uint8_t> course;
    RecordBlocks runs;
    std::string id;
    Kart() {
        const fs::path samples = KVR_SAMPLES_DIR;
        course = test::file_bytes(samples / "KART.kvr");
        const auto rec = test::file_bytes(samples / "KART.rec");
        runs = decode_record(rec.data(), rec.size());
        id = league::sha256_hex(course);
    }
    // A distinct ride of machine 0: the sample ghost after `wait` frames at
    // the start.
    std::vector<uint8_t> ride(int wait) const {
        std::vector<uint8_t> r(static_cast<size_t>(wait), 0);
        r.insert(r.end(), runs[0].frames.begin(), runs[0].frames.end());
        return terminated(r);
    }
};

httplib::Result post(const std::string& url, const std::string& path, const json& body,
                     const std::string& token = "") {
    httplib::Client c(url);
    c.set_read_timeout(20);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return c.Post(path, h, body.dump(), "application/json");
}

std::string register_player(const std::string& url, const std::string& name) {
    auto r = post(url, "/api/v1/players", {{"name", name}});
    EXPECT_TRUE(r && r->status == 201) << name << (r ? r->body : " no answer");
    return r && r->status == 201 ? json::parse(r->body)["token"].get<std::string>() : "";
}

std::string upload(const std::string& url, const Kart& k) {
    auto r = post(url, "/api/v1/courses", {{"name", "KART"}, {"bytes", league::base64_encode(k.course)}});
    EXPECT_TRUE(r && (r->status == 201 || r->status == 200));
    return k.id;
}

httplib::Result submit(const std::string& url, const std::string& token, const Kart& k,
                       const std::vector<uint8_t>& run) {
    return post(url, "/api/v1/runs", {{"course", k.id}, {"machine", 0}, {"run", league::base64_encode(run)}},
                token);
}

json board(const std::string& url, const std::string& id) {
    httplib::Client c(url);
    auto r = c.Get("/api/v1/courses/" + id + "/leaderboard?machine=0&limit=100");
    EXPECT_TRUE(r && r->status == 200);
    return r && r->status == 200 ? json::parse(r->body)["runs"] : json::array();
}

// Unbounded requests are cut off at their bound: the answer comes and the
// connection is closed while the client is still sending, so nothing past
// the bound is kept. Two lengths for one request are refused.
TEST(LeagueExposed, RequestsPastTheirBoundsAreAnsweredAndCutOff) {
    test::TestDatabase db(Engine::Sqlite);
    test::LeagueServer server(db.url());
    const std::string token = register_player(server.url(), "alice");
    struct Case {
        const char* what;
        std::string head;    // sent first
        std::string filler;  // then sent again and again, up to 64 MB
        std::vector<int> statuses;
    };
    const std::string line_8k = "X-Filler: " + std::string(8 * 1024, 'a') + "\r\n";
    for (const Case& c : std::vector<Case>{
             {"a request line without end", "GET /", std::string(64 * 1024, 'a'), {414, 431}},
             {"header lines without end", "GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n", line_8k, {431, 414}},
             {"a body over its route's bound",
              "POST /api/v1/players HTTP/1.1\r\nHost: x\r\nContent-Length: 536870912\r\n\r\n",
              std::string(64 * 1024, 'x'),
              {413}},
             {"a body without length over its bound",
              "POST /api/v1/runs HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                  "\r\nTransfer-Encoding: chunked\r\n\r\n",
              "10000\r\n" + std::string(0x10000, 'x') + "\r\n",
              {0, 413}},
         }) {
        Raw raw(server.port());
        ASSERT_TRUE(raw.connected());
        size_t sent = 0;
        bool open = raw.send_all(c.head);
        while (open && sent < (64u << 20)) {
            open = raw.send_all(c.filler);
            if (open) sent += c.filler.size();
        }
        EXPECT_FALSE(open) << c.what << ": the server read 64 MB";
        EXPECT_LT(sent, 16u << 20) << c.what;
        const int status = status_of(raw.receive(1));
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << c.what << ": " << status;
    }

    // One request, one length.
    for (const auto& [what, request] : std::vector<std::pair<std::string, std::string>>{
             {"two different lengths",
              "POST /api/v1/players HTTP/1.1\r\nHost: x\r\nContent-Length: 15\r\nContent-Length: 40\r\n\r\n"
              "{\"name\":\"bob\"}"},
             {"a length and chunks",
              "POST /api/v1/players HTTP/1.1\r\nHost: x\r\nContent-Length: 15\r\nTransfer-Encoding: "
              "chunked\r\n\r\n"
              "f\r\n{\"name\":\"bob\"}\r\n0\r\n\r\n"},
         }) {
        Raw raw(server.port());
        raw.send_all(request);
        bool closed = false;
        const std::string reply = raw.receive(3, &closed);
        EXPECT_EQ(status_of(reply), 400) << what << ": " << reply;
        EXPECT_TRUE(closed) << what;
    }
    // Neither made a player.
    auto taken = post(server.url(), "/api/v1/players", {{"name", "bob"}});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 201);
}

// Connections that hold on without finishing a request take no slot that
// another client needs, and each ends at its deadline: the headers within
// --header-timeout, an idle keep-alive after --idle-timeout. An address
// holds at most --max-conns-per-address connections.
TEST(LeagueExposed, SlowAndIdleConnectionsNeitherStarveOthersNorStay) {
    test::TestDatabase db(Engine::Sqlite);
    test::LeagueServer server(db.url(), {"--threads=4", "--header-timeout=2", "--idle-timeout=1",
                                         "--max-conns-per-address=300", "--read-rate=0"});
    std::vector<Raw> slow, idle;
    for (int i = 0; i < 100; ++i) {
        slow.emplace_back(server.port());
        slow.back().send_all("GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n");
        idle.emplace_back(server.port());
        idle.back().send_all("GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    httplib::Client c(server.url());
    c.set_read_timeout(2);
    for (int i = 0; i < 20; ++i) {
        auto r = c.Get("/api/v1/courses");
        ASSERT_TRUE(r) << "request " << i << " got no answer";
        EXPECT_EQ(r->status, 200);
    }
    // A header line now and then does not keep a connection past the
    // deadline; an idle one goes sooner.
    Raw trickle(server.port());
    trickle.send_all("GET /api/v1/courses HTTP/1.1\r\n");
    bool closed = false;
    const auto start = Clock::now();
    for (int i = 0; i < 20 && !closed; ++i) {
        trickle.send_all("X-A: b\r\n");
        trickle.receive(0.4, &closed);
    }
    EXPECT_TRUE(closed) << "headers trickling for 8 s";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    EXPECT_TRUE(idle.front().closed_within(3)) << "an idle keep-alive connection";

    test::LeagueServer capped(db.url(), {"--max-conns-per-address=4"});
    std::vector<Raw> four;
    for (int i = 0; i < 4; ++i) four.emplace_back(capped.port());
    Raw fifth(capped.port());
    fifth.send_all("GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_of(fifth.receive(2)), 0) << "a fifth connection from one address";
    four[0].send_all("GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_of(four[0].receive(2)), 200);
}

// TLS offers 1.3, and 1.2 only with ECDHE and AEAD; silent connections
// that never start a handshake hold nothing up; SIGHUP loads a new
// certificate.
TEST(LeagueExposed, TlsOffersOnlyForwardSecretAeadSuitesAndReloadsOnHangup) {
    test::TempDir certs;
    const std::string cert = certs.file("cert.pem"), key = certs.file("key.pem");
    auto make_cert = [&] {
        return test::run_command(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + ".new -out " + cert + ".new >/dev/null 2>&1 && mv " + key + ".new " + key + " && mv " +
            cert + ".new " + cert);
    };
    ASSERT_EQ(make_cert(), 0);
    test::TestDatabase db(Engine::Sqlite);
    test::LeagueServer server(db.url(),
                              {"--tls-cert=" + cert, "--tls-key=" + key, "--max-conns-per-address=300"});
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    auto handshake = [&](const std::string& options) {
        const std::string out = certs.file("s_client.txt");
        test::run_command("echo | timeout 10 openssl s_client -connect " + at + " " + options + " >" + out +
                          " 2>&1");
        const std::string text = test::read_file(out);
        const size_t line = text.find("Cipher is ");
        return line == std::string::npos ? std::string()
                                         : text.substr(line + 10, text.find('\n', line) - line - 10);
    };
    for (const auto& [suite, allowed] : std::vector<std::pair<std::string, bool>>{
             {"AES128-SHA", false},
             {"AES256-SHA256", false},
             {"AES128-GCM-SHA256", false},  // static RSA: no forward secrecy
             {"ECDHE-RSA-AES128-SHA", false},
             {"ECDHE-RSA-AES256-SHA384", false},
             {"ECDHE-RSA-AES128-GCM-SHA256", true},
             {"ECDHE-RSA-CHACHA20-POLY1305", true},
         }) {
        EXPECT_EQ(handshake("-tls1_2 -cipher " + suite) == suite, allowed) << suite;
    }
    EXPECT_EQ(handshake("-tls1_3").rfind("TLS_", 0), 0u) << "TLS 1.3";
    EXPECT_EQ(handshake("-tls1_1 -cipher ALL:@SECLEVEL=0"), "(NONE)") << "TLS 1.1";

    std::vector<Raw> silent;
    for (int i = 0; i < 100; ++i) silent.emplace_back(server.port());
    httplib::Client c(server.url());
    c.enable_server_certificate_verification(false);
    c.set_read_timeout(2);
    for (int i = 0; i < 10; ++i) {
        auto r = c.Get("/api/v1/courses");
        ASSERT_TRUE(r) << "request " << i << " beside 100 silent connections";
        EXPECT_EQ(r->status, 200);
    }

    auto serial = [&] {
        const std::string out = certs.file("serial.txt");
        test::run_command("echo | timeout 10 openssl s_client -connect " + at +
                          " 2>/dev/null | openssl x509 -noout -serial >" + out + " 2>&1");
        return test::read_file(out);
    };
    const std::string before = serial();
    ASSERT_EQ(make_cert(), 0);
    kill(server.pid(), SIGHUP);
    std::string after;
    for (int i = 0; i < 50 && (after = serial()) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("serial="), std::string::npos) << after;
}

// PostgreSQL stops and starts again: meanwhile requests get 503 with
// Retry-After, the first request after it is back succeeds, and the log
// tells of the outage once.
TEST(LeagueExposed, PostgresqlRestartIsRecoveredFromAtTheNextRequest) {
    test::TestDatabase db(Engine::Postgresql, true);
    test::LeagueServer server(db.url(), {"--db-connections=4"});
    Kart k;
    upload(server.url(), k);
    // Every pooled connection has been used before the restart.
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&, i] { register_player(server.url(), "before" + std::to_string(i)); });
    for (auto& t : readers) t.join();

    db.postgresql()->stop_server();
    for (int i = 0; i < 5; ++i) {
        auto r = post(server.url(), "/api/v1/players", {{"name", "during" + std::to_string(i)}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503) << r->body;
        EXPECT_EQ(r->get_header_value("Retry-After"), "1");
    }
    db.postgresql()->start_server();
    auto first = post(server.url(), "/api/v1/players", {{"name", "after"}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 201) << first->body;
    httplib::Client c(server.url());
    for (int i = 0; i < 8; ++i) {
        auto r = c.Get("/api/v1/courses/" + k.id + "/ghosts");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
    }
    server.stop();
    // Once for writes, and once at most for reads (the change counter is
    // read meanwhile).
    const std::string log = server.errors();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("database unavailable for writes"), 1u) << log;
    EXPECT_LE(count("database unavailable for reads"), 1u) << log;
}

// Twelve players submit the same ride at the same moment, through three
// servers on one database: it ranks once, every time.
class LeagueOneRank : public ::testing::TestWithParam<Engine> {};

TEST_P(LeagueOneRank, TwelveSimultaneousCopiesOfOneRideRankOnce) {
    test::TestDatabase db(GetParam());
    std::vector<std::unique_ptr<test::LeagueServer>> servers;
    for (int i = 0; i < 3; ++i)
        servers.push_back(std::make_unique<test::LeagueServer>(
            db.url(), std::vector<std::string>{"--write-rate=0", "--token-rate=0"}));
    Kart k;
    upload(servers[0]->url(), k);
    for (int round = 0; round < 4; ++round) {
        // Players of their own each round: an answer's "ranked" is the
        // player's standing run.
        std::vector<std::string> tokens;
        for (int p = 0; p < 12; ++p)
            tokens.push_back(register_player(servers[p % 3]->url(), "p" + std::to_string(round * 12 + p)));
        const std::vector<uint8_t> run = k.ride(round);
        std::barrier start(12);
        std::atomic<int> ranked{0}, accepted{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < 12; ++p) {
            threads.emplace_back([&, p] {
                start.arrive_and_wait();
                auto r = submit(servers[static_cast<size_t>(p % 3)]->url(), tokens[static_cast<size_t>(p)], k,
                                run);
                if (!r || (r->status != 201 && r->status != 200)) return;
                ++accepted;
                if (json::parse(r->body)["ranked"] == true) ++ranked;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(accepted.load(), 12) << "round " << round;
        EXPECT_EQ(ranked.load(), 1) << "round " << round;
    }
    // On the board: the four rides once each.
    EXPECT_EQ(board(servers[1]->url(), k.id).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Engines, LeagueOneRank, ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         test::engine_name);

// Boards come from memory with an ETag (304 when it matches), gzip when it
// is accepted and a second of caching for a proxy; a run accepted by
// another server on the same database shows within a second or so.
class LeagueReads : public ::testing::TestWithParam<Engine> {};

TEST_P(LeagueReads, BoardsArePreparedAndFollowOtherServersWrites) {
    test::TestDatabase db(GetParam());
    test::LeagueServer a(db.url()), b(db.url());
    Kart k;
    upload(a.url(), k);
    const std::string alice = register_player(a.url(), "alice"), bob = register_player(a.url(), "bob");
    ASSERT_EQ(submit(a.url(), alice, k, k.ride(5))->status, 201);
    const std::string path = "/api/v1/courses/" + k.id + "/leaderboard?machine=0";

    httplib::Client c(b.url());
    auto plain = c.Get(path);
    ASSERT_TRUE(plain && plain->status == 200);
    EXPECT_EQ(json::parse(plain->body)["runs"].size(), 1u);
    const std::string etag = plain->get_header_value("ETag");
    EXPECT_FALSE(etag.empty());
    EXPECT_EQ(plain->get_header_value("Cache-Control"), "public, max-age=1");
    auto same = c.Get(path, {{"If-None-Match", etag}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_TRUE(same->body.empty());
    auto zipped = c.Get(path, {{"Accept-Encoding", "gzip"}});  // decompressed by the client
    ASSERT_TRUE(zipped && zipped->status == 200);
    EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(zipped->body, plain->body);

    // Bob's faster run goes to server a; b's prepared board follows.
    ASSERT_EQ(submit(a.url(), bob, k, k.ride(0))->status, 201);
    json runs;
    const auto until = Clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto r = c.Get(path);
        ASSERT_TRUE(r && r->status == 200);
        runs = json::parse(r->body)["runs"];
    } while (runs.size() < 2 && Clock::now() < until);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["player"], "bob");
    auto changed = c.Get(path, {{"If-None-Match", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, LeagueReads, ::testing::Values(Engine::Sqlite, Engine::Postgresql),
                         test::engine_name);

// The operator's side: a new database file is 0600; --check reports the
// schema and whether the database can be written; a file that cannot be
// written is served read-only with a warning and takes writes again once
// it can; the access log has every request and no token;
// X-Forwarded-For counts only from a trusted proxy.
TEST(LeagueExposed, OperatingTheServer) {
    test::TestDatabase db(Engine::Sqlite);
    const std::string log_path = (db.dir() / "access.log").string();
    Kart k;
    std::string token;
    {
        test::LeagueServer server(db.url(), {"--access-log=" + log_path});
        struct stat st {};
        ASSERT_EQ(stat(db.sqlite_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        upload(server.url(), k);
        token = register_player(server.url(), "alice");
        ASSERT_EQ(submit(server.url(), token, k, k.ride(0))->status, 201);
        EXPECT_EQ(server.stop(), 0);
    }
    const std::string log = test::read_file(log_path);
    EXPECT_EQ(log.find(token), std::string::npos) << "a token in the access log";
    const std::regex line(
        R"(127\.0\.0\.1 - - \[\d\d/\w\w\w/\d{4}:\d\d:\d\d:\d\d \+0000\] "POST /api/v1/runs HTTP/1\.1" 201 \d+ "-" "[^"]*")");
    EXPECT_TRUE(std::regex_search(log, line)) << log;

    const std::string check = (db.dir() / "check.txt").string();
    const std::string league = test::shell_quote(KVR_LEAGUE_BINARY);
    EXPECT_EQ(test::run_command(league + " serve --check --db=" + test::shell_quote(db.url()) + " >" + check),
              0);
    EXPECT_NE(
        test::read_file(check).find("schema version: " + std::to_string(league::Store::latest_version())),
        std::string::npos)
        << test::read_file(check);
    EXPECT_NE(test::read_file(check).find("writable: yes"), std::string::npos) << test::read_file(check);

    // Read-only: as root every file can be written, so the server then
    // runs as nobody.
    std::vector<std::string> as;
    const fs::path dir = db.dir();
    std::string binary = KVR_LEAGUE_BINARY;
    if (geteuid() == 0) {
        as = {"runuser", "-u", "nobody", "--"};
        ASSERT_EQ(test::run_command("chown -R nobody " + test::shell_quote(dir.string())), 0);
        binary = test::league_binary_in(dir);
    }
    const std::string file = test::shell_quote(db.sqlite_path());
    ASSERT_EQ(test::run_command("chmod 0444 " + file), 0);
    const std::string prefix = as.empty() ? "" : "runuser -u nobody -- ";
    EXPECT_EQ(test::run_command(prefix + test::shell_quote(binary) +
                                " serve --check --db=" + test::shell_quote(db.url()) + " >" +
                                test::shell_quote((dir / "check2.txt").string())),
              1);
    EXPECT_NE(test::read_file((dir / "check2.txt").string()).find("writable: no"), std::string::npos);
    test::LeagueServer server(db.url(), {}, test::Samples::Without, as, binary);
    EXPECT_NE(server.errors().find("cannot be written"), std::string::npos) << server.errors();
    EXPECT_EQ(board(server.url(), k.id).size(), 1u) << "reads go on";
    auto refused = post(server.url(), "/api/v1/players", {{"name", "bob"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    ASSERT_EQ(test::run_command("chmod 0600 " + file), 0);
    auto mended = post(server.url(), "/api/v1/players", {{"name", "bob"}});
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->status, 201) << mended->body << server.errors();

    // Behind a trusted proxy the limits count the forwarded address.
    test::LeagueServer proxied(db.url(), {"--read-rate=1", "--trusted-proxy=127.0.0.1"},
                               test::Samples::Without, as, binary);
    test::LeagueServer direct(db.url(), {"--read-rate=1"}, test::Samples::Without, as, binary);
    auto status = [](const std::string& url, const std::string& forwarded) {
        httplib::Client c(url);
        auto r = c.Get("/api/v1/courses", {{"X-Forwarded-For", "203.0.113.9, " + forwarded}});
        return r ? r->status : 0;
    };
    for (int i = 0; i < 6; ++i) {
        status(proxied.url(), "198.51.100.1");
        status(direct.url(), "198.51.100.1");
    }
    EXPECT_EQ(status(proxied.url(), "198.51.100.1"), 429);
    EXPECT_EQ(status(proxied.url(), "198.51.100.2"), 200) << "another client behind the proxy";
    EXPECT_EQ(status(direct.url(), "198.51.100.2"), 429) << "a forwarded address from anyone";
}

}  // namespace
