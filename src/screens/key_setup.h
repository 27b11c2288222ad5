// kvr --setup: asks for the key (or the controller input) of every game key
// in turn; the caller keeps the answers.
#pragma once

#include <string>
#include <vector>

#include "host/key_bindings.h"

namespace kvr {

// One answer: the game key, and the host key (or, with pad, the controller
// input) that now alone holds it.
struct BindingChoice {
    int game_key;
    bool pad;
    std::string name;
};

// Opens the setup and asks for every game key in turn, showing its current
// bindings; ESC keeps a game key as it is.
// Returns the answers in order (or unwinds when the program is asked to
// quit on the way). The setup stays on the screen for show_key_setup_end.
std::vector<BindingChoice> ask_key_bindings(const host::Bindings& bindings);
// Says whether the answers were kept, waits for any key and closes the
// setup.
void show_key_setup_end(bool saved);

}  // namespace kvr
