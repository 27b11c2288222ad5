// The settings screen: the settings file's choices and the key and pad
// bindings, changed in the game. What can take effect at once does; the
// changes are written into the settings file, keeping its other lines.
#pragma once

#include "config/settings.h"
#include "config/settings_file.h"

namespace kvr {

// Shows the screen over the closed curtain until ESC, with `current` (the
// run's settings, changed in place) and writes what changed into `file`.
// Leaves with the curtain closed.
void settings_screen(config::Settings& current, const config::SettingsFile& file);

}  // namespace kvr
