// Words that the window shows over the composed picture, never in the
// pages: "PAUSE" while the machine is paused, the name of a screenshot just
// saved. Drawn in the character generator's ANK font on a dark plate.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvr::host {

enum class OverlayPlace { Centre, BottomLeft };

// Draws text into a 640 x 400 picture of 0x00RRGGBB pixels, each font pixel
// as a scale x scale block, white on a black plate with a margin.
void draw_overlay_text(uint32_t* picture, std::string_view text, int scale, OverlayPlace place);

}  // namespace kvr::host
