// The window backend's 100 Hz Tick source: a thread that calls the
// installed tick handler on the absolute 10 ms grid of real time since the
// program started, so that the count never drifts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kvr::host {

// Which Ticks of the grid (Tick n falls at n x 10 ms) are due. A thread that
// woke late delivers the missed Ticks at once; after a long stall (the
// process was stopped) the missed time is skipped instead of being
// delivered as a burst.
class TickSchedule {
public:
    static constexpr uint64_t MAX_CATCH_UP = 10;

    // The number of Ticks to deliver at now_ns; advances past them.
    uint64_t due(uint64_t now_ns);
    // Restarts at the next grid point after now_ns (the handler came back).
    void resync(uint64_t now_ns);
    uint64_t next_deadline_ns() const;

private:
    uint64_t next_ = 1;  // index of the next Tick
};

// The machine's time: real time since the start less the time spent paused,
// so that a pause stops every clock of the machine and leaves no gap in it.
// Read from any thread.
class MachineClock {
public:
    using Clock = std::chrono::steady_clock;
    explicit MachineClock(Clock::time_point start) : start_(start) {}
    uint64_t now_ns() const;
    // Real time since the start, pauses included.
    uint64_t real_ns() const;
    void pause();
    void resume();
    bool paused() const;

private:
    Clock::time_point start_;
    mutable std::mutex mutex_;
    uint64_t paused_total_ns_ = 0;
    uint64_t paused_at_ns_ = 0;  // real time the pause began
    bool paused_ = false;
};

class TickSource {
public:
    using Clock = std::chrono::steady_clock;
    // wake is called (on the tick thread) after each delivery, so that the
    // main thread's wait returns.
    TickSource(Clock::time_point start, void (*wake)(void*), void* context);
    // Ticks on the machine's time: none fall while it is paused.
    TickSource(const MachineClock& clock, void (*wake)(void*), void* context);
    ~TickSource();
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    // The tick handler was installed or removed.
    void handler_changed();
    // Ticks delivered to a handler so far.
    uint64_t delivered() const { return delivered_.load(std::memory_order_acquire); }

private:
    void run();
    uint64_t elapsed_ns() const;

    MachineClock own_clock_;
    const MachineClock& clock_;
    void (*wake_)(void*);
    void* context_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> stop_{false};
    TickSchedule schedule_;
    std::atomic<uint64_t> delivered_{0};
    std::thread thread_;
};

}  // namespace kvr::host
