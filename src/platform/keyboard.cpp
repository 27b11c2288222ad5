/*
 * Answers key-state and typed-character queries straight from the host layer, keeping no state
 * here; only dos_read_char waits, idling the host until a character arrives.
 */
#include "platform/keyboard.h"

#include "host/machine.h"

namespace kvr {

uint8_t bios_sense_key_group(int group) {
    if (group < 0 || group > 15) return 0;
    uint8_t bits = 0;
    // Group 2 with n = 3 asks for code 19 and sets bit 3.
    for (int n = 0; n < 8; ++n)
        if (host::key_held(static_cast<uint8_t>(group * 8 + n))) bits |= static_cast<uint8_t>(1u << n);
    return bits;
}

bool key_pressed_since(uint8_t code) { return host::take_key_press(code); }

bool dos_input_waiting() { return host::typed_key_available(); }

void dos_drop_input_of_key(uint8_t key_code) { host::drop_typed_keys_of(key_code); }

uint8_t dos_read_char() {
    while (!host::typed_key_available()) host::idle();
    return host::pop_typed_key();
}

}  // namespace kvr
