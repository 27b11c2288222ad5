/*
 * Turns one typed key into one menu step, sampling the held controls only after it arrives.
 */
#include "screens/menu.h"

#include "game/race_state.h"
#include "screens/control_input.h"

namespace kvr {

uint16_t read_menu_controls() {
    get_key();
    control_word = read_controls();
    return control_word;
}

int step_choice(int choice, int count, uint16_t controls) {
    // Up and down together cancel out.
    if (controls & CTL_UP) choice = choice == 0 ? count - 1 : choice - 1;
    if (controls & CTL_DOWN) choice = choice == count - 1 ? 0 : choice + 1;
    return choice;
}

}  // namespace kvr
