/*
 * Shared menu helpers: one call samples the typed key and the controls, and a registered function
 * opens the settings screen.
 */
#include "screens/menu.h"

#include "game/race_state.h"
#include "screens/control_input.h"

namespace kvr {

namespace {
uint8_t g_last_key = 0;
void (*g_settings_screen)() = nullptr;
}  // namespace

uint8_t last_menu_key() { return g_last_key; }

uint16_t read_menu_controls() {
    g_last_key = get_key();
    control_word = read_controls();
    return control_word;
}

// Wraps at both ends: with count 3, up from 0 gives 2. Up and down together cancel out.
int step_choice(int choice, int count, uint16_t controls) {
    if (controls & CTL_UP) choice = choice == 0 ? count - 1 : choice - 1;
    if (controls & CTL_DOWN) choice = choice == count - 1 ? 0 : choice + 1;
    return choice;
}

void set_settings_screen(void (*open)()) { g_settings_screen = open; }

bool open_settings_screen() {
    if (!g_settings_screen) return false;
    g_settings_screen();
    return true;
}

}  // namespace kvr
