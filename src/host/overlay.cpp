/*
 * Draws words in the 8 x 16 font onto a picture and keeps the window's words on a layer of their
 * own. WordsOverlay::set redraws that layer from scratch and records the band of rows that hold
 * anything. draw_line then lays one row of it over a composed line, skipping pixels that are
 * CLEAR. The text functions hold no state and write straight into the picture they are given, cut
 * off at its edges.
 */
#include "host/overlay.h"

#include <algorithm>
#include <vector>

#include "host/compose.h"
#include "host/font_rom.h"
#include "host/help.h"

namespace kvr::host {

namespace {
void draw_overlay_line(uint32_t* picture, std::string_view text, int scale, OverlayPlace place, int raise,
                       uint32_t ink);
}

// The lines are views into the caller's text, so nothing is copied. Empty text still counts as one
// line and draws a small empty plate.
void draw_overlay_text(uint32_t* picture, std::string_view text, int scale, OverlayPlace place,
                       uint32_t ink) {
    // Lines ("\n" between them) stack: at the bottom the last one is where
    // a single line would be, at the top the first one.
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        // Glyphs are 16 high and the plate adds 4 on each side, so plates 20 apart overlap by 4.
        // Drawn downwards, each plate begins just below the glyphs of the line above and covers
        // only its margin.
        const int step = 20 * scale;
        // A positive raise moves a line up. Three lines at scale 1 get 40, 20, 0 at the bottom and
        // 0, -20, -40 at the top.
        const int raise = place == OverlayPlace::TopLeft || place == OverlayPlace::TopRight ? -i * step
                          : place == OverlayPlace::Centre                                   ? 0
                                                          : (n - 1 - i) * step;
        draw_overlay_line(picture, lines[static_cast<size_t>(i)], scale, place, raise, ink);
    }
}

namespace {
void draw_overlay_line(uint32_t* picture, std::string_view text, int scale, OverlayPlace place, int raise,
                       uint32_t ink) {
    constexpr uint32_t PLATE = 0x000000;
    const uint32_t INK = ink;
    const int margin = 4 * scale;
    const int width = static_cast<int>(text.size()) * 8 * scale, height = 16 * scale;
    // At scale 1 the glyphs start at row 376 of 400 and the plate covers rows 372 to 395, which
    // leaves 4 rows free below it.
    int x0 = margin, y0 = SCREEN_HEIGHT - height - 2 * margin;
    if (place == OverlayPlace::TopLeft || place == OverlayPlace::TopRight) y0 = 2 * margin;
    if (place == OverlayPlace::TopRight) x0 = SCREEN_WIDTH - width - margin;
    if (place == OverlayPlace::Centre) {
        x0 = (SCREEN_WIDTH - width) / 2;
        y0 = (SCREEN_HEIGHT - height) / 2;
    }
    y0 -= raise;
    auto fill = [&](int x, int y, int w, int h, uint32_t colour) {
        for (int yy = std::max(0, y); yy < std::min(SCREEN_HEIGHT, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(SCREEN_WIDTH, x + w); ++xx)
                picture[yy * SCREEN_WIDTH + xx] = colour;
    };
    fill(x0 - margin, y0 - margin, width + 2 * margin, height + 2 * margin, PLATE);
    for (size_t i = 0; i < text.size(); ++i) {
        // A glyph has one byte per row with the leftmost pixel in the top bit. The cast keeps
        // characters above 127 from turning into negative indices.
        const uint8_t* glyph = ank8x16_glyph(static_cast<uint8_t>(text[i]));
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph[row] & (0x80 >> col))
                    fill(x0 + (static_cast<int>(i) * 8 + col) * scale, y0 + row * scale, scale, scale, INK);
    }
}

}  // namespace

namespace {
// No composed pixel has bits above the 24 of its colour.
constexpr uint32_t CLEAR = 0xFF000000;
}  // namespace

WordsOverlay::WordsOverlay() : layer_(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, CLEAR) {}

void WordsOverlay::set(bool pause, std::string_view message, std::string_view notice, uint32_t notice_ink,
                       const std::vector<std::string>& help) {
    pause_ = pause;
    help_ = help;
    message_ = message;
    notice_ = notice;
    std::fill(layer_.begin(), layer_.end(), CLEAR);
    // Help is drawn first, so that the words that follow lie on top of its box.
    if (!help_.empty()) draw_help(layer_.data(), help_);
    if (pause_) {
        if (help_.empty())
            draw_overlay_text(layer_.data(), "PAUSE", 3, OverlayPlace::Centre);
        else
            draw_overlay_text(layer_.data(), "PAUSE", 1, OverlayPlace::TopRight);
    }
    if (!message_.empty()) draw_overlay_text(layer_.data(), message_, 1, OverlayPlace::BottomLeft);
    if (!notice_.empty()) draw_overlay_text(layer_.data(), notice_, 1, OverlayPlace::TopLeft, notice_ink);
    // The band runs from the first row with a drawn pixel to one past the last, clear rows between
    // them included. An end of 0 means no such row has been found yet. A one-line notice and a
    // one-line message together give 4 to 396.
    band_ = RowBand{};
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint32_t* row = layer_.data() + y * SCREEN_WIDTH;
        if (std::all_of(row, row + SCREEN_WIDTH, [](uint32_t p) { return p == CLEAR; })) continue;
        if (band_.end == 0) band_.first = y;
        band_.end = y + 1;
    }
}

// The line must hold SCREEN_WIDTH pixels. The black plate is 0x000000, which differs from CLEAR,
// so it does cover the picture.
void WordsOverlay::draw_line(int y, uint32_t* line) const {
    if (y < band_.first || y >= band_.end) return;
    const uint32_t* row = layer_.data() + y * SCREEN_WIDTH;
    for (int x = 0; x < SCREEN_WIDTH; ++x)
        if (row[x] != CLEAR) line[x] = row[x];
}

}  // namespace kvr::host
