// The browser backend: no window, no files, no blocking. The page drives
// the game from its animation frames and hands it whatever bytes it
// fetched; time on the machine is virtual, as in the headless backend, so
// that every picture is the one the headless game shows at that Tick.
#pragma once

#include <cstdint>
#include <memory>

#include "host/backend.h"

namespace kvr::host {

std::unique_ptr<Backend> make_web_backend();

// The visible screen as the display shows it, composed from the machine
// state into 640 x 400 RGBA bytes (alpha 255), the form of a canvas's
// ImageData.
void compose_rgba(uint8_t* out);

}  // namespace kvr::host
