/*
 * Derives the machine's time from a monotonic clock by subtracting stalls and pauses, and turns
 * that time into handler calls, one per Tick.
 */
#include "host/sdl/clock.h"

#include <time.h>

#include <algorithm>

#include "host/machine.h"

namespace kvr::host {

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

MachineClock::MachineClock(uint64_t (*monotonic)()) : monotonic_(monotonic), start_(monotonic()) {
    last_look_ = start_;
}

uint64_t MachineClock::look(uint64_t meant_until) {
    const uint64_t mono = monotonic_();
    // While paused the machine's time stands still anyway; a stall then
    // only delays the script, which waits for the player.
    if (!paused_) {
        const uint64_t expected = std::max(last_look_, meant_until != 0 ? monotonic_at(meant_until) : 0);
        // Woken at 8 s after a look at 5 s and a sleep meant to end at 5.01 s, 2.99 s are skipped
        // and the machine goes on from 5.01 s.
        if (mono > expected + STALL_NS) skipped_ += mono - expected;
    }
    last_look_ = mono;
    return machine_time(mono);
}

void MachineClock::pause() {
    if (paused_) return;
    paused_at_ = monotonic_();
    paused_ = true;
}

void MachineClock::resume() {
    if (!paused_) return;
    const uint64_t mono = monotonic_();
    paused_total_ += mono > paused_at_ ? mono - paused_at_ : 0;
    paused_ = false;
    // Keeps the next look() from also counting the pause as a stall.
    last_look_ = mono;
}

uint64_t TickCounter::deliver(uint64_t now_ns) {
    const uint64_t last_due = now_ns / TICK_NS;  // the latest Tick whose time has come
    if (last_due < next_) return 0;
    // At 35 ms with next_ = 1, Ticks 1 to 3 are due and next_ becomes 4.
    const uint64_t count = last_due - next_ + 1;
    next_ = last_due + 1;
    if (!handler_) return 0;
    for (uint64_t i = 0; i < count; ++i) handler_();
    return count;
}

void TickCounter::set_handler(TickHandler new_handler, uint64_t now_ns) {
    // Must come before the swap, so that Ticks already due reach the old handler.
    deliver(now_ns);
    handler_ = new_handler;
}

uint64_t TickCounter::time_of(uint64_t index) const { return index * TICK_NS; }

}  // namespace kvr::host
