// A course's map as the game draws it on the course selection screen: the
// course panel with the outline at the selection's scale, taken from the
// page as a PNG. Drawn by the game's own routines on the (headless)
// machine's page, under the game tables' lock.
#pragma once

#include <cstdint>
#include <vector>

namespace kvr::league::web {

constexpr int MAP_PICTURE_SIZE = 102;  // pixels on each side

// Empty when the bytes are not a course file the game loads.
std::vector<uint8_t> course_map_png(const std::vector<uint8_t>& course_bytes);

// Width x height RGB triples as an 8-bit RGB PNG in memory.
std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, int width, int height);

}  // namespace kvr::league::web
