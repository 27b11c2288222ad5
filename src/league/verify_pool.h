// Run verification off the request threads: a bounded queue served by its
// own worker, so that a burst of submissions waits here (or is turned away
// when the queue is full) while the request threads go on serving reads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "league/judge.h"

namespace kvr::league {

class VerifyPool {
public:
    // `workers` threads; at most `queue_limit` checks waiting.
    VerifyPool(int workers, size_t queue_limit);
    ~VerifyPool();
    VerifyPool(const VerifyPool&) = delete;
    VerifyPool& operator=(const VerifyPool&) = delete;

    // Queues a check; nullopt when the queue is full.
    std::optional<std::future<RunCheck>> submit(std::vector<uint8_t> course, int machine,
                                                std::vector<uint8_t> run);

private:
    struct Job {
        std::vector<uint8_t> course, run;
        int machine;
        std::promise<RunCheck> result;
    };
    void work();

    size_t queue_limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kvr::league
