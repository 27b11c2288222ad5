// Keyboard control input: the ControlWord from the key matrix, and the DOS
// typed-key buffer.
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

uint8_t sense_key_group(int group);
uint16_t read_controls();
uint8_t get_key();
bool key_waiting();
void flush_keys();

}  // namespace kvr
