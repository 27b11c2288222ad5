/*
 * Runs the league's web requests on one worker thread and keeps their outcomes for the game to
 * pick up. A call from the game puts a job in a queue; the worker takes jobs in order, talks to
 * the server with the lock released, then stores an answer or a line of notice under the lock. The
 * game polls these, or waits for them when settle is set. set_up must come first, since without an
 * origin no job is queued. One mutex guards the state that both sides use, and it must not be held
 * when calling a helper that locks it itself.
 */
#include "host/league_link.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace kvr::host {

namespace {

// An entry starts as Pending and is put in the map before its job runs, so its presence also means
// that the course has been asked for.
struct Fetched {
    LeagueAnswer answer = LeagueAnswer::Pending;
    std::string bytes;
};

class Link {
public:
    ~Link() { stop(); }

    // Splits the address at the first slash after the scheme: with "/league/" after host and port,
    // origin_ keeps scheme, host and port, and base_ becomes "/league". Trailing slashes go
    // because the request paths begin with one. An address without "://" leaves origin_ empty,
    // which is what turns the link off.
    void set_up(const std::string& url, const std::string& token, bool submit, bool settle) {
        std::lock_guard lock(mutex_);
        token_ = token;
        // Runs are sent with the token as their authorization, so without one submitting stays off
        // whatever the caller asked.
        submit_ = submit && !token.empty();
        settle_ = settle;
        origin_.clear();
        base_.clear();
        const std::size_t scheme = url.find("://");
        if (url.empty() || scheme == std::string::npos) return;
        const std::size_t path = url.find('/', scheme + 3);
        origin_ = url.substr(0, path);
        if (path != std::string::npos) base_ = url.substr(path);
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
    }

    bool on() {
        std::lock_guard lock(mutex_);
        return !origin_.empty();
    }
    bool submits() {
        std::lock_guard lock(mutex_);
        return !origin_.empty() && submit_;
    }

    LeagueAnswer ghosts(const std::string& id, std::string& bytes) {
        std::unique_lock lock(mutex_);
        if (origin_.empty()) return LeagueAnswer::Off;
        // Each course is fetched once: later calls find the entry and return what it holds, a
        // Failed answer included.
        if (fetched_.find(id) == fetched_.end()) {
            fetched_[id] = Fetched{};
            // The id is captured by value because the job runs after the caller's reference may be
            // gone.
            post_locked([this, id] { fetch(id); });
        }
        // The wait gives up the mutex while it sleeps, which lets the worker store the answer that
        // ends it.
        if (settle_) done_.wait(lock, [&] { return fetched_[id].answer != LeagueAnswer::Pending; });
        const Fetched& f = fetched_[id];
        bytes = f.bytes;
        return f.answer;
    }

    void submit(const std::string& id, int machine, const std::vector<uint8_t>& run) {
        std::unique_lock lock(mutex_);
        if (origin_.empty() || !submit_) return;
        post_locked([this, id, machine, run] { send_run(id, machine, run); });
        // Waits for the whole queue, earlier fetches included. The busy_ test is needed because a
        // running job has already left jobs_.
        if (settle_) done_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }

    uint64_t answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    bool fetch_pending() {
        std::lock_guard lock(mutex_);
        for (const auto& [id, f] : fetched_)
            if (f.answer == LeagueAnswer::Pending) return true;
        return false;
    }

    std::string take_notice() {
        std::lock_guard lock(mutex_);
        if (notices_.empty()) return "";
        std::string n = notices_.front();
        notices_.pop_front();
        return n;
    }

private:
    // Locks mutex_ itself to copy the origin, so the caller must not hold it: the mutex is not
    // recursive.
    std::unique_ptr<httplib::Client> client() {
        std::string origin;
        {
            std::lock_guard lock(mutex_);
            origin = origin_;
        }
        auto c = std::make_unique<httplib::Client>(origin);
        c->set_connection_timeout(LEAGUE_TIMEOUT_SECONDS, 0);
        c->set_read_timeout(LEAGUE_TIMEOUT_SECONDS, 0);
        c->set_write_timeout(LEAGUE_TIMEOUT_SECONDS, 0);
        return c;
    }

    void tell(const std::string& line) {
        std::fprintf(stderr, "kvr: %s\n", line.c_str());
        std::lock_guard lock(mutex_);
        // At most 16 lines wait for the game; further ones appear on standard error only, until
        // take_notice makes room.
        if (notices_.size() < 16) notices_.push_back(line);
    }

    void unreachable(const std::string& why) {
        bool first = false;
        {
            // The flag is read and set under one lock, which ends before tell is called, as tell
            // takes the same mutex.
            std::lock_guard lock(mutex_);
            first = !told_unreachable_;
            told_unreachable_ = true;
        }
        if (first) tell("league unreachable (" + why + ")");
    }

    // The outcome is built in a local value and published in one step at the end, so the game sees
    // either Pending or the finished answer. Every path has to reach that end, or a settled caller
    // would go on waiting.
    void fetch(const std::string& id) {
        Fetched f;
        auto c = client();
        std::string base;
        {
            std::lock_guard lock(mutex_);
            base = base_;
        }
        if (c->is_valid()) {
            httplib::Result r = c->Get(base + "/api/v1/courses/" + id + "/ghosts");
            if (!r) {
                f.answer = LeagueAnswer::Failed;
                unreachable(httplib::to_string(r.error()));
            } else if (r->status == 200 && r->body.size() <= 3 * (4 + 0xFFFF + 1)) {
                // The size limit above comes to 3 * 65540 = 196620 bytes; a longer body is treated
                // as a failure.
                f.answer = LeagueAnswer::Ready;
                f.bytes = r->body;
            } else if (r->status == 404) {
                f.answer = LeagueAnswer::Ready;  // a course the league does not hold
            } else {
                f.answer = LeagueAnswer::Failed;
                unreachable("status " + std::to_string(r->status));
            }
        } else {
            f.answer = LeagueAnswer::Failed;
            unreachable("a bad address");
        }
        std::lock_guard lock(mutex_);
        fetched_[id] = f;
        // Failures are counted too, so a screen that showed a Pending answer learns of them as
        // well.
        ++answers_;
        done_.notify_all();
    }

    void send_run(const std::string& id, int machine, const std::vector<uint8_t>& run) {
        // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a terminating
        // zero. For 10 bytes that is 4 * 4 + 1 = 17; the call returns 16, and the resize drops the
        // zero.
        std::string encoded(4 * ((run.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), run.data(),
                                      static_cast<int>(run.size()));
        encoded.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        const nlohmann::json body = {{"course", id}, {"machine", machine}, {"run", encoded}};
        std::string token, base;
        {
            std::lock_guard lock(mutex_);
            token = token_;
            base = base_;
        }
        auto c = client();
        httplib::Headers headers = {{"Authorization", "Bearer " + token}};
        httplib::Result r = c->Post(base + "/api/v1/runs", headers, body.dump(), "application/json");
        if (!r) {
            unreachable(httplib::to_string(r.error()));
            return;
        }
        // With exceptions turned off, text that is not JSON gives a discarded value instead of a
        // throw on the worker thread. The object test matters too, since value() throws on
        // anything else.
        const nlohmann::json answer = nlohmann::json::parse(r->body, nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) {
            tell("league: a bad answer to the run (status " + std::to_string(r->status) + ")");
            return;
        }
        // Both the status and the answer must agree: a 200 without "accepted" set to true is
        // reported as a refusal.
        if (r->status >= 200 && r->status < 300 && answer.value("accepted", false)) {
            std::string line = "league: run accepted, " + answer.value("time", std::string("?"));
            if (answer.value("ranked", false) && answer.contains("rank") &&
                answer["rank"].is_number_integer())
                line += ", rank " + std::to_string(answer["rank"].get<int>());
            else
                line += ", not ranked";
            tell(line);
        } else {
            tell("league refused the run: " +
                 answer.value("error", std::string("status ") + std::to_string(r->status)));
        }
    }

    // With mutex_ held.
    void post_locked(std::function<void()> job) {
        jobs_.push_back(std::move(job));
        // The thread starts with the first job, so a link that is never used has none. It can take
        // the job only once the caller lets go of the mutex.
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
        wake_.notify_one();
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // The condition is tested before sleeping, so a job queued before the worker got here
            // is not missed.
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // The job must run unlocked: it takes the mutex itself, and the game's calls would
            // otherwise block for the length of a request.
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            done_.notify_all();
        }
    }

    // Queued jobs are dropped, but one already running is waited for. The join comes after the
    // lock is released, because that job needs the mutex to finish.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    std::mutex mutex_;
    // wake_ tells the worker of a new job or of the stop; done_ tells settled callers that an
    // answer was stored or a job ended.
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
    std::string origin_, base_, token_;
    bool submit_ = false, settle_ = false, told_unreachable_ = false;
    uint64_t answers_ = 0;
    std::map<std::string, Fetched> fetched_;
    std::deque<std::string> notices_;
};

// Made on first use and destroyed at normal program exit, where the destructor stops and joins the
// worker.
Link& link() {
    static Link l;
    return l;
}

}  // namespace

void set_up_league(const std::string& url, const std::string& token, bool submit, bool settle) {
    link().set_up(url, token, submit, settle);
}
bool league_on() { return link().on(); }
bool league_submits() { return link().submits(); }
LeagueAnswer league_ghosts(const std::string& course_id, std::string& record_bytes) {
    return link().ghosts(course_id, record_bytes);
}
uint64_t league_answers() { return link().answers(); }
bool league_fetch_pending() { return link().fetch_pending(); }
void league_submit(const std::string& course_id, int machine, const std::vector<uint8_t>& run) {
    link().submit(course_id, machine, run);
}
std::string take_league_notice() { return link().take_notice(); }

}  // namespace kvr::host
