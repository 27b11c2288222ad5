// Token buckets per key (a client address, a player's token): each key may
// make `rate` requests a second on average, `burst` at once. Keys that have
// been idle long enough to have a full bucket are forgotten, and the table
// never holds more than `max_keys`: when full, new keys are refused until
// old ones refill, so a flood of addresses cannot exhaust memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvr::league {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // rate 0 means unlimited.
    RateLimiter(double rate, double burst, size_t max_keys = 100000);

    // True when `key` may make one more request now (and counts it).
    bool allow(const std::string& key);
    bool allow(const std::string& key, Clock::time_point now);

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    void sweep(Clock::time_point now);

    double rate_, burst_;
    size_t max_keys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point last_sweep_{};
};

}  // namespace kvr::league
