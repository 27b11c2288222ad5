// kvr --setup: asks for the key (or the controller input) of every game key
// in turn, then keeps the answers in the settings file.
#pragma once

namespace kvr {

// Returns when every binding has been asked for and the file written (or
// the program is asked to quit on the way, which unwinds through it).
void run_key_setup();

}  // namespace kvr
