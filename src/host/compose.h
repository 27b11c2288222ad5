// The visible screen composed from the machine state: the DisplayPage
// through the palette, 200-line rows doubled, the text layer on top.
#pragma once

#include <cstdint>

namespace kvr::host {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 400;

// Writes 640 x 400 pixels as 0x00RRGGBB words.
void compose_screen(uint32_t* out);
// Writes 640 x 400 pixels as RGB byte triples.
void compose_screen_rgb(uint8_t* out);

}  // namespace kvr::host
