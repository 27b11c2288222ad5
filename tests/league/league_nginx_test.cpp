// The deployment guide's set-up on loopback: nginx with the guide's own
// configuration (TLS at nginx, its limits) in front of three league
// servers on one PostgreSQL database. Runs are submitted and boards read
// through nginx while one server is killed; every run that was
// acknowledged is on the board afterwards.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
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

// A loopback port that nobody listens on now.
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

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// nginx with the guide's server block, in a directory of its own.
class Nginx {
public:
    Nginx(const std::vector<int>& league_ports, const std::string& cert, const std::string& key) {
        const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};
        for (const char* c : candidates) {
            if (access(c, X_OK) == 0) binary_ = c;
        }
        if (binary_.empty())
            throw std::runtime_error("nginx not found: install nginx-light (sh scripts/setup.sh test)");
        port_ = free_port();
        std::string servers;
        for (int p : league_ports)
            servers += "    server 127.0.0.1:" + std::to_string(p) + " max_fails=1 fail_timeout=2s;\n";
        std::string site = test::read_file(KVR_SOURCE_DIR "/docs/deploy/kvr-league-nginx.conf");
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"@SERVERS@\n", servers},
                 {"@LISTEN@", "127.0.0.1:" + std::to_string(port_)},
                 {"@SERVER_NAME@", "localhost"},
                 {"@CERT@", cert},
                 {"@KEY@", key},
                 // One client makes every request here.
                 {"@READ_RATE@", "5000"},
                 {"@WRITE_RATE@", "5000"},
                 {"@READ_BURST@", "1000"},
                 {"@WRITE_BURST@", "1000"},
             })
            site = replace_all(site, from, to);
        EXPECT_FALSE(std::regex_search(site, std::regex("@[A-Z_]+@"))) << "a value of the guide's left unset";
        const std::string d = dir_.path().string();
        std::ofstream(dir_.file("site.conf")) << site;
        std::ofstream(dir_.file("nginx.conf"))
            << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\ndaemon off;\npid " << d
            << "/nginx.pid;\nerror_log " << d << "/error.log warn;\nevents { worker_connections 512; }\n"
            << "http {\n  access_log " << d << "/access.log;\n  client_body_temp_path " << d
            << "/body;\n  proxy_temp_path " << d << "/proxy;\n  fastcgi_temp_path " << d
            << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n  scgi_temp_path " << d
            << "/scgi;\n  include " << d << "/site.conf;\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            const std::string conf = dir_.file("nginx.conf");
            execl(binary_.c_str(), binary_.c_str(), "-p", d.c_str(), "-c", conf.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Serving once its port answers.
        for (int i = 0; i < 100; ++i) {
            httplib::SSLClient c("127.0.0.1", port_);
            c.enable_server_certificate_verification(false);
            c.set_connection_timeout(1);
            if (c.Get("/api/v1/courses")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "nginx did not start: " << test::read_file(dir_.file("error.log"));
    }
    ~Nginx() {
        if (pid_ > 0) {
            kill(pid_, SIGQUIT);
            int status = 0;
            for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }
    int port() const { return port_; }

private:
    test::TempDir dir_;
    std::string binary_;
    int port_ = 0;
    pid_t pid_ = -1;
};

std::unique_ptr<httplib::SSLClient> client(int port) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->enable_server_certificate_verification(false);
    c->set_read_timeout(20);
    return c;
}

TEST(LeagueDeployment, NginxBeforeThreeServersLosesNothingWhenOneIsKilled) {
    test::TempDir certs;
    const std::string cert = certs.file("cert.pem"), key = certs.file("key.pem");
    ASSERT_EQ(
        test::run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1"),
        0);
    test::TestDatabase db(test::Engine::Postgresql);
    std::vector<std::unique_ptr<test::LeagueServer>> servers;
    std::vector<int> ports;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<test::LeagueServer>(
            db.url(), std::vector<std::string>{"--trusted-proxy=127.0.0.1", "--max-conns-per-address=1000",
                                               "--read-rate=0", "--write-rate=0", "--token-rate=0"}));
        ports.push_back(servers.back()->port());
    }
    Nginx nginx(ports, cert, key);

    const fs::path samples = KVR_SAMPLES_DIR;
    const std::vector<uint8_t> course = test::file_bytes(samples / "KART.kvr");
    const auto rec = test::file_bytes(samples / "KART.rec");
    const RecordBlocks runs = decode_record(rec.data(), rec.size());
    const std::string id = league::sha256_hex(course);
    auto c = client(nginx.port());
    auto up =
        c->Post("/api/v1/courses", json{{"name", "KART"}, {"bytes", league::base64_encode(course)}}.dump(),
                "application/json");
    ASSERT_TRUE(up && up->status == 201);

    constexpr int PLAYERS = 60;
    std::vector<std::string> tokens;
    for (int i = 0; i < PLAYERS; ++i) {
        auto r =
            c->Post("/api/v1/players", json{{"name", "n" + std::to_string(i)}}.dump(), "application/json");
        ASSERT_TRUE(r && r->status == 201);
        tokens.push_back(json::parse(r->body)["token"]);
    }

    // Player i rides the sample ghost after i frames at the start. A
    // submission without an answer, or with 502/503, is sent again.
    std::vector<int> acknowledged(PLAYERS, -1);
    std::atomic<int> next{0}, acks{0}, reads_ok{0}, reads_failed{0};
    std::atomic<bool> submitting{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            auto mine = client(nginx.port());
            for (int i; (i = next++) < PLAYERS;) {
                std::vector<uint8_t> run(static_cast<size_t>(i), 0);
                run.insert(run.end(), runs[0].frames.begin(), runs[0].frames.end());
                run.push_back(RUN_END);
                const std::string body =
                    json{{"course", id}, {"machine", 0}, {"run", league::base64_encode(run)}}.dump();
                for (int attempt = 0; attempt < 10; ++attempt) {
                    auto r = mine->Post("/api/v1/runs", {{"Authorization", "Bearer " + tokens[size_t(i)]}},
                                        body, "application/json");
                    if (r && (r->status == 201 || r->status == 200)) {
                        acknowledged[size_t(i)] = json::parse(r->body)["standing"]["ticks"];
                        ++acks;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
    }
    threads.emplace_back([&] {
        auto mine = client(nginx.port());
        while (submitting) {
            auto r = mine->Get("/api/v1/courses/" + id + "/leaderboard?machine=0");
            (r && r->status == 200 ? reads_ok : reads_failed)++;
        }
    });
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (acks < PLAYERS / 3 && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    servers[1]->stop(SIGKILL);
    for (size_t t = 0; t + 1 < threads.size(); ++t) threads[t].join();
    submitting = false;
    threads.back().join();

    EXPECT_EQ(acks.load(), PLAYERS) << "submissions that never got through";
    EXPECT_GT(reads_ok.load(), 0);
    EXPECT_EQ(reads_failed.load(), 0) << "reads are sent on to a live server";
    // Every acknowledged run is on the board, read through nginx.
    auto r = c->Get("/api/v1/courses/" + id + "/leaderboard?machine=0&limit=100");
    ASSERT_TRUE(r && r->status == 200);
    std::map<std::string, int> board;
    const json answer = json::parse(r->body);
    for (const json& row : answer["runs"]) board[row["player"].get<std::string>()] = row["ticks"].get<int>();
    for (int i = 0; i < PLAYERS; ++i) {
        if (acknowledged[size_t(i)] < 0) continue;
        const auto it = board.find("n" + std::to_string(i));
        ASSERT_NE(it, board.end()) << "the acknowledged run of n" << i
                                   << " is lost: " << r->body.substr(0, 2000);
        EXPECT_EQ(it->second, acknowledged[size_t(i)]);
    }
}

}  // namespace
