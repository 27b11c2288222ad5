// The ControlWord: the set of held keys that the race applies, one bit per
// key. Its low byte is what the dynamics read and what a ghost run stores.
#pragma once

#include <cstdint>

namespace kvr {

constexpr uint16_t CTL_DOWN = 0x0001;
constexpr uint16_t CTL_UP = 0x0002;
constexpr uint16_t CTL_RIGHT = 0x0004;
constexpr uint16_t CTL_LEFT = 0x0008;
constexpr uint16_t CTL_ACCEL = 0x0010;
constexpr uint16_t CTL_BRAKE = 0x0020;
constexpr uint16_t CTL_SHIFT = 0x1000;
constexpr uint16_t CTL_SPACE = 0x2000;
constexpr uint16_t CTL_RETURN = 0x4000;
constexpr uint16_t CTL_ESC = 0x8000;

}  // namespace kvr
