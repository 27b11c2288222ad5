// The yes/no question after a won race: store this run as the ghost of the
// player's machine?
#pragma once

namespace kvr {

// "Record this run?" after the results; yes stores the recording as the
// ghost run of the player's machine and rewrites the record file.
void save_prompt();

}  // namespace kvr
