#include "host/compose.h"

#include "host/font_rom.h"
#include "host/machine.h"

namespace kvr::host {

namespace {

// Eight pixel bits of one row of a text cell's glyph (leftmost in bit 7).
uint8_t cell_glyph_row(uint16_t code, int row) {
    uint8_t low = code & 0xFF;
    uint8_t high = code >> 8;
    if (high == 0) return ank8x16_glyph(low)[row];
    // Full-width character: the first cell shows the left half, the second
    // (high byte ORed with 0x80) the right half.
    uint8_t glyph[32];
    bool right = (high & 0x80) != 0;
    kanji_glyph(static_cast<uint8_t>(low + 0x20), static_cast<uint8_t>(high & 0x7F), glyph);
    return glyph[row * 2 + (right ? 1 : 0)];
}

uint32_t text_colour(uint8_t attr) {
    uint32_t r = (attr & 0x40) ? 0xFF : 0;
    uint32_t g = (attr & 0x80) ? 0xFF : 0;
    uint32_t b = (attr & 0x20) ? 0xFF : 0;
    return (r << 16) | (g << 8) | b;
}

}  // namespace

void compose_screen(uint32_t* out) {
    const VideoState& v = video();
    uint32_t lut[16];
    for (int i = 0; i < 16; ++i) {
        uint32_t r = v.palette[i][0] & 15, g = v.palette[i][1] & 15, b = v.palette[i][2] & 15;
        lut[i] = ((r * 17) << 16) | ((g * 17) << 8) | (b * 17);
    }
    const Page& page = v.pages[v.display_page & 1];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* src = v.graphics_shown ? page.row(v.lines200 ? y / 2 : y) : nullptr;
        uint32_t* dst = out + y * SCREEN_WIDTH;
        if (src) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) dst[x] = lut[src[x] & 15];
        } else {
            for (int x = 0; x < SCREEN_WIDTH; ++x) dst[x] = 0;
        }
    }
    for (int cell = 0; cell < TEXT_CELLS; ++cell) {
        uint8_t attr = v.text_attr[cell];
        if (!(attr & 0x01)) continue;  // not shown
        bool reverse = (attr & 0x04) != 0;
        uint32_t colour = text_colour(attr);
        int cx = (cell % TEXT_COLUMNS) * 8;
        int cy = (cell / TEXT_COLUMNS) * 16;
        for (int row = 0; row < 16; ++row) {
            uint8_t bits = cell_glyph_row(v.text_code[cell], row);
            if (attr & 0x08 && row == 15) bits = 0xFF;  // underline
            if (attr & 0x10) bits |= 0x80;              // vertical line at the cell's left
            uint32_t* dst = out + (cy + row) * SCREEN_WIDTH + cx;
            for (int i = 0; i < 8; ++i) {
                bool set = (bits >> (7 - i)) & 1;
                if (set != reverse) dst[i] = colour;
            }
        }
    }
}

void compose_screen_rgb(uint8_t* out) {
    static uint32_t buffer[SCREEN_WIDTH * SCREEN_HEIGHT];
    compose_screen(buffer);
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
        out[i * 3 + 0] = static_cast<uint8_t>(buffer[i] >> 16);
        out[i * 3 + 1] = static_cast<uint8_t>(buffer[i] >> 8);
        out[i * 3 + 2] = static_cast<uint8_t>(buffer[i]);
    }
}

}  // namespace kvr::host
