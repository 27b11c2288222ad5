/*
 * Held keys and typed characters take separate routes: read_controls samples the key groups afresh
 * on each call, while the last three functions work on DOS character input.
 */
#include "screens/control_input.h"

#include "platform/keyboard.h"

namespace kvr {

uint8_t sense_key_group(int group) {
    // Two samples ORed, as the BIOS key-state table may miss a bouncing key;
    // the host's matrix is stable, so both reads agree.
    return static_cast<uint8_t>(bios_sense_key_group(group) | bios_sense_key_group(group));
}

// Opposite directions are not resolved here: g7 = 0x18 sets both CTL_LEFT and CTL_RIGHT.
uint16_t read_controls() {
    uint16_t word = 0;
    uint8_t g0 = sense_key_group(0);
    if (g0 & 0x01) word |= CTL_ESC;
    uint8_t g3 = sense_key_group(3);
    if (g3 & 0x10) word |= CTL_RETURN;
    uint8_t g6 = sense_key_group(6);
    if (g6 & 0x10) word |= CTL_SPACE;
    uint8_t g14 = sense_key_group(14);
    if (g14 & 0x01) word |= CTL_SHIFT;
    uint8_t g7 = sense_key_group(7);
    if (g7 & 0x08) word |= CTL_LEFT;
    if (g7 & 0x10) word |= CTL_RIGHT;
    if (g7 & 0x04) word |= CTL_UP;
    if (g7 & 0x20) word |= CTL_DOWN;
    // Groups 8 and 9 feed the same four direction bits as group 7, so g8 = 0x40 gives CTL_LEFT
    // even when g7 is 0.
    uint8_t g8 = sense_key_group(8);
    if (g8 & 0x08) word |= CTL_UP;
    if (g8 & 0x40) word |= CTL_LEFT;
    uint8_t g9 = sense_key_group(9);
    if (g9 & 0x01) word |= CTL_RIGHT;
    if (g9 & 0x08) word |= CTL_DOWN;
    uint8_t g5 = sense_key_group(5);
    if (g5 & 0x04) word |= CTL_ACCEL;
    if (g5 & 0x02) word |= CTL_BRAKE;
    return word;
}

uint8_t get_key() { return dos_read_char(); }

bool key_waiting() { return dos_input_waiting(); }

// Testing before each read keeps get_key from being called with no input pending.
void flush_keys() {
    while (key_waiting()) get_key();
}

}  // namespace kvr
