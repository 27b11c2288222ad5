// The command-line settings that the program and the race obey. Written once
// at start-up (the program's option parser fills them), read-only afterwards.
#pragma once

#include <cstdint>

namespace kvr {

struct ProgramOptionsData {
    int rivals_shown = 3;
    bool sound_off = false;
    bool invert_palette = false;
    bool auto_centre = false;
    bool show_timing = false;
    uint16_t pace_ticks = 5;
};
inline ProgramOptionsData ProgramOptions;

}  // namespace kvr
