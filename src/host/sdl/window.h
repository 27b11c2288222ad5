// The window backend: SDL2 window, keyboard, mouse, gamepad, 100 Hz Ticks
// and beeper sound.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/backend.h"
#include "host/machine_setup.h"
#include "host/scaling.h"
#include "host/script.h"

namespace kvr::host {

// What the window is opened with: the run's choices as the setup found
// them (the command line over the settings file).
struct WindowConfig {
    int scale = 2;                            // 1..16
    bool fullscreen = false;                  // start in desktop fullscreen
    int window_width = 0, window_height = 0;  // kept from the last run; 0, 0: from the scale
    Aspect aspect = Aspect::Square;
    Scaling scaling = Scaling::Integer;  // how the picture fills the window
    int volume = 100;                    // of the beeper, 0..100
    bool has_script = false;             // the script given drives input and ends the run
    // The window's icon: icon_side x icon_side RGBA bytes (null: SDL's).
    const unsigned char* icon_rgba = nullptr;
    int icon_side = 0;
    // Lines shown over the picture for a few seconds from the start (what
    // was wrong with the settings file).
    std::vector<std::string> notices;
};

// Opens the window (640 x 400 at config.scale, reduced until it fits the
// desktop, or the size kept from the last run; resizable; config.fullscreen
// starts in desktop fullscreen).
// The picture is scaled by whole multiples with black borders; F11 and
// Alt+Enter toggle fullscreen, F12 saves kvr-NNNN.png in the current
// directory. Closing the window asks the program to quit.
//
// The script, when given, drives input as in headless runs but in real
// time (a `wait 100` lasts one second), alongside the keyboard, mouse and
// controllers. Its end quits the program, as in headless runs, so that a
// scripted window run ends by itself; without a script the window runs
// until it is closed or the game exits.
//
// Fails, saying why, when no window can be opened; the error number is
// ENXIO when there is no display (SDL's offscreen and dummy drivers, which
// show nothing, are refused unless SDL_VIDEODRIVER asks for them). Sound and
// controllers are optional: without them the game runs silently. What the
// player changed comes back as window_changes().
Result<std::unique_ptr<Backend>> make_window_backend(const WindowConfig& config, Script script);

// True when some key of the window's keyboard has this name in the
// bindings (any case): a single printable character, or the name SDL gives
// a key position ("Left", "Keypad 4"). Needs no window.
bool known_host_key_name(std::string_view name);

}  // namespace kvr::host
