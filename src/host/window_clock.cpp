/*
 * Works out when Ticks fall due and delivers them from a thread of its own. TickSchedule is plain
 * arithmetic on nanoseconds since the start, while TickSource reads the clock, sleeps until the
 * next deadline and calls the installed handler. With no handler the thread sleeps until
 * handler_changed() wakes it.
 */
#include "host/window_clock.h"

#include "host/machine.h"

namespace kvr::host {

uint64_t TickSchedule::due(uint64_t now_ns) {
    uint64_t last_due = now_ns / TICK_NS;  // the latest Tick whose time has come
    if (last_due < next_) return 0;
    // With next_ at 5 and last_due at 7, Ticks 5, 6 and 7 are due: 3. A backlog beyond
    // MAX_CATCH_UP is dropped and counts as one Tick.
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

TickSource::TickSource(Clock::time_point start, void (*wake)(void*), void* context)
    : start_(start), wake_(wake), context_(context) {
    schedule_.resync(elapsed_ns());
    thread_ = std::thread([this] { run(); });
}

TickSource::~TickSource() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Install the handler first. Passing through the mutex keeps the notify from falling between
// run()'s test and its sleep, where it would be lost.
void TickSource::handler_changed() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

uint64_t TickSource::elapsed_ns() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
}

void TickSource::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (tick_handler() == nullptr) {
            // Nobody counts Ticks: sleep until a handler is installed.
            cv_.wait(lock, [this] { return stop_ || tick_handler() != nullptr; });
            if (stop_) break;
            schedule_.resync(elapsed_ns());
            continue;
        }
        auto deadline = start_ + std::chrono::nanoseconds(schedule_.next_deadline_ns());
        if (cv_.wait_until(lock, deadline, [this] { return stop_; })) break;
        uint64_t count = schedule_.due(elapsed_ns());
        if (count == 0) continue;
        lock.unlock();
        uint64_t given = 0;
        for (uint64_t i = 0; i < count; ++i) {
            // Asked again for each Tick, since the handler may go away during a catch-up.
            if (TickHandler handler = tick_handler()) {
                handler();
                ++given;
            }
        }
        if (given != 0) {
            delivered_.fetch_add(given, std::memory_order_release);
            wake_(context_);
        }
        lock.lock();
    }
}

}  // namespace kvr::host
