/*
 * Runs the league as an HTTP service until a signal stops it. run_server opens and migrates the
 * database, has League register its handlers, adds the route sets handed to add_route_set before,
 * then starts the server and the watcher. A request passes the rate gate and then a handler
 * wrapped by guarded, which turns exceptions into 503 or 500. Prepared GET answers carry a tag;
 * handlers that store something invalidate the tags it affects, and the watcher drops the whole
 * cache when the database's change counter moves.
 */
#include "league/server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// The longest submit_run keeps an HTTP worker waiting for a verdict before it answers 503.
constexpr auto VERIFY_WAIT = std::chrono::seconds(20);
// Counted in courses, not bytes; on reaching it cached_course empties its map and starts over.
constexpr size_t COURSE_CACHE_LIMIT = 4096;
// How often the change counter that other servers bump is read.
constexpr auto WATCH_PERIOD = std::chrono::milliseconds(500);

// The list is a static inside a function, so add_route_set can be called from another file's
// static initializer whatever the order of initialization. The mutex needs no such care: its
// constructor is constexpr.
std::mutex route_sets_mutex;
std::vector<RouteSet>& route_sets() {
    static std::vector<RouteSet> sets;
    return sets;
}

// Wall-clock time since the epoch, for the timestamps kept in the database. The rate limiters use
// the steady clock instead, which does not jump when the system time is set.
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// dump() throws when a string is not valid UTF-8; inside a handler, guarded turns that into a 500.
Answer reply(int status, const json& body) {
    Answer a;
    a.status = status;
    a.body = body.dump();
    return a;
}

Answer reply_error(int status, const std::string& message) { return reply(status, json{{"error", message}}); }
Answer reply_error(const ApiError& e) { return reply_error(e.status, e.message); }
// For refusals that may pass by themselves: the rate limits, a busy verifier, a database that is
// down. The client is told to wait one second.
Answer retry_later(int status, const std::string& message) {
    Answer a = reply_error(status, message);
    a.headers.emplace_back("Retry-After", "1");
    return a;
}

json time_json(int ticks) { return json{{"ticks", ticks}, {"time", format_ticks(ticks)}}; }

// Returns an object, so callers add their own keys to it: leaderboard adds rank and player,
// submit_run the outcome.
json times_json(const RunTimes& t) {
    json laps = json::array();
    for (int lap : t.lap_ticks) laps.push_back(time_json(lap));
    return json{{"frames", t.frames},
                {"ticks", t.total_ticks},
                {"time", format_ticks(t.total_ticks)},
                {"laps", laps}};
}

// A missing key and an empty value both give an empty string; a caller that must tell them apart
// looks at req.query itself, as list_courses does.
std::string param(const HttpRequest& req, const std::string& key) {
    const auto it = req.query.find(key);
    return it == req.query.end() ? std::string() : it->second;
}

// The database's failures are logged when they begin and when they end,
// not once per request; reads and writes apart, since a database may
// serve the one and not the other.
class Outage {
public:
    // Keeps the pointer, not a copy, so `what` must outlive the object; the League passes string
    // literals.
    explicit Outage(const char* what) : what_(what) {}
    void failed(const std::string& why) {
        std::lock_guard lock(mutex_);
        // Set before down_ is tested, so that the next fine() takes the lock. Further failures
        // during the same outage return at the test below and log nothing.
        maybe_down_ = true;
        if (down_) return;
        down_ = true;
        std::cerr << "kvr-league: database unavailable for " << what_ << ": " << why
                  << " (answering 503 until it is back)" << std::endl;
    }
    // Runs after nearly every request, so the usual case is one atomic read without the lock. The
    // relaxed read is just a hint: down_, read under the mutex, decides. A stale false merely
    // leaves the message to a later success.
    void fine() {
        if (!maybe_down_.load(std::memory_order_relaxed)) return;
        std::lock_guard lock(mutex_);
        if (!down_) return;
        down_ = false;
        maybe_down_ = false;
        std::cerr << "kvr-league: database available again for " << what_ << std::endl;
    }

private:
    const char* what_;
    std::mutex mutex_;
    bool down_ = false;
    std::atomic<bool> maybe_down_{false};
};

// Holds what the handlers share. They run on several HTTP workers at once, so state added here
// needs its own lock or must be atomic, as courses_ and submit_slots_ are. The object must outlive
// the HttpServer, whose routes capture `this` and which uses cache_.
class League {
public:
    // Each limiter allows a burst of two seconds' worth: a rate of 5 lets 10 requests through at
    // once. Submission slots are three quarters of the threads, rounded down but at least one: 8
    // threads give 6 slots, and 1 thread gives 1 instead of 0.
    League(const ServerOptions& o, std::unique_ptr<SqlDatabase> db)
        : options_(o),
          store_(std::move(db)),
          reads_(o.read_rate, 2 * o.read_rate),
          writes_(o.write_rate, 2 * o.write_rate),
          tokens_(o.token_rate, 2 * o.token_rate),
          pool_(1, static_cast<size_t>(o.verify_queue)),
          submit_slots_(std::max(1, o.threads * 3 / 4)),
          site_(store_, o.web_root) {}
    ~League() { stop_watching(); }

    Store& store() { return store_; }
    AnswerCache& cache() { return cache_; }

    // The function given to add_prepared names an answer's tag. It must match what the writers
    // invalidate: a course's id for what depends on that course alone, COURSES_TAG for what any
    // course or run can change. A page given too narrow a tag would go on showing old standings
    // after a new run.
    void routes(HttpRoutes& r) {
        r.gate([this](const HttpRequest& req) -> std::optional<Answer> {
            // HEAD counts as a read, like GET; any other method draws on the client's separate
            // write allowance.
            RateLimiter& limiter = req.method == "GET" || req.method == "HEAD" ? reads_ : writes_;
            if (!limiter.allow(req.client)) return retry_later(429, "too many requests from this address");
            return std::nullopt;
        });
        r.add("POST", "/api/v1/players", PLAYER_BODY_LIMIT, guarded(&League::register_player));
        r.add("POST", "/api/v1/courses", course_body_limit(), guarded(&League::upload_course));
        r.add("POST", "/api/v1/runs", run_body_limit(), guarded(&League::submit_run));
        r.add_prepared(
            "/api/v1/courses", {"offset", "limit", "name"},
            [](const HttpRequest&) { return std::string(COURSES_TAG); }, guarded(&League::list_courses));
        // A course's bytes never change: its id is their digest.
        r.add_prepared(
            "/api/v1/courses/{id}", {}, [](const HttpRequest&) { return std::string("course-bytes"); },
            guarded(&League::course_bytes), "public, max-age=86400, immutable");
        // Tagged with the course's id, which submit_run invalidates after storing a run, so a new
        // run on one course leaves the leaderboards of the others prepared.
        r.add_prepared(
            "/api/v1/courses/{id}/leaderboard", {"machine", "offset", "limit"},
            [](const HttpRequest& req) { return req.params.at(0); }, guarded(&League::leaderboard));
        r.add_prepared(
            "/api/v1/courses/{id}/ghosts", {}, [](const HttpRequest& req) { return req.params.at(0); },
            guarded(&League::ghosts));
        // The web pages, prepared like the API's answers: a course's page
        // changes with its runs, the courses page, the players' pages and
        // the watch pages with any run; a map and the assets never change
        // while the server runs.
        const auto courses_tag = [](const HttpRequest&) { return std::string(COURSES_TAG); };
        const auto course_tag = [](const HttpRequest& req) { return req.params.at(0); };
        const auto fixed_tag = [](const HttpRequest&) { return std::string("web-fixed"); };
        r.add_prepared("/", {"offset"}, courses_tag, guarded(&League::web_page));
        r.add_prepared("/courses/{id}", {"offset"}, course_tag, guarded(&League::web_page));
        r.add_prepared("/courses/{id}/map.png", {}, fixed_tag, guarded(&League::web_page),
                       "public, max-age=86400, immutable");
        r.add_prepared("/players/{name}", {}, courses_tag, guarded(&League::web_page));
        r.add_prepared("/watch/{name}", {"at"}, courses_tag, guarded(&League::web_page));
        r.add_prepared("/runs/{name}/record", {}, courses_tag, guarded(&League::web_page));
        r.add_prepared("/static/{name}", {}, fixed_tag, guarded(&League::web_page), "public, max-age=3600");
        // The rest: names no pattern takes, and what is not there.
        r.fallback(guarded(&League::web_page));
    }

    // Drops every prepared answer when another server changed the
    // database; at most WATCH_PERIOD late.
    void start_watching() {
        // The first reading is the baseline. If it fails, seen_version_ stays at -1 and the first
        // look that succeeds normally counts as a change, which costs one needless drop of the
        // cache.
        try {
            seen_version_ = store_.change_version();
        } catch (const SqlError& e) {
            read_outage_.failed(e.what());
        }
        watcher_ = std::thread([this] {
            std::unique_lock lock(watch_mutex_);
            while (!watch_stop_) {
                // The mutex is released while waiting but held during the query below, so
                // stop_watching may have to wait for a query under way. A spurious wakeup does no
                // harm: it is just an early look.
                watch_wake_.wait_for(lock, WATCH_PERIOD);
                if (watch_stop_) break;
                try {
                    // A change seen is dropped now and once more at the next
                    // look: its commit may have become visible only since.
                    const int64_t v = store_.change_version();
                    if (v != seen_version_ || look_again_) {
                        // Say 7 was seen and 8 is read: the cache is dropped and look_again_
                        // becomes true. Reading 8 again drops it once more and clears the flag; a
                        // third 8 does nothing.
                        look_again_ = v != seen_version_;
                        seen_version_ = v;
                        cache_.invalidate_all();
                    }
                    read_outage_.fine();
                } catch (const SqlError& e) {
                    read_outage_.failed(e.what());
                }
            }
        });
    }

    // Can be called twice, and is: by run_server and then by the destructor, where joinable() is
    // false. A watcher still joinable when its std::thread is destroyed would end the process.
    void stop_watching() {
        {
            // The flag changes under the watcher's mutex, so the change cannot fall between its
            // test of the flag and its wait, where the notification would be lost.
            std::lock_guard lock(watch_mutex_);
            watch_stop_ = true;
            watch_wake_.notify_all();
        }
        if (watcher_.joinable()) watcher_.join();
    }

    // Wraps a member function as a handler that lets no std::exception escape. SqlError must be
    // caught before std::exception, or a lost database would be answered as a 500 without
    // Retry-After.
    HttpHandler guarded(Answer (League::*h)(const HttpRequest&)) {
        // A database failure is a 503 and leaves nothing half done (each
        // change is one transaction).
        return [this, h](const HttpRequest& req) {
            Outage& outage = req.method == "GET" || req.method == "HEAD" ? read_outage_ : write_outage_;
            try {
                Answer a = (this->*h)(req);
                // A 5xx that was returned rather than thrown, such as submit_run's 503 when the
                // verifier is busy, does not count as the end of an outage.
                if (a.status < 500) outage.fine();
                return a;
            } catch (const SqlError& e) {
                outage.failed(e.what());
                return retry_later(503, "the database is unavailable");
            } catch (const std::exception& e) {
                std::cerr << "kvr-league: " << e.what() << std::endl;
                return reply_error(500, "internal error");
            }
        };
    }

private:
    // No lookup for a taken name comes first: the return value of create_player alone chooses
    // between 201 and 409, so there is no gap between a test and the insert.
    Answer register_player(const HttpRequest& req) {
        PlayerRequest p;
        if (auto e = parse_player_request(req.body, p)) return reply_error(*e);
        if (reserved_player_name(p.name))
            return reply_error(409, "the name " + p.name + " is kept for the league's sample courses");
        const std::string token = random_token();
        if (!store_.create_player(p.name, sha256_hex(token), now_ms()))
            return reply_error(409, "the name " + p.name + " is taken");
        // The token is shown here once; the league keeps only its hash.
        return reply(201, json{{"name", p.name}, {"token", token}});
    }

    Answer upload_course(const HttpRequest& req) {
        CourseUpload u;
        if (auto e = parse_course_upload(req.body, u)) return reply_error(*e);
        const CourseCheck check = check_course(u.bytes);
        if (!check.ok)
            return reply(422, json{{"error", "course refused: " + check.reason}, {"reason", check.reason}});
        // The id is the digest of the bytes, so the same course sent again gets the same id
        // whatever name comes with it. The answer is then 200 with "created" false and the name
        // stored first.
        CourseRecord c{sha256_hex(u.bytes), u.name, check.points, u.bytes};
        const bool created = store_.add_course(c, now_ms());
        if (created) {
            cache_.invalidate(COURSES_TAG);
            cache_.invalidate(c.id);
        } else if (auto stored = store_.course(c.id)) {
            c.name = stored->name;
        }
        return reply(created ? 201 : 200,
                     json{{"id", c.id}, {"name", c.name}, {"points", c.points}, {"created", created}});
    }

    Answer list_courses(const HttpRequest& req) {
        Paging page;
        if (auto e = parse_paging(req.query, page)) return reply_error(*e);
        std::string name;
        // An absent name lists all courses, while an empty one in the query is checked like any
        // other; param() alone could not tell the two apart.
        if (req.query.count("name")) {
            name = param(req, "name");
            if (!valid_course_name(name)) return reply_error(400, "\"name\" is not a course name");
        }
        // Asks for one row more than the page holds, to learn whether another page follows without
        // a count. With offset 40 and limit 20 it asks for 21; if 21 come, the last is dropped and
        // "next" is 60, otherwise "next" is null.
        std::vector<CourseSummary> list = store_.list_courses(page.offset, page.limit + 1, name);
        const bool more = static_cast<int>(list.size()) > page.limit;
        if (more) list.pop_back();
        json courses = json::array();
        for (const CourseSummary& c : list) {
            json best = json::array();
            for (const auto& b : c.best) {
                if (!b) {
                    // The null holds the place of an entry without a best run, so the later ones
                    // keep their index.
                    best.push_back(nullptr);
                    continue;
                }
                json t = time_json(b->times.total_ticks);
                t["player"] = b->player;
                best.push_back(t);
            }
            courses.push_back(json{{"id", c.id}, {"name", c.name}, {"points", c.points}, {"best", best}});
        }
        return reply(200, json{{"offset", page.offset},
                               {"courses", courses},
                               {"next", more ? json(page.offset + page.limit) : json(nullptr)}});
    }

    // The course's bytes, from the cache once read.
    std::optional<std::pair<std::string, std::vector<uint8_t>>> cached_course(const std::string& id) {
        {
            std::lock_guard lock(course_mutex_);
            if (auto it = courses_.find(id); it != courses_.end()) return it->second;
        }
        // The database is read without the lock, so a slow read does not hold up requests for
        // cached courses. Two threads may load the same course at once; both write the same value.
        // A course that is not found is not remembered, so an upload is seen at the next call.
        auto c = store_.course(id);
        if (!c) return std::nullopt;
        std::lock_guard lock(course_mutex_);
        // Dropping everything needs no record of use. Callers are unaffected, since they get
        // copies and not references into the map.
        if (courses_.size() >= COURSE_CACHE_LIMIT) courses_.clear();
        courses_[id] = {c->name, c->bytes};
        return std::make_pair(c->name, c->bytes);
    }

    Answer course_bytes(const HttpRequest& req) {
        auto c = cached_course(req.params.at(0));
        if (!c) return reply_error(404, "no such course");
        Answer a;
        a.content_type = "application/octet-stream";
        a.headers.emplace_back("Content-Disposition",
                               attachment_disposition(download_base(c->first) + ".kvr"));
        a.body.assign(c->second.begin(), c->second.end());
        return a;
    }

    Answer leaderboard(const HttpRequest& req) {
        const std::string& id = req.params.at(0);
        Paging page;
        if (auto e = parse_paging(req.query, page)) return reply_error(*e);
        const auto machine = parse_machine(param(req, "machine"));
        if (!machine) return reply_error(400, "\"machine\" must be 0, 1 or 2");
        // Serves as the existence test, so an unknown course gives 404 while a known one without
        // runs gives 200 and an empty list.
        if (!cached_course(id)) return reply_error(404, "no such course");
        json runs = json::array();
        for (const RankedRun& r : store_.leaderboard(id, *machine, page.offset, page.limit)) {
            json row = times_json(r.run.times);
            row["rank"] = r.rank;
            row["player"] = r.run.player;
            row["submitted_ms"] = r.run.submitted_ms;
            runs.push_back(row);
        }
        return reply(200,
                     json{{"course", id}, {"machine", *machine}, {"offset", page.offset}, {"runs", runs}});
    }

    Answer ghosts(const HttpRequest& req) {
        const std::string& id = req.params.at(0);
        if (!cached_course(id)) return reply_error(404, "no such course");
        RecordBlocks blocks;
        const auto best = store_.best_runs(id);
        // One block is filled for each machine, its model set even when nobody has finished on it;
        // such a block keeps its frames empty.
        for (int m = 0; m < MODEL_COUNT; ++m) {
            blocks[static_cast<size_t>(m)].model = static_cast<uint16_t>(m);
            if (best[static_cast<size_t>(m)])
                blocks[static_cast<size_t>(m)].frames = run_frames_of(best[static_cast<size_t>(m)]->first);
        }
        const std::vector<uint8_t> bytes = write_record(blocks);
        Answer a;
        a.content_type = "application/octet-stream";
        a.body.assign(bytes.begin(), bytes.end());
        return a;
    }

    // The steps run from cheap to costly: token, rate limit, player, body, course, and the
    // simulation last. A submission refused early takes up neither a slot nor the verifier.
    Answer submit_run(const HttpRequest& req) {
        const std::string token = bearer_token(req.header("authorization"));
        if (token.empty()) return reply_error(401, "a player token is needed (Authorization: Bearer TOKEN)");
        // The hash stands for the token from here on, both as the limiter's key and in the player
        // lookup. The limiter comes first, so a refusal costs no database access.
        const std::string token_hash = sha256_hex(token);
        if (!tokens_.allow(token_hash)) return retry_later(429, "too many submissions for this player");
        const auto player = store_.player_by_token_hash(token_hash);
        if (!player) return reply_error(401, "unknown player token");
        RunSubmission s;
        if (auto e = parse_run_submission(req.body, s)) return reply_error(*e);
        auto course = cached_course(s.course);
        if (!course) return reply_error(404, "no such course");

        // Each waiting submission holds a worker; a quarter of them stay
        // free for reads whatever comes in.
        if (submit_slots_.fetch_sub(1) <= 0) {
            submit_slots_.fetch_add(1);
            return retry_later(503, "the league is busy verifying runs");
        }
        // Gives the slot back on every way out below, exceptions included. It is made after the
        // test above, so a refused request, which has already returned its unit, does not return
        // it twice.
        struct Slot {
            std::atomic<int>& n;
            ~Slot() { n.fetch_add(1); }
        } slot{submit_slots_};

        auto job = pool_.submit(course->second, s.machine, s.run);
        if (!job) return retry_later(503, "the league is busy verifying runs");
        // After a timeout the verdict is not looked at and nothing is stored, even if the run was
        // good; the client has to submit it again.
        if (job->wait_for(VERIFY_WAIT) != std::future_status::ready)
            return retry_later(503, "verification did not finish in time");
        const RunCheck check = job->get();
        if (!check.finished)
            return reply(422, json{{"error", "run refused: " + check.reason}, {"reason", check.reason}});

        // The times stored are those the verification measured.
        const StoredRun stored = store_.store_run(s.course, s.machine, *player, s.run, check.times, now_ms());
        if (stored.outcome == StoreOutcome::Stored) {
            // Done after the run is stored. Invalidating earlier would let a read in between
            // prepare the old standings again, and they would stay. Both tags are needed: the
            // course's own answers, and the lists and player pages under COURSES_TAG.
            cache_.invalidate(s.course);
            cache_.invalidate(COURSES_TAG);
        }
        json out = times_json(check.times);
        out["accepted"] = true;
        out["machine"] = s.machine;
        out["stored"] = stored.outcome == StoreOutcome::Stored;
        out["replaced"] = stored.replaced;
        out["copy_of"] = stored.copy_of ? json(*stored.copy_of) : json(nullptr);
        // A rank of 0 means the run has no place, and is sent as "ranked" false with a null rank.
        // "standing" carries the times the store returned, apart from those of the run just sent.
        out["ranked"] = stored.rank > 0;
        out["rank"] = stored.rank > 0 ? json(stored.rank) : json(nullptr);
        out["standing"] = times_json(stored.standing);
        return reply(stored.outcome == StoreOutcome::Stored ? 201 : 200, out);
    }

    // The web pages: every GET outside the API.
    Answer web_page(const HttpRequest& req) {
        // An unknown API path also ends up here through the fallback; the prefix test gives it a
        // JSON error before the site is asked.
        if (req.path.rfind("/api/", 0) == 0) return reply_error(404, "no such resource");
        auto answer = site_.answer(req.path, req.query);
        if (!answer) return reply_error(404, "no such resource");
        Answer a;
        a.status = answer->status;
        a.content_type = std::move(answer->content_type);
        a.body = std::move(answer->body);
        a.headers = std::move(answer->headers);
        return a;
    }

    ServerOptions options_;

    // Declared before site_, which is constructed with a reference to it; members are initialized
    // in this order and destroyed in reverse.
    Store store_;
    AnswerCache cache_;
    Outage read_outage_{"reads"}, write_outage_{"writes"};
    RateLimiter reads_, writes_, tokens_;
    VerifyPool pool_;
    std::atomic<int> submit_slots_;
    // Guards courses_ and is not held during a database read.
    std::mutex course_mutex_;
    std::unordered_map<std::string, std::pair<std::string, std::vector<uint8_t>>> courses_;
    web::WebSite site_;

    std::thread watcher_;
    std::mutex watch_mutex_;
    std::condition_variable watch_wake_;
    bool watch_stop_ = false;
    // This and look_again_ belong to the watcher once it has started; start_watching sets the
    // version before creating the thread. -1 means no version has been read yet.
    int64_t seen_version_ = -1;
    bool look_again_ = false;
};

}  // namespace

// Takes effect if called before run_server goes through the list; a set added later is not applied
// to a server already running.
void add_route_set(RouteSet set) {
    std::lock_guard lock(route_sets_mutex);
    route_sets().push_back(std::move(set));
}

std::string default_database_url() {
    // Without a home the database stays in the current directory.
    std::string data = os::kvr_directory(os::BaseDirectory::Data);
    const fs::path dir = data.empty() ? fs::path("kvr") : fs::path(data);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // check_database cuts these seven characters, "sqlite:", off again to print the bare path.
    return "sqlite:" + (dir / "league.db").string();
}

// Reports on the database without migrating it. Returns 0 when it can be used, and 1 when it
// cannot be opened or written or its schema is newer than this server's.
int check_database(const ServerOptions& options, std::ostream& out, std::ostream& err) {
    const std::string url = options.db_url.empty() ? default_database_url() : options.db_url;
    try {
        Store store(open_database(url, 1));
        const std::string engine = store.database().dialect().name;
        const int version = store.schema_version();
        // A PostgreSQL URL can contain a password, so it is not printed; for SQLite the path is.
        out << "database: " << engine << " " << (engine == "sqlite" ? url.substr(7) : "(PostgreSQL)") << "\n";
        out << "schema version: " << version << " (this server's: " << Store::latest_version() << ")\n";
        if (version > Store::latest_version()) {
            out << "the schema is newer than this server\n";
            return 1;
        }
        std::string why;
        // The store is asked just when the schema is at this server's version; an older one, or
        // version 0, counts as writable without the probe.
        const bool can_write = version == 0 || version < Store::latest_version() || store.writable(why);
        out << "writable: " << (can_write ? "yes" : "no (" + why + ")") << "\n";
        return can_write ? 0 : 1;
    } catch (const std::exception& e) {
        err << "kvr-league: " << e.what() << "\n";
        return 1;
    }
}

// The order matters: signals are blocked before threads exist, the schema is migrated before
// handlers can use it, and the routes are complete before the server takes them. Returns 1 if the
// database or the server cannot be started, 0 after a stop by signal.
int run_server(const ServerOptions& options, std::ostream& out, std::ostream& err) {
    // SIGINT and SIGTERM stop the server, SIGHUP reloads; one thread takes
    // them, every other thread (started below) inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Without this, writing to a connection the client has closed could kill the process; now the
    // write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<League> league;
    try {
        const std::string url = options.db_url.empty() ? default_database_url() : options.db_url;
        league = std::make_unique<League>(options, open_database(url, options.db_connections));
        league->store().migrate();
        std::string why;
        if (!league->store().writable(why))
            err << "kvr-league: warning: the database cannot be written (" << why
                << "): serving reads; writes get 503 until it can be" << std::endl;
        else if (options.samples)
            store_samples_once(league->store(), now_ms(), err);
    } catch (const std::exception& e) {
        err << "kvr-league: " << e.what() << "\n";
        return 1;
    }

    HttpRoutes routes;
    league->routes(routes);
    {
        // The lock is held while the sets run, so a set must not call add_route_set itself: that
        // would deadlock.
        std::lock_guard lock(route_sets_mutex);
        for (const RouteSet& set : route_sets()) set(routes, league->store());
    }
    HttpOptions http;
    http.host = options.host;
    http.port = options.port;
    http.tls_cert = options.tls_cert;
    http.tls_key = options.tls_key;
    // There are at least 4 workers even when fewer threads are asked for, while League counts its
    // slots from options.threads: 2 threads give 4 workers and 1 submission slot.
    http.workers = std::max(4, options.threads);
    http.io_threads = std::max(1, options.io_threads);
    http.max_connections = options.max_connections;
    http.max_connections_per_address = options.max_connections_per_address;
    http.header_seconds = options.header_seconds;
    http.idle_seconds = options.idle_seconds;
    http.trusted_proxies = options.trusted_proxies;
    http.access_log = options.access_log;
    // Declared after league and so destroyed before it, which the handlers and the shared cache
    // require.
    HttpServer server(http, std::move(routes), league->cache());
    std::string error;
    const int port = server.start(error);
    // Port 0 signals failure, with the reason in `error`; any other value is the port announced
    // below.
    if (port == 0) {
        err << "kvr-league: " << error << "\n";
        return 1;
    }
    league->start_watching();
    const bool tls = !options.tls_cert.empty();
    const std::string host =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    out << "listening on " << (tls ? "https://" : "http://") << host << ":" << port << std::endl;
    for (;;) {
        int sig = 0;
        // Takes one blocked signal at a time; one that arrives during a reload stays pending until
        // the next turn.
        sigwait(&signals, &sig);
        if (sig != SIGHUP) break;
        // A failed reload does not stop the server, and the log is reopened either way, so SIGHUP
        // also serves log rotation.
        if (!server.reload_certificate(error))
            err << "kvr-league: keeping the certificate in use: " << error << std::endl;
        server.reopen_log();
    }
    // Requests are ended first, while the League they use is still whole; then the watcher is
    // joined.
    server.stop();
    league->stop_watching();
    return 0;
}

}  // namespace kvr::league
