// The values a run hands the machine when it starts: the choices of the
// settings file and the command line that the machine and the program
// below the composing layer obey. Nothing below reads the settings file.
#pragma once

#include <string>

#include "host/key_bindings.h"

namespace kvr::host {

enum class Aspect { Square, FourThree };
enum class Language { Japanese, English };

struct MachineSetup {
    Language language = Language::Japanese;  // of prompts and usage text
    bool reduce_flashing = false;            // the results row blinks slowly
    // Smooth motion: the window shows pictures between the race's frames at
    // the display's rate, or at smooth_rate (per second) without vsync.
    bool smooth = false;
    int smooth_rate = 60;
    // Native resolution: the race picture drawn at the window's own size.
    bool render_native = false;
    std::string trace_path;  // the race trace; empty: none
    // The machine's input mapping: which host keys and controller inputs
    // hold which PC-9801 keys.
    Bindings bindings = Bindings::defaults();
};

}  // namespace kvr::host
