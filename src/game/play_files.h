// Whole files of the play directory (the current directory), found and
// replaced as the game's loaders and savers do: names matched without
// regard to case, a file replaced only once its new bytes are complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace kvr {

// The bytes of the file `name` (a host name, UTF-8), at most max_bytes + 1
// of them, so that a caller sees a file that is longer than it accepts.
// A failure when there is no such file or it cannot be read.
Result<std::vector<uint8_t>> read_play_file(const std::string& name, std::size_t max_bytes);

// Replaces the file `name` with the bytes; on failure the old file stays
// as it was.
Result<void> write_play_file(const std::string& name, const void* data, std::size_t size);

}  // namespace kvr
