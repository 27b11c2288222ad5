/*
 * Keeps the settings, their file's path and state, and the saver in the machine's state, so each
 * call works on whatever machine() returns then.
 */
#include "host/settings.h"

#include "host/machine_state.h"

namespace kvr::host {

Settings& settings() { return machine().window_settings; }

void set_settings_saver(const std::string& path, bool broken, SettingsSaver saver) {
    Machine& m = machine();
    m.settings_path = path;
    m.settings_broken = broken;
    m.settings_saver = saver;
}

const std::string& settings_path() { return machine().settings_path; }
bool settings_file_broken() { return machine().settings_broken; }

// With no saver set the && stops at false and nothing is called.
bool save_settings(const std::vector<SettingEdit>& edits) {
    SettingsSaver saver = machine().settings_saver;
    return saver && saver(edits);
}

}  // namespace kvr::host
