// The window backend's time: the machine's clock, derived from the
// monotonic clock, and the 100 Hz Ticks on it, delivered by the main thread
// whenever it wakes. No thread of its own runs for either.
#pragma once

#include <cstdint>

#include "host/machine.h"

namespace kvr::host {

// The monotonic clock in nanoseconds.
uint64_t monotonic_ns();

// The machine's time: the monotonic time since the start, less the time
// the machine stood still. It stands still while the program cannot have
// run at all: when the main thread comes back from a stall of more than
// STALL_NS beyond what it meant to wait (the process was stopped, the
// desktop hung), that stall is skipped instead of turning into a burst of
// Ticks, retraces and script steps. A pause stands it still the same way:
// while paused, the machine's time does not advance, and the length of
// the pause is skipped in the end. The script's time goes on through a
// pause (a script can press the pause key again), but skips stalls too.
class MachineClock {
public:
    static constexpr uint64_t STALL_NS = 1'000'000'000;

    // `monotonic` gives the monotonic time (tests pass their own).
    explicit MachineClock(uint64_t (*monotonic)() = &monotonic_ns);

    // The machine's time now.
    uint64_t now_ns() const { return machine_time(monotonic_()); }
    // The script's time now: the machine's time with the pauses in it.
    uint64_t script_ns() const { return script_time(monotonic_()); }
    // The monotonic time at which the machine's time reaches t (when not
    // paused).
    uint64_t monotonic_at(uint64_t t) const { return start_ + skipped_ + paused_total_ + t; }

    // The pause: the machine's time stands still from now until resume().
    void pause();
    void resume();
    bool paused() const { return paused_; }

    // The main thread looks at the clock: when it comes `STALL_NS` or more
    // later than both its last look and the end of the sleep it meant to
    // take (`meant_until`, a machine time; 0 for none), the excess is
    // skipped. Returns the machine's time after that.
    uint64_t look(uint64_t meant_until = 0);

private:
    uint64_t script_time(uint64_t mono) const {
        return mono > start_ + skipped_ ? mono - start_ - skipped_ : 0;
    }
    uint64_t machine_time(uint64_t mono) const {
        const uint64_t t = script_time(paused_ ? paused_at_ : mono);
        return t > paused_total_ ? t - paused_total_ : 0;
    }
    uint64_t (*monotonic_)();
    uint64_t start_;
    uint64_t skipped_ = 0;       // stalls: time nothing of the machine ran
    uint64_t paused_total_ = 0;  // the pauses that have ended
    uint64_t paused_at_ = 0;     // monotonic time the pause began
    bool paused_ = false;
    uint64_t last_look_;  // monotonic
};

// The Ticks of the machine's clock: Tick n falls at n x 10 ms. Every Tick
// is delivered, in order, and none before its time: deliver() runs the
// tick handler once for each Tick whose time has come since the last call.
// A Tick goes to the handler installed when it fell: a new handler counts
// from the next Tick on, and the Ticks due before a change go to the one
// before it. Ticks without a handler pass without a call.
class TickCounter {
public:
    // Delivers the Ticks due at machine time now_ns; returns the number of
    // handler calls.
    uint64_t deliver(uint64_t now_ns);
    // The handler is now `new_handler` (at machine time now_ns).
    void set_handler(TickHandler new_handler, uint64_t now_ns);
    TickHandler handler() const { return handler_; }
    // The index of the next Tick to fall, and its time.
    uint64_t next_index() const { return next_; }
    uint64_t time_of(uint64_t index) const;

private:
    uint64_t next_ = 1;
    TickHandler handler_ = nullptr;
};

}  // namespace kvr::host
