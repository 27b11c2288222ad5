// How every menu reads the keyboard: it waits for a typed key, then samples
// the held keys, so that it steps once per key press (and once per
// auto-repeat), whatever the frame rate.
#pragma once

#include <cstdint>

namespace kvr {

// Waits for a typed key, then stores read_controls() in control_word and
// returns it.
uint16_t read_menu_controls();
// The character that the last read_menu_controls took.
uint8_t last_menu_key();

// The choice after CTL_UP (one up) and CTL_DOWN (one down) in a menu of
// `count` choices that wraps round at both ends.
int step_choice(int choice, int count, uint16_t controls);

// The settings screen, which the program provides: the title and the
// selection screen open it with the settings key. It leaves with the
// curtain closed.
void set_settings_screen(void (*open)());
// Opens it; false when there is none.
bool open_settings_screen();

}  // namespace kvr
