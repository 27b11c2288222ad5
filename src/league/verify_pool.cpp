/*
 * Runs queued checks on worker threads: submit() hands back a future, and work() takes jobs in
 * order and fulfils their promises, with jobs_ and stopping_ guarded by one mutex.
 */
#include "league/verify_pool.h"

namespace kvr::league {

VerifyPool::VerifyPool(int workers, size_t queue_limit) : queue_limit_(queue_limit) {
    for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) workers_.emplace_back([this] { work(); });
}

VerifyPool::~VerifyPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::optional<std::future<RunCheck>> VerifyPool::submit(std::vector<uint8_t> course, int machine,
                                                        std::vector<uint8_t> run) {
    std::lock_guard lock(mutex_);
    // The limit counts waiting jobs only; those a worker has taken are no longer in jobs_.
    if (jobs_.size() >= queue_limit_ || stopping_) return std::nullopt;
    jobs_.push_back(Job{std::move(course), std::move(run), machine, {}});
    std::future<RunCheck> f = jobs_.back().result.get_future();
    ready_.notify_one();
    return f;
}

void VerifyPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Tests jobs_, not stopping_, so jobs queued before the shutdown are still finished
            // and their futures get a result.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Outside the lock, so other workers and submit() go on during a check.
        try {
            job.result.set_value(check_run(job.course, job.machine, job.run));
        } catch (...) {
            job.result.set_exception(std::current_exception());
        }
    }
}

}  // namespace kvr::league
