// The three machines a bike can be: "Model A", "Model B", "Model C". A
// model number indexes the per-machine tables of the dynamics and the
// model data; a number from outside (a record file, a corrupted state) is
// checked with is_model before it is used as an index.
#pragma once

#include <cstdint>

namespace kvr {

constexpr int MODEL_COUNT = 3;

// Wide, so that a number read from a file or a database is checked whole.
constexpr bool is_model(int64_t m) { return m >= 0 && m < MODEL_COUNT; }

}  // namespace kvr
