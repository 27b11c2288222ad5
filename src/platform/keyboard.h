// Keyboard BIOS and DOS console input services.
#pragma once

#include <cstdint>

namespace kvr {

// Keyboard BIOS key-state sense: bit n set when key group x 8 + n is down.
uint8_t bios_sense_key_group(int group);
// True once for each press of the key `code` since the last call.
bool key_pressed_since(uint8_t code);
// DOS input status: a typed character is waiting.
bool dos_input_waiting();
// DOS direct console input without echo: waits for a typed character.
uint8_t dos_read_char();
// Drops the characters still waiting that the key with this code typed
// (an answer taken from the key matrix, which must not be read again as a
// typed character).
void dos_drop_input_of_key(uint8_t key_code);

}  // namespace kvr
