// Waiting for what a test needs (a picture, a file, a process state)
// instead of for a fixed time that is too long on a quiet machine and too
// short on a busy one.
#pragma once

#include <chrono>
#include <thread>

namespace kvr::test {

// Checks `done` until it returns true, every `poll`; false when it has not
// within `timeout` (it is checked once more as the time runs out).
template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace kvr::test
