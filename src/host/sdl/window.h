// The window backend: SDL2 window, keyboard, mouse, gamepad, 100 Hz Ticks
// and beeper sound.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/backend.h"
#include "host/host_options.h"
#include "host/script.h"

namespace kvr::host {

// Opens the window (640 x 400 at options.scale, reduced until it fits the
// desktop; resizable; options.fullscreen starts in desktop fullscreen).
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
// Returns null and fills error and exit_status when no window can be
// opened: 1 when there is no display (SDL's offscreen and dummy drivers,
// which show nothing, are refused unless SDL_VIDEODRIVER asks for them), 2
// otherwise. Sound and controllers are optional: without them the game runs
// silently.
std::unique_ptr<Backend> make_window_backend(const HostOptions& options, Script script, std::string& error,
                                             int& exit_status);

// True when some key of the window's keyboard has this name in the
// bindings (any case): a single printable character, or the name SDL gives
// a key position ("Left", "Keypad 4"). Needs no window.
bool known_host_key_name(std::string_view name);

}  // namespace kvr::host
