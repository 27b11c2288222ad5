// The league's figures from outside, for scripts/league-load.sh (not a
// test: it asserts nothing and only prints). On loopback only, each phase
// bounded in time:
//  - leaderboard reads with wrk against the league and, in the same run,
//    against nginx serving the same bytes as a file;
//  - the server's peak memory (VmHWM) through the unbounded requests that
//    once grew it: a 512 MB request line, 16 connections of 100 MB of
//    8 kB header lines, 512 MB sent after a 413;
//  - the slowest answer to a client on another address while 1000
//    slowloris connections from 250 addresses, or 1000 idle keep-alive
//    connections, hold on (plain and over TLS).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "game/race_state.h"
#include "game/record_file.h"
#include "league/codec.h"
#include "league_support.h"

using namespace kvr;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

long peak_rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A connection from a loopback address of its own (127.0.0.x).
int connect_from(int last_octet, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(last_octet));
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct WrkFigures {
    double rps = 0, p50_ms = 0, p99_ms = 0;
};

double to_ms(const std::string& v, const std::string& unit) {
    const double x = std::atof(v.c_str());
    if (unit == "us") return x / 1000;
    if (unit == "s") return x * 1000;
    return x;
}

WrkFigures wrk(const std::string& url, int seconds, const fs::path& out, const std::string& headers = "") {
    test::run_command("timeout " + std::to_string(seconds + 30) + " wrk -t4 -c64 -d" +
                      std::to_string(seconds) + "s --latency " + headers + " " + test::shell_quote(url) +
                      " >" + out.string() + " 2>&1");
    const std::string text = test::read_file(out.string());
    WrkFigures f;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        f.rps = std::atof(m[1].str().c_str());
    if (std::regex_search(text, m, std::regex(R"(\n\s+50%\s+([0-9.]+)(us|ms|s))")))
        f.p50_ms = to_ms(m[1], m[2]);
    if (std::regex_search(text, m, std::regex(R"(\n\s+99%\s+([0-9.]+)(us|ms|s))")))
        f.p99_ms = to_ms(m[1], m[2]);
    if (text.find("Non-2xx") != std::string::npos) std::printf("    (wrk saw answers other than 2xx)\n");
    return f;
}

class Nginx {
public:
    explicit Nginx(const fs::path& root) {
        port_ = free_port();
        const std::string d = dir_.path().string();
        std::ofstream(dir_.file("nginx.conf"))
            << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes "
            << env_int("KVR_LOAD_NGINX_WORKERS", 4) << ";\ndaemon off;\npid " << d
            << "/nginx.pid;\nerror_log " << d
            << "/error.log warn;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << d << "/b;\n  proxy_temp_path " << d
            << "/p;\n  fastcgi_temp_path " << d << "/f;\n  uwsgi_temp_path " << d << "/u;\n  scgi_temp_path "
            << d << "/s;\n  default_type application/json;\n"
            << "  keepalive_requests 1000000;\n  server {\n    listen 127.0.0.1:" << port_ << ";\n    root "
            << root.string() << ";\n  }\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            const std::string conf = dir_.file("nginx.conf");
            execl("/usr/sbin/nginx", "nginx", "-p", d.c_str(), "-c", conf.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            httplib::Client c("127.0.0.1", port_);
            if (c.Get("/")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Nginx() {
        kill(pid_, SIGQUIT);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    int port() const { return port_; }

private:
    test::TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// 40 players' distinct rides on KART with Model A: the board the reads
// ask for.
std::string fill_board(const std::string& url) {
    const fs::path samples = KVR_SAMPLES_DIR;
    const auto course = test::file_bytes(samples / "KART.kvr");
    const auto rec = test::file_bytes(samples / "KART.rec");
    const RecordBlocks runs = decode_record(rec.data(), rec.size());
    httplib::Client c(url);
    c.set_read_timeout(30);
    c.Post("/api/v1/courses", json{{"name", "KART"}, {"bytes", league::base64_encode(course)}}.dump(),
           "application/json");
    const std::string id = league::sha256_hex(course);
    for (int i = 0; i < 40; ++i) {
        auto r =
            c.Post("/api/v1/players", json{{"name", "rider" + std::to_string(i)}}.dump(), "application/json");
        if (!r || r->status != 201) continue;
        std::vector<uint8_t> run(static_cast<size_t>(i), 0);
        run.insert(run.end(), runs[0].frames.begin(), runs[0].frames.end());
        run.push_back(RUN_END);
        c.Post("/api/v1/runs",
               {{"Authorization", "Bearer " + json::parse(r->body)["token"].get<std::string>()}},
               json{{"course", id}, {"machine", 0}, {"run", league::base64_encode(run)}}.dump(),
               "application/json");
    }
    return "/api/v1/courses/" + id + "/leaderboard?machine=0&limit=40";
}

// The slowest of `count` reads from 127.0.0.1 while `hold` runs.
double slowest_read_ms(httplib::ClientImpl& c, const std::string& path, int count, int& failed, int& slow) {
    double worst = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        auto r = c.Get(path);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!r || r->status != 200) ++failed;
        if (ms > 50) {
            ++slow;
            if (std::getenv("KVR_LOAD_VERBOSE"))
                std::printf("    read %d at %.2f s: %.1f ms\n", i,
                            std::chrono::duration<double>(t0 - start).count(), ms);
        }
        worst = std::max(worst, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return worst;
}

class LeagueFigures : public ::testing::TestWithParam<test::Engine> {};

TEST_P(LeagueFigures, ReadsBesideNginxAndConnectionsUnderAttack) {
    const char* engine = GetParam() == test::Engine::Sqlite ? "SQLite" : "PostgreSQL";
    const int seconds = env_int("KVR_LOAD_WRK_SECONDS", 15), rounds = env_int("KVR_LOAD_ROUNDS", 3);
    test::TestDatabase db(GetParam());
    test::TempDir work;
    test::LeagueServer server(
        db.url(), {"--read-rate=0", "--write-rate=0", "--token-rate=0", "--max-conns-per-address=2000",
                   "--max-conns=8192", "--io-threads=" + std::to_string(env_int("KVR_LOAD_IO_THREADS", 4))});
    const std::string path = fill_board(server.url());
    httplib::Client c(server.url());
    auto board = c.Get(path);
    ASSERT_TRUE(board && board->status == 200);
    std::ofstream(work.file("board.json")) << board->body;
    Nginx nginx(work.path());

    std::printf("league on %s, a board of %zu bytes, wrk -t4 -c64 -d%ds --latency, %d rounds:\n", engine,
                board->body.size(), seconds, rounds);
    std::printf(
        "  | round | league req/s | p50 ms | p99 ms | nginx req/s | p50 ms | p99 ms | league/nginx |\n");
    for (int r = 0; r < rounds; ++r) {
        const WrkFigures l = wrk(server.url() + path, seconds, work.path() / "wrk.txt");
        const WrkFigures n = wrk("http://127.0.0.1:" + std::to_string(nginx.port()) + "/board.json", seconds,
                                 work.path() / "wrk.txt");
        std::printf("  | %d | %.0f | %.2f | %.2f | %.0f | %.2f | %.2f | %.2f |\n", r + 1, l.rps, l.p50_ms,
                    l.p99_ms, n.rps, n.p50_ms, n.p99_ms, n.rps > 0 ? l.rps / n.rps : 0);
        std::fflush(stdout);
    }
    const WrkFigures gz =
        wrk(server.url() + path, seconds, work.path() / "wrk.txt", "-H 'Accept-Encoding: gzip'");
    std::printf("  gzip: %.0f req/s, p50 %.2f ms, p99 %.2f ms\n", gz.rps, gz.p50_ms, gz.p99_ms);
    std::printf("  peak RSS after the reads: %ld kB\n", peak_rss_kb(server.pid()));
}

INSTANTIATE_TEST_SUITE_P(Engines, LeagueFigures,
                         ::testing::Values(test::Engine::Sqlite, test::Engine::Postgresql),
                         test::engine_name);

// Sends `filler` again and again until the server closes, at most
// `limit` bytes; the bytes sent.
size_t flood(int fd, const std::string& head, const std::string& filler, size_t limit) {
    size_t sent = 0;
    auto put = [&](const std::string& s) {
        for (size_t at = 0; at < s.size();) {
            const ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
            sent += static_cast<size_t>(n);
        }
        return true;
    };
    if (!put(head)) return sent;
    while (sent < limit && put(filler)) {
    }
    return sent;
}

TEST(LeagueAttack, MemoryAndConnections) {
    for (const bool tls : {false, true}) {
        test::TempDir certs;
        std::vector<std::string> options = {"--max-conns-per-address=8", "--max-conns=8192", "--read-rate=0"};
        if (tls) {
            const std::string cert = certs.file("c.pem"), key = certs.file("k.pem");
            test::run_command(
                "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                " -out " + cert + " >/dev/null 2>&1");
            options.push_back("--tls-cert=" + cert);
            options.push_back("--tls-key=" + key);
        }
        test::TestDatabase db(test::Engine::Sqlite);
        test::LeagueServer server(db.url(), options);
        const int port = server.port();
        std::printf("attacks on the league%s (SQLite), start RSS %ld kB:\n", tls ? " over TLS" : "",
                    peak_rss_kb(server.pid()));
        if (!tls) {
            const int fd = connect_from(2, port);
            const size_t sent = flood(fd, "GET /", std::string(1 << 20, 'a'), 512u << 20);
            close(fd);
            std::printf("  512 MB request line: closed after %zu kB sent, peak RSS %ld kB\n", sent >> 10,
                        peak_rss_kb(server.pid()));
            std::vector<std::thread> t;
            std::atomic<size_t> total{0};
            for (int i = 0; i < 16; ++i) {
                t.emplace_back([&, i] {
                    const int f = connect_from(10 + i, port);
                    total += flood(f, "GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n",
                                   "X-Filler: " + std::string(8 * 1024, 'b') + "\r\n", 100u << 20);
                    close(f);
                });
            }
            for (auto& th : t) th.join();
            std::printf(
                "  16 connections of 100 MB of 8 kB header lines: closed after %zu kB in all, peak RSS %ld "
                "kB\n",
                total.load() >> 10, peak_rss_kb(server.pid()));
            const int b = connect_from(3, port);
            const size_t body =
                flood(b, "POST /api/v1/players HTTP/1.1\r\nHost: x\r\nContent-Length: 536870912\r\n\r\n",
                      std::string(1 << 20, 'c'), 512u << 20);
            close(b);
            std::printf("  512 MB body after its 413: closed after %zu kB sent, peak RSS %ld kB\n",
                        body >> 10, peak_rss_kb(server.pid()));
        }
        auto make_client = [&] {
            std::unique_ptr<httplib::ClientImpl> made;
            if (tls) {
                auto s = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
                s->enable_server_certificate_verification(false);
                made = std::move(s);
            } else {
                made = std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
            }
            made->set_read_timeout(5);
            made->set_tcp_nodelay(true);
            return made;
        };
        for (const bool slowloris : {true, false}) {
            // The client's own connection is made first: the reads time
            // the server's answers; a new connection's first answer is
            // timed apart.
            std::unique_ptr<httplib::ClientImpl> client = make_client();
            client->Get("/api/v1/courses");
            std::vector<int> held;
            for (int i = 0; i < 1000; ++i) {
                const int fd = connect_from(2 + i % 250, port);
                if (fd < 0) continue;
                if (!tls) {
                    const std::string start = slowloris ? "GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n"
                                                        : "GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n\r\n";
                    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
                }
                held.push_back(fd);
            }
            std::atomic<bool> holding{true};
            // A header line every 4 s, or a GET every 4 s on the idle ones
            // (over TLS they stay silent: no handshake at all).
            std::thread feeder([&] {
                while (holding) {
                    for (int k = 0; k < 40 && holding; ++k)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (tls) continue;
                    for (int fd : held) {
                        const std::string more =
                            slowloris ? "X-A: b\r\n" : "GET /api/v1/courses HTTP/1.1\r\nHost: x\r\n\r\n";
                        send(fd, more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        char sink[4096];
                        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                        }
                    }
                }
            });
            int failed = 0, slow_reads = 0;
            const double worst = slowest_read_ms(*client, "/api/v1/courses", 400, failed, slow_reads);
            const auto t0 = Clock::now();
            auto fresh = make_client()->Get("/api/v1/courses");
            const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (!fresh || fresh->status != 200) ++failed;
            holding = false;
            feeder.join();
            std::printf(
                "  %zu %s connections from 250 addresses: slowest of 400 reads %.1f ms (%d over 50 ms), a "
                "new "
                "connection's first answer %.1f ms, %d failed, peak RSS %ld kB\n",
                held.size(), tls ? "silent TLS" : (slowloris ? "slowloris" : "idle keep-alive"), worst,
                slow_reads, first_ms, failed, peak_rss_kb(server.pid()));
            for (int fd : held) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (tls) break;
        }
    }
}

}  // namespace
