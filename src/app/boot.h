// Bringing the stand-in machine up and down: the host options, the settings
// file, the script, the logs and the backend they ask for (headless or a
// window).
#pragma once

#include "base/result.h"
#include "config/host_options.h"
#include "config/settings.h"
#include "config/settings_file.h"

namespace kvr {

// What the command line and the settings file ask of this run.
struct HostSetup {
    config::HostOptions options;
    config::Settings settings;  // the file's, then the command line's
    config::SettingsFile file;
    std::vector<std::string> notices;  // the file's faults, for the window
};

// The language of the usage text, known before anything else is read: the
// last --lang= word, else the settings file's, else Japanese. Quiet: the
// file's faults are reported by read_host_setup.
host::Language usage_language(int argc, char** argv);

// Reads the settings file that the options name (or the usual one) and puts
// the options over it. Faults of the file are reported with their line on
// standard error; a file that is no TOML at all is not used.
HostSetup read_host_setup(const config::HostOptions& options);

// The window's icon, side x side RGBA bytes, kept for the windows that
// start_machine opens (none: SDL's default).
void set_window_icon(const unsigned char* rgba, int side);

// Hands the machine its setup, loads the script, opens the beep log, clears
// away stale temporary files in the current directory and starts the chosen
// backend. Fails, saying why, when one of them cannot be done; the error
// number is ENXIO when there is no display for a window.
Result<void> start_machine(const HostSetup& setup);
// Removes the backend, keeps what the player changed of the window in the
// settings file, and closes the logs. Fails when a log could not be written
// (its message is then on standard error).
Result<void> stop_machine(const HostSetup& setup);

// Sets values in this run's settings file; a failure is reported on
// standard error. False when they could not be kept.
bool save_settings(const config::SettingsFile& file, const std::vector<config::SettingEdit>& edits);

}  // namespace kvr
