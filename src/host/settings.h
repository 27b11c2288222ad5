// The settings file, $XDG_CONFIG_HOME/kvr/kvr.conf (TOML): the player's
// choices that outlast a run. Every default is the original's behaviour, and
// the game runs the same without the file. Command-line host options win
// over the file for one run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/key_bindings.h"

namespace kvr::host {

enum class Aspect { Square, FourThree };
enum class Language { Japanese, English };

struct Settings {
    int scale = 2;
    bool fullscreen = false;
    int window_width = 0, window_height = 0;  // 0, 0: from scale
    Aspect aspect = Aspect::Square;
    int volume = 100;  // 0..100
    Language language = Language::Japanese;
    bool reduce_flashing = false;
    Bindings bindings = Bindings::defaults();
};

// The settings in force for this run (the file's, then the command line's).
Settings& settings();

// One top-level setting: its name and its one-line comment, as the file and
// --help show them. The bindings are described by game_key_info().
struct SettingInfo {
    const char* key;
    const char* comment;
};
const std::vector<SettingInfo>& setting_infos();

// $XDG_CONFIG_HOME/kvr/kvr.conf, or ~/.config/kvr/kvr.conf without it;
// empty when neither that nor HOME is set.
std::string default_settings_path();

struct SettingsProblem {
    int line = 0;
    std::string what;
};

// Reads a settings text into out, which holds the defaults (or the values
// so far). False when the text is no TOML at all: then out is untouched and
// problems holds the one fault with its line. A value of the wrong kind or
// out of range, and an unknown name, are problems too; such a setting keeps
// its default and the rest is used. known_key, when given, tells the host key
// names that some key has: a binding naming another is a problem too.
using KeyNameCheck = bool (*)(std::string_view name);
bool parse_settings(std::string_view text, Settings& out, std::vector<SettingsProblem>& problems,
                    KeyNameCheck known_key = nullptr);

// The file as the first start writes it: every setting at its default, each
// with its comment.
std::string default_settings_text();

// Sets one value (written as TOML, e.g. "3", "[\"X\"]") in a settings text,
// keeping every other line and comment. table is "" for the top level, or
// "keys" or "pad". False when the text is no TOML.
bool set_setting_text(std::string& text, std::string_view table, std::string_view key,
                      std::string_view value);
// A TOML array of strings.
std::string toml_string_array(const std::vector<std::string>& items);

// The settings file of this run (--config or the usual place; empty when
// there is none to be had), and whether it could not be parsed: such a
// file is neither used nor ever written.
void set_settings_file(const std::string& path, bool broken);
const std::string& settings_path();
bool settings_file_broken();
// Sets values in the settings file, keeping every other line and comment;
// the file is created with the defaults first when it is missing. False
// (and a message on standard error) when it cannot be done.
struct SettingEdit {
    std::string table, key, value;
};
bool save_settings(const std::vector<SettingEdit>& edits);

// Reads the whole file; false when it cannot be read (missing included).
bool read_text_file(const std::string& path, std::string& text);
// Writes the file through a temporary file in the same directory renamed
// over it, creating the directory first. False and error on failure.
bool write_settings_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace kvr::host
