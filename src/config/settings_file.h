// The settings file on disk: where it is, reading it, and writing edits
// into it as the game writes its own files.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "config/settings.h"
#include "host/key_bindings.h"

namespace kvr::config {

// $XDG_CONFIG_HOME/kvr/kvr.conf, or ~/.config/kvr/kvr.conf without it;
// empty when neither that nor HOME is set.
std::string default_settings_path();

// The settings file of a run.
struct SettingsFile {
    std::string path;      // --config or the usual place; empty: none to be had
    bool broken = false;   // unreadable or no TOML: neither used nor ever written
    bool missing = false;  // not there (yet)
};

// The settings of a file over the defaults, and what was wrong with it:
// each fault a line for standard error ("kvr: FILE:LINE: what"). A file
// that cannot be read or parsed is not used and is marked broken; a
// missing one gives the defaults.
struct LoadedSettings {
    Settings settings;
    SettingsFile file;
    std::vector<std::string> faults;
    // The same for the window, as "~/.config/kvr/kvr.conf:3: what".
    std::vector<std::string> notices;
};
LoadedSettings load_settings(const std::string& path, KeyNameCheck known_key);

// One value to set: table "" (the top level), "keys" or "pad", the key,
// and the value as TOML.
struct SettingEdit {
    std::string table, key, value;
};

// The edit that binds a game key to these host keys (pad: controller
// inputs).
SettingEdit binding_edit(int game_key, bool pad, const std::vector<std::string>& names);

// Sets values in the file, keeping every other line and comment; the file
// is created with the defaults first when it is missing. Fails, saying
// why, when there is no file to be had, it cannot be parsed or written.
Result<void> save_settings(const SettingsFile& file, const std::vector<SettingEdit>& edits);

// Reads the whole file (a regular file only, of a settings file's size);
// fails when it cannot be read, a missing file included.
Result<std::string> read_text_file(const std::string& path);
// Writes the file through a temporary file in the same directory renamed
// over it, creating the directory first.
Result<void> write_settings_file(const std::string& path, const std::string& text);

}  // namespace kvr::config
