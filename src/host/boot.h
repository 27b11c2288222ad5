// Bringing the stand-in machine up and down: the host options, the settings
// file, the script, the logs and the backend they ask for (headless or a
// window).
#pragma once

#include "host/settings.h"

namespace kvr::host {

// The language of the usage text, known before anything else is read: the
// last --lang= word, else the settings file's, else Japanese. Quiet: the
// file's faults are reported by read_host_setup.
Language usage_language(int argc, char** argv);

// Reads the host options and the settings file (the options win). A bad
// host option is reported on standard error and ends the process with exit
// status 2; faults of the settings file are reported with their line, and a
// file that is no TOML at all is not used.
void read_host_setup(int argc, char** argv);

// Loads the script, opens the beep log, clears away stale temporary files
// in the current directory and starts the chosen backend. On failure
// prints the reason on standard error and ends the process with exit status
// 2 (1 when there is no display for a window).
void start_machine();
// Removes the backend and closes the logs. False when a log could not be
// written (its message is then on standard error).
bool stop_machine();

}  // namespace kvr::host
