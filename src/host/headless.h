// The headless backend: no window, no sound device, a virtual clock, input
// only from the script.
#pragma once

#include <memory>

#include "host/backend.h"
#include "host/script.h"

namespace kvr::host {

std::unique_ptr<Backend> make_headless_backend(Script script, uint64_t max_ticks);

}  // namespace kvr::host
