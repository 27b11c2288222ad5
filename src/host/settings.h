// What the window backend reads of the run's settings, handed over by the
// setup before the backend is made, and the one change it keeps at exit
// (the window's size), which goes back through the saver the setup gave.
#pragma once

#include <string>
#include <vector>

#include "host/key_bindings.h"
#include "host/machine_setup.h"

namespace kvr::host {

struct Settings {
    int window_width = 0, window_height = 0;  // 0, 0: from the scale
    Aspect aspect = Aspect::Square;
    int volume = 100;  // 0..100
    Bindings bindings = Bindings::defaults();
};

// The values of this run (the machine's).
Settings& settings();

// Whether there is a settings file that changes may go to, and how they go.
struct SettingEdit {
    std::string table, key, value;
};
using SettingsSaver = bool (*)(const std::vector<SettingEdit>& edits);
void set_settings_saver(const std::string& path, bool broken, SettingsSaver saver);
const std::string& settings_path();
bool settings_file_broken();
// Hands the edits to the saver; false when there is none or it failed.
bool save_settings(const std::vector<SettingEdit>& edits);

}  // namespace kvr::host
