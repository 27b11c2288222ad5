/*
 * Refills each bucket lazily from the time since its key was last seen, so no timer or thread is
 * needed. One mutex covers the table, and sweep relies on allow already holding it.
 */
#include "league/rate_limit.h"

#include <algorithm>

namespace kvr::league {

RateLimiter::RateLimiter(double rate, double burst, size_t max_keys)
    : rate_(rate), burst_(std::max(1.0, burst)), max_keys_(max_keys) {}

bool RateLimiter::allow(const std::string& key) { return allow(key, Clock::now()); }

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
    if (rate_ <= 0) return true;
    std::lock_guard lock(mutex_);
    if (now - last_sweep_ > std::chrono::seconds(60)) sweep(now);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= max_keys_) sweep(now);
        if (buckets_.size() >= max_keys_) return false;
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    const double elapsed = std::chrono::duration<double>(now - b.last).count();
    // At rate 10 and burst 20, a bucket left at 0.5 holds 1.5 after 0.1 s, so the request passes
    // and leaves 0.5. The clamp keeps a `now` earlier than `last` from taking tokens away.
    b.tokens = std::min(burst_, b.tokens + std::max(0.0, elapsed) * rate_);
    b.last = now;
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

void RateLimiter::sweep(Clock::time_point now) {
    last_sweep_ = now;
    const double refill_seconds = burst_ / rate_;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double idle = std::chrono::duration<double>(now - it->second.last).count();
        if (it->second.tokens + idle * rate_ >= burst_ || idle > refill_seconds) {
            it = buckets_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kvr::league
