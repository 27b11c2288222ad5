// The window backend: SDL2 window, keyboard, mouse, gamepad, 100 Hz Ticks
// and beeper sound.
#pragma once

#include <memory>
#include <string>

#include "host/backend.h"
#include "host/host_options.h"
#include "host/script.h"

namespace kvr::host {

// Opens the window. The script, when given, drives input as in headless
// runs but in real time. Returns null and fills error when no window can
// be opened.
std::unique_ptr<Backend> make_window_backend(const HostOptions& options, Script script,
                                             std::string& error);

}  // namespace kvr::host
