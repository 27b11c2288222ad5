// Words that the window shows over the composed picture, never in the
// pages: "PAUSE" while the machine is paused, the name of a screenshot just
// saved. Drawn in the character generator's ANK font on a dark plate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/scaling.h"

namespace kvr::host {

enum class OverlayPlace { Centre, BottomLeft, TopLeft, TopRight };

// Draws text into a 640 x 400 picture of 0x00RRGGBB pixels, each font pixel
// as a scale x scale block, white on a black plate with a margin.
void draw_overlay_text(uint32_t* picture, std::string_view text, int scale, OverlayPlace place,
                       uint32_t ink = 0xFFFFFF);

// The window's words as an overlay of the presenter: "PAUSE" in the middle
// while paused (small at the top right while the help box is open, which
// it would cover), a message (a screenshot's name) at the bottom left.
class WordsOverlay final : public Overlay {
public:
    WordsOverlay();
    // What is shown from now on.
    // `notice`: the game's line at the top left (host::notice).
    void set(bool pause, std::string_view message, std::string_view notice = {},
             uint32_t notice_ink = 0xFFFFFF, const std::vector<std::string>& help = {});
    bool empty() const { return help_.empty() && !pause_ && message_.empty() && notice_.empty(); }
    RowBand lines() const override { return band_; }
    void draw_line(int y, uint32_t* line) const override;

private:
    bool pause_ = false;
    std::string message_;
    std::vector<std::string> help_;
    std::string notice_;
    // The words on a picture of their own; CLEAR where nothing is drawn.
    std::vector<uint32_t> layer_;
    RowBand band_;
};

}  // namespace kvr::host
