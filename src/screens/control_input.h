// Keyboard control input: the ControlWord sampled from the key matrix, and
// the DOS typed-key buffer.
#pragma once

#include <cstdint>

#include "game/controls.h"

namespace kvr {

uint8_t sense_key_group(int group);
uint16_t read_controls();
uint8_t get_key();
bool key_waiting();
void flush_keys();

}  // namespace kvr
