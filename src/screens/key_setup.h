// kvr --setup: asks for the key (or the controller input) of every game key
// in turn; the caller keeps the answers.
#pragma once

#include <string>
#include <vector>

#include "host/key_bindings.h"

namespace kvr {

// One answer: the game key, and the host key (or, with pad, the controller
// input) that now alone holds it, or with add, holds it besides the others.
struct BindingChoice {
    int game_key;
    bool pad;
    std::string name;
    bool add = false;
};

// The list of host keys (or controller inputs) that the answer leaves.
std::vector<std::string> chosen_names(const host::Bindings& bindings, const BindingChoice& choice);

// Asks for the key (or controller input) of one game key, showing its
// current bindings under `heading`, then whether it replaces the list
// (RETURN) or is added to it (SPACE). False when ESC kept it as it is.
// Input capture must be on (host::set_input_capture).
bool ask_one_binding(int game_key, const host::Bindings& bindings, const std::string& heading,
                     BindingChoice& out);

// Opens the setup and asks for every game key in turn, showing its current
// bindings; each answer replaces the list or is added to it, and ESC
// keeps a game key as it is.
// Returns the answers in order (or unwinds when the program is asked to
// quit on the way). The setup stays on the screen for show_key_setup_end.
std::vector<BindingChoice> ask_key_bindings(const host::Bindings& bindings);
// Says whether the answers were kept, waits for any key and closes the
// setup.
void show_key_setup_end(bool saved);

}  // namespace kvr
