#include "league/server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "league/api.h"
#include "league/codec.h"
#include "league/judge.h"
#include "league/rate_limit.h"
#include "league/samples.h"
#include "league/store.h"
#include "league/verify_pool.h"
#include "league/web/site.h"
#include "os/xdg.h"

namespace kvr::league {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* ID_PATTERN = "([0-9a-f]{64})";
constexpr auto VERIFY_WAIT = std::chrono::seconds(20);
constexpr size_t COURSE_CACHE_LIMIT = 4096;
constexpr int LISTEN_BACKLOG = 1024;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"error", message}});
}

void reply_error(httplib::Response& res, const ApiError& e) { reply_error(res, e.status, e.message); }

json time_json(int ticks) { return json{{"ticks", ticks}, {"time", format_ticks(ticks)}}; }

json times_json(const RunTimes& t) {
    json laps = json::array();
    for (int lap : t.lap_ticks) laps.push_back(time_json(lap));
    return json{{"frames", t.frames},
                {"ticks", t.total_ticks},
                {"time", format_ticks(t.total_ticks)},
                {"laps", laps}};
}

std::map<std::string, std::string> query_of(const httplib::Request& req) {
    std::map<std::string, std::string> q;
    for (const auto& [k, v] : req.params) q.emplace(k, v);
    return q;
}

class League {
public:
    League(const ServerOptions& o, std::unique_ptr<SqlDatabase> db)
        : options_(o),
          store_(std::move(db)),
          reads_(o.read_rate, 2 * o.read_rate),
          writes_(o.write_rate, 2 * o.write_rate),
          tokens_(o.token_rate, 2 * o.token_rate),
          pool_(1, static_cast<size_t>(o.verify_queue)),
          submit_slots_(std::max(1, o.threads * 3 / 4)),
          site_(store_, o.web_root) {}

    Store& store() { return store_; }

    void routes(httplib::Server& s) {
        s.Post("/api/v1/players",
               [this](const auto& req, auto& res) { guarded(req, res, &League::register_player); });
        s.Post("/api/v1/courses",
               [this](const auto& req, auto& res) { guarded(req, res, &League::upload_course); });
        s.Get("/api/v1/courses",
              [this](const auto& req, auto& res) { guarded(req, res, &League::list_courses); });
        s.Get(std::string("/api/v1/courses/") + ID_PATTERN,
              [this](const auto& req, auto& res) { guarded(req, res, &League::course_bytes); });
        s.Get(std::string("/api/v1/courses/") + ID_PATTERN + "/leaderboard",
              [this](const auto& req, auto& res) { guarded(req, res, &League::leaderboard); });
        s.Get(std::string("/api/v1/courses/") + ID_PATTERN + "/ghosts",
              [this](const auto& req, auto& res) { guarded(req, res, &League::ghosts); });
        s.Post("/api/v1/runs",
               [this](const auto& req, auto& res) { guarded(req, res, &League::submit_run); });
        // The web pages: everything outside the API.
        s.Get("/(?!api/).*", [this](const auto& req, auto& res) { guarded(req, res, &League::web_page); });
        // A body announced as larger than its request may be is refused
        // before it is read: 413 at once, and the connection is closed
        // rather than read to the end.
        s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            if (!req.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
            const uint64_t length = req.get_header_value<uint64_t>("Content-Length");
            size_t limit = any_body_limit();
            if (req.path == "/api/v1/players") limit = PLAYER_BODY_LIMIT;
            if (req.path == "/api/v1/courses") limit = course_body_limit();
            if (req.path == "/api/v1/runs") limit = run_body_limit();
            if (req.method == "GET") limit = 0;
            if (length <= limit) return httplib::Server::HandlerResponse::Unhandled;
            reply_error(res, 413, "request body too large");
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        });
        // Everything without a handler, and httplib's own refusals
        // (a body over the bound is 413), answer in JSON too.
        s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            std::string message = "request refused (HTTP " + std::to_string(res.status) + ")";
            if (res.status == 400) message = "malformed request";
            if (res.status == 404) message = "no such resource";
            if (res.status == 413) message = "request body too large";
            reply_error(res, res.status, message);
        });
    }

private:
    using Handler = void (League::*)(const httplib::Request&, httplib::Response&);

    // Rate limits by address, then the handler; a database failure is a
    // 503 and leaves nothing half done (each change is one transaction).
    void guarded(const httplib::Request& req, httplib::Response& res, Handler h) {
        RateLimiter& limiter = req.method == "GET" ? reads_ : writes_;
        if (!limiter.allow(req.remote_addr)) {
            res.set_header("Retry-After", "1");
            return reply_error(res, 429, "too many requests from this address");
        }
        try {
            (this->*h)(req, res);
        } catch (const SqlError& e) {
            std::cerr << "kvr-league: database: " << e.what() << "\n";
            reply_error(res, 503, "the database is unavailable");
        } catch (const std::exception& e) {
            std::cerr << "kvr-league: " << e.what() << "\n";
            reply_error(res, 500, "internal error");
        }
    }

    void register_player(const httplib::Request& req, httplib::Response& res) {
        PlayerRequest p;
        if (auto e = parse_player_request(req.body, p)) return reply_error(res, *e);
        if (reserved_player_name(p.name))
            return reply_error(res, 409, "the name " + p.name + " is kept for the league's sample courses");
        const std::string token = random_token();
        if (!store_.create_player(p.name, sha256_hex(token), now_ms()))
            return reply_error(res, 409, "the name " + p.name + " is taken");
        // The token is shown here once; the league keeps only its hash.
        reply(res, 201, json{{"name", p.name}, {"token", token}});
    }

    void upload_course(const httplib::Request& req, httplib::Response& res) {
        CourseUpload u;
        if (auto e = parse_course_upload(req.body, u)) return reply_error(res, *e);
        const CourseCheck check = check_course(u.bytes);
        if (!check.ok)
            return reply(res, 422,
                         json{{"error", "course refused: " + check.reason}, {"reason", check.reason}});
        CourseRecord c{sha256_hex(u.bytes), u.name, check.points, u.bytes};
        const bool created = store_.add_course(c, now_ms());
        if (!created) {
            if (auto stored = store_.course(c.id)) c.name = stored->name;
        }
        reply(res, created ? 201 : 200,
              json{{"id", c.id}, {"name", c.name}, {"points", c.points}, {"created", created}});
    }

    void list_courses(const httplib::Request& req, httplib::Response& res) {
        Paging page;
        if (auto e = parse_paging(query_of(req), page)) return reply_error(res, *e);
        std::string name;
        if (req.has_param("name")) {
            name = req.get_param_value("name");
            if (!valid_course_name(name)) return reply_error(res, 400, "\"name\" is not a course name");
        }
        std::vector<CourseSummary> list = store_.list_courses(page.offset, page.limit + 1, name);
        const bool more = static_cast<int>(list.size()) > page.limit;
        if (more) list.pop_back();
        json courses = json::array();
        for (const CourseSummary& c : list) {
            json best = json::array();
            for (const auto& b : c.best) {
                if (!b) {
                    best.push_back(nullptr);
                    continue;
                }
                json t = time_json(b->times.total_ticks);
                t["player"] = b->player;
                best.push_back(t);
            }
            courses.push_back(json{{"id", c.id}, {"name", c.name}, {"points", c.points}, {"best", best}});
        }
        reply(res, 200,
              json{{"offset", page.offset},
                   {"courses", courses},
                   {"next", more ? json(page.offset + page.limit) : json(nullptr)}});
    }

    // The course's bytes, from the cache once read.
    std::optional<std::pair<std::string, std::vector<uint8_t>>> cached_course(const std::string& id) {
        {
            std::lock_guard lock(cache_mutex_);
            if (auto it = cache_.find(id); it != cache_.end()) return it->second;
        }
        auto c = store_.course(id);
        if (!c) return std::nullopt;
        std::lock_guard lock(cache_mutex_);
        if (cache_.size() >= COURSE_CACHE_LIMIT) cache_.clear();
        cache_[id] = {c->name, c->bytes};
        return std::make_pair(c->name, c->bytes);
    }

    void course_bytes(const httplib::Request& req, httplib::Response& res) {
        auto c = cached_course(req.matches[1]);
        if (!c) return reply_error(res, 404, "no such course");
        res.set_header("Content-Disposition", "attachment; filename=\"" + c->first + ".kvr\"");
        res.set_content(std::string(c->second.begin(), c->second.end()), "application/octet-stream");
    }

    void leaderboard(const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        Paging page;
        if (auto e = parse_paging(query_of(req), page)) return reply_error(res, *e);
        const auto machine = parse_machine(req.get_param_value("machine"));
        if (!machine) return reply_error(res, 400, "\"machine\" must be 0, 1 or 2");
        if (!cached_course(id)) return reply_error(res, 404, "no such course");
        json runs = json::array();
        for (const RankedRun& r : store_.leaderboard(id, *machine, page.offset, page.limit)) {
            json row = times_json(r.run.times);
            row["rank"] = r.rank;
            row["player"] = r.run.player;
            row["submitted_ms"] = r.run.submitted_ms;
            runs.push_back(row);
        }
        reply(res, 200, json{{"course", id}, {"machine", *machine}, {"offset", page.offset}, {"runs", runs}});
    }

    void ghosts(const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        if (!cached_course(id)) return reply_error(res, 404, "no such course");
        RecordBlocks blocks;
        const auto best = store_.best_runs(id);
        for (int m = 0; m < MODEL_COUNT; ++m) {
            blocks[static_cast<size_t>(m)].model = static_cast<uint16_t>(m);
            if (best[static_cast<size_t>(m)])
                blocks[static_cast<size_t>(m)].frames = run_frames_of(best[static_cast<size_t>(m)]->first);
        }
        const std::vector<uint8_t> bytes = write_record(blocks);
        res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    }

    void submit_run(const httplib::Request& req, httplib::Response& res) {
        const std::string token = bearer_token(req.get_header_value("Authorization"));
        if (token.empty())
            return reply_error(res, 401, "a player token is needed (Authorization: Bearer TOKEN)");
        const std::string token_hash = sha256_hex(token);
        if (!tokens_.allow(token_hash)) {
            res.set_header("Retry-After", "1");
            return reply_error(res, 429, "too many submissions for this player");
        }
        const auto player = store_.player_by_token_hash(token_hash);
        if (!player) return reply_error(res, 401, "unknown player token");
        RunSubmission s;
        if (auto e = parse_run_submission(req.body, s)) return reply_error(res, *e);
        auto course = cached_course(s.course);
        if (!course) return reply_error(res, 404, "no such course");

        // Each waiting submission holds a request thread; a quarter of them
        // stay free for reads whatever comes in.
        if (submit_slots_.fetch_sub(1) <= 0) {
            submit_slots_.fetch_add(1);
            res.set_header("Retry-After", "1");
            return reply_error(res, 503, "the league is busy verifying runs");
        }
        struct Slot {
            std::atomic<int>& n;
            ~Slot() { n.fetch_add(1); }
        } slot{submit_slots_};

        auto job = pool_.submit(course->second, s.machine, s.run);
        if (!job) {
            res.set_header("Retry-After", "1");
            return reply_error(res, 503, "the league is busy verifying runs");
        }
        if (job->wait_for(VERIFY_WAIT) != std::future_status::ready)
            return reply_error(res, 503, "verification did not finish in time");
        const RunCheck check = job->get();
        if (!check.finished)
            return reply(res, 422, json{{"error", "run refused: " + check.reason}, {"reason", check.reason}});

        const StoredRun stored = store_.store_run(s.course, s.machine, *player, s.run, check.times, now_ms());
        json out = times_json(check.times);
        out["accepted"] = true;
        out["machine"] = s.machine;
        out["stored"] = stored.outcome == StoreOutcome::Stored;
        out["replaced"] = stored.replaced;
        out["copy_of"] = stored.copy_of ? json(*stored.copy_of) : json(nullptr);
        out["ranked"] = stored.rank > 0;
        out["rank"] = stored.rank > 0 ? json(stored.rank) : json(nullptr);
        out["standing"] = times_json(stored.standing);
        reply(res, stored.outcome == StoreOutcome::Stored ? 201 : 200, out);
    }

    ServerOptions options_;
    void web_page(const httplib::Request& req, httplib::Response& res) {
        auto answer = site_.answer(req.path, query_of(req));
        if (!answer) return reply_error(res, 404, "no such resource");
        res.status = answer->status;
        for (const auto& [name, value] : answer->headers) res.set_header(name, value);
        res.set_content(std::move(answer->body), answer->content_type);
    }

    Store store_;
    RateLimiter reads_, writes_, tokens_;
    VerifyPool pool_;
    std::atomic<int> submit_slots_;
    std::mutex cache_mutex_;
    std::unordered_map<std::string, std::pair<std::string, std::vector<uint8_t>>> cache_;
    web::WebSite site_;
};

}  // namespace

std::string default_database_url() {
    // Without a home the database stays in the current directory.
    std::string data = os::kvr_directory(os::BaseDirectory::Data);
    const fs::path dir = data.empty() ? fs::path("kvr") : fs::path(data);
    std::error_code ec;
    fs::create_directories(dir, ec);
    return "sqlite:" + (dir / "league.db").string();
}

int run_server(const ServerOptions& options, std::ostream& out, std::ostream& err) {
    // SIGINT and SIGTERM are taken by one thread that stops the server;
    // every other thread (started below) inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<League> league;
    try {
        const std::string url = options.db_url.empty() ? default_database_url() : options.db_url;
        league = std::make_unique<League>(options, open_database(url, options.db_connections));
        league->store().migrate();
        if (options.samples) store_samples_once(league->store(), now_ms(), err);
    } catch (const std::exception& e) {
        err << "kvr-league: " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<httplib::Server> server;
    const bool tls = !options.tls_cert.empty() || !options.tls_key.empty();
    if (tls) {
        auto s = std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
        if (!s->is_valid()) {
            err << "kvr-league: cannot use the certificate " << options.tls_cert << " and key "
                << options.tls_key << "\n";
            return 1;
        }
        server = std::move(s);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    const int threads = std::max(4, options.threads);
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server->set_payload_max_length(any_body_limit());
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(5);
    server->set_read_timeout(10);
    server->set_write_timeout(10);
    server->set_tcp_nodelay(true);
    league->routes(*server);
    // The listening socket, kept to widen its backlog once bound: the
    // library listens with room for only a handful of waiting connections.
    std::atomic<int> listening{-1};
    server->set_socket_options([&listening](int sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });

    int port = options.port;
    if (port == 0) {
        port = server->bind_to_any_port(options.host);
        if (port < 0) port = 0;
    } else if (!server->bind_to_port(options.host, port)) {
        port = 0;
    }
    if (port == 0) {
        err << "kvr-league: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    if (listening >= 0) ::listen(listening, LISTEN_BACKLOG);

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server->stop();
    });
    const std::string host =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    out << "listening on " << (tls ? "https://" : "http://") << host << ":" << port << std::endl;
    const bool ok = server->listen_after_bind();
    // The server ended by itself: wake the stopper.
    if (!ok) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}

}  // namespace kvr::league
