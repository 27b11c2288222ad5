// The host's input state as the window tests see it: the key matrix, the
// typed-key buffer and the calls of the game's mouse handler.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/machine.h"

namespace kvr::test {

inline void reset_host_input() {
    kvr::host::clear_typed_keys();
    for (int c = 0; c < 128; ++c) kvr::host::set_key_held(static_cast<uint8_t>(c), false);
    kvr::host::set_mouse_handler(nullptr);
    // No button down, none held back for a poll.
    kvr::host::mouse_event(0, 0, false, false);
    kvr::host::mouse_buttons_read();
    kvr::host::mouse_event(0, 0, false, false);
}

inline std::vector<uint8_t> take_typed() {
    std::vector<uint8_t> out;
    while (kvr::host::typed_key_available()) out.push_back(kvr::host::pop_typed_key());
    return out;
}

// What the mouse handler was called with: dx, dy, left, right.
inline std::vector<std::array<int, 4>> mouse_calls;
inline void record_mouse(int dx, int dy, bool left, bool right) {
    mouse_calls.push_back({dx, dy, left ? 1 : 0, right ? 1 : 0});
}

}  // namespace kvr::test
