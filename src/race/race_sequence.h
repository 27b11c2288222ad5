// The whole Race choice of the title menu.
#pragma once

#include <cstdint>

namespace kvr {

// Returns 0xFF when the selection was backed out of, else 0.
uint8_t race_sequence();

}  // namespace kvr
