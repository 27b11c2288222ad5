// Race state (to be completed by the race state work).
#pragma once

#include <cstdint>

namespace kvr {

constexpr int MAX_RUN_BYTES = 9500;
constexpr uint8_t RUN_END = 0x80;
extern uint8_t ghost_runs[3][MAX_RUN_BYTES];

}  // namespace kvr
