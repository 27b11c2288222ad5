#include "host/sdl/clock.h"

#include <time.h>

#include <cerrno>

#include "host/machine.h"

namespace kvr::host {

uint64_t TickSchedule::due(uint64_t now_ns) {
    uint64_t last_due = now_ns / TICK_NS;  // the latest Tick whose time has come
    if (last_due < next_) return 0;
    uint64_t count = last_due - next_ + 1;
    if (count > MAX_CATCH_UP) {
        next_ = last_due + 1;
        return 1;
    }
    next_ += count;
    return count;
}

void TickSchedule::resync(uint64_t now_ns) { next_ = now_ns / TICK_NS + 1; }

uint64_t TickSchedule::next_deadline_ns() const { return next_ * TICK_NS; }

uint64_t MachineClock::real_ns() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
}

uint64_t MachineClock::now_ns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (paused_ ? paused_at_ns_ : real_ns()) - paused_total_ns_;
}

void MachineClock::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) return;
    paused_at_ns_ = real_ns();
    paused_ = true;
}

void MachineClock::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!paused_) return;
    paused_total_ns_ += real_ns() - paused_at_ns_;
    paused_ = false;
}

bool MachineClock::paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

TickSource::TickSource(Clock::time_point start, void (*wake)(void*), void* context)
    : own_clock_(start), clock_(own_clock_), wake_(wake), context_(context) {
    schedule_.resync(elapsed_ns());
    thread_ = std::thread([this] { run(); });
}

TickSource::TickSource(const MachineClock& clock, void (*wake)(void*), void* context)
    : own_clock_(Clock::now()), clock_(clock), wake_(wake), context_(context) {
    schedule_.resync(elapsed_ns());
    thread_ = std::thread([this] { run(); });
}

TickSource::~TickSource() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TickSource::handler_changed() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

uint64_t TickSource::elapsed_ns() const { return clock_.now_ns(); }

void TickSource::run() {
    while (!stop_.load()) {
        if (tick_handler() == nullptr) {
            // Nobody counts Ticks: sleep until a handler is installed.
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_.load() || tick_handler() != nullptr; });
            if (stop_.load()) break;
            schedule_.resync(elapsed_ns());
            continue;
        }
        // An absolute sleep to the next point of the grid: the deadline
        // never depends on when this thread woke before. (A plain sleep is
        // cheaper than a timed wait on the condition; stopping waits at
        // most one Tick.)
        uint64_t elapsed = elapsed_ns();
        uint64_t deadline = schedule_.next_deadline_ns();
        if (deadline > elapsed) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            uint64_t wake = static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 +
                            static_cast<uint64_t>(now.tv_nsec) + (deadline - elapsed);
            timespec at{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
        }
        if (stop_.load()) break;
        uint64_t count = schedule_.due(elapsed_ns());
        uint64_t given = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (TickHandler handler = tick_handler()) {
                handler();
                ++given;
            }
        }
        if (given != 0) {
            delivered_.fetch_add(given, std::memory_order_release);
            wake_(context_);
        }
    }
}

}  // namespace kvr::host
