// The settings file's model, $XDG_CONFIG_HOME/kvr/kvr.conf (TOML): the
// player's choices that outlast a run. Every default is the original's
// behaviour, and the game runs the same without the file. Command-line host
// options win over the file for one run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/extras.h"
#include "host/key_bindings.h"
#include "host/machine_setup.h"
#include "host/scaling.h"

namespace kvr::config {

using host::Aspect;
using host::Bindings;
using host::Language;
using host::Scaling;

// The values; each top-level one is described by its entry in the table of
// settings.cpp, which also gives its default.
struct Settings {
    int scale{};
    bool fullscreen{};
    int window_width{}, window_height{};  // 0, 0: from scale
    Aspect aspect{};
    Scaling scaling{};
    int volume{};  // 0..100
    Language language{};
    bool reduce_flashing{};
    bool hints{};
    bool remember_choice{};
    int last_machine{};        // 0..2, kept while remember_choice is on
    std::string last_course;   // its file's name without ".kvr"; empty: none
    bool keep_runs{};          // keep every finished run (a window only)
    SplitsReference splits{};  // the gap shown as the player rides
    std::string league;        // the league's address; empty: no network
    bool league_submit{};      // submit kept runs to the league
    bool smooth{};
    int smooth_rate{};
    bool render_native{};  // render = "native"
    Bindings bindings = Bindings::defaults();

    // Every setting at its default.
    Settings();
};

// One top-level setting: its name and its one-line comment, as the file and
// --help show them. The bindings are described by host::game_key_info().
struct SettingInfo {
    const char* key;
    const char* comment;
};
std::vector<SettingInfo> setting_infos();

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

// A top-level setting's value in s as the file writes it ("3", "\"en\"");
// empty for a name that is none.
std::string setting_value_text(const Settings& s, std::string_view name);

// The file as the first start writes it: every setting at its default, each
// with its comment.
std::string default_settings_text();

}  // namespace kvr::config
