// The screenshot key's files.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::host {

// Writes 640 x 400 pixels (0x00RRGGBB) as a PNG named kvr-NNNN.png in dir
// (empty: the current directory) under the first free number. The name is
// created exclusively, so an existing file is never overwritten. Returns
// the file's name, or an empty string on failure.
std::string save_numbered_shot(const std::string& dir, const uint32_t* pixels);

}  // namespace kvr::host
