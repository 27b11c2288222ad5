// Bringing the stand-in machine up and down: the host options, the script,
// the logs and the backend they ask for (headless or a window).
#pragma once

namespace kvr::host {

// Reads the host options, loads the script, opens the beep log, clears
// away stale temporary files in the current directory and starts the
// chosen backend. On failure prints the reason on standard error and ends
// the process with exit status 2.
void start_machine(int argc, char** argv);
// Removes the backend and closes the logs. False when a log could not be
// written (its message is then on standard error).
bool stop_machine();

}  // namespace kvr::host
