// The bus mouse's counts as the backends deliver them to mouse_event.
#pragma once

#include <cstdint>

namespace kvr::host {

// One report's share of a motion: at most 127 counts either way, so that a
// longer motion reaches the handler in several reports.
constexpr int64_t MOUSE_STEP_MAX = 127;
constexpr int64_t mouse_step(int64_t counts) {
    return counts > MOUSE_STEP_MAX ? MOUSE_STEP_MAX : counts < -MOUSE_STEP_MAX ? -MOUSE_STEP_MAX : counts;
}

}  // namespace kvr::host
