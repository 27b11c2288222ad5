#include "host/compose.h"

#include <bit>
#include <cstring>

#include "host/font_rom.h"
#include "host/machine.h"

namespace kvr::host {

namespace {

uint32_t text_colour(uint8_t attr) {
    uint32_t r = (attr & 0x40) ? 0xFF : 0;
    uint32_t g = (attr & 0x80) ? 0xFF : 0;
    uint32_t b = (attr & 0x20) ? 0xFF : 0;
    return (r << 16) | (g << 8) | b;
}

// The 16 rows of a text cell's glyph, eight pixel bits each (leftmost in
// bit 7), read once per cell.
void cell_glyph(uint16_t code, uint8_t rows[16]) {
    uint8_t low = code & 0xFF;
    uint8_t high = code >> 8;
    if (high == 0) {
        std::memcpy(rows, ank8x16_glyph(low), 16);
        return;
    }
    // Full-width character: the first cell shows the left half, the second
    // (high byte ORed with 0x80) the right half.
    uint8_t glyph[32];
    bool right = (high & 0x80) != 0;
    kanji_glyph(static_cast<uint8_t>(low + 0x20), static_cast<uint8_t>(high & 0x7F), glyph);
    for (int row = 0; row < 16; ++row) rows[row] = glyph[row * 2 + (right ? 1 : 0)];
}

// One page row through the palette. On little-endian hosts two pixels go
// at a time through a table of pixel pairs.
void palette_row(const uint8_t* src, uint32_t* dst, const uint32_t lut[16], const uint64_t pairs[256]) {
    if constexpr (std::endian::native == std::endian::little) {
        for (int x = 0; x < SCREEN_WIDTH; x += 8) {
            uint64_t v;
            std::memcpy(&v, src + x, 8);
            v &= 0x0F0F0F0F0F0F0F0Full;
            // Byte 2k now holds pixel 2k in its low and pixel 2k + 1 in
            // its high nibble.
            const uint64_t p = v | (v >> 4);
            for (int k = 0; k < 4; ++k) {
                const uint64_t two = pairs[(p >> (16 * k)) & 0xFF];
                std::memcpy(dst + x + 2 * k, &two, 8);
            }
        }
    } else {
        for (int x = 0; x < SCREEN_WIDTH; ++x) dst[x] = lut[src[x] & 15];
    }
}

}  // namespace

void compose_screen(uint32_t* out) {
    const VideoState& v = video();
    uint32_t lut[16];
    for (int i = 0; i < 16; ++i) {
        uint32_t r = v.palette[i][0] & 15, g = v.palette[i][1] & 15, b = v.palette[i][2] & 15;
        lut[i] = ((r * 17) << 16) | ((g * 17) << 8) | (b * 17);
    }
    uint64_t pairs[256];
    for (int i = 0; i < 256; ++i) pairs[i] = lut[i & 15] | (uint64_t{lut[i >> 4]} << 32);
    const Page& page = v.pages[v.display_page & 1];
    // Row by row: the graphics, then the text cells over them while the
    // row is at hand. The cells of a text row are read at its first line;
    // a line that its cells cover completely (a closed curtain) needs no
    // graphics under them.
    struct TextCell {
        int column;
        uint32_t colour;
        uint8_t coloured[16];
    };
    TextCell cells[TEXT_COLUMNS];
    int shown = 0;
    bool covered[16] = {};
    uint32_t graphics[SCREEN_WIDTH];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const int text_row = y / 16, row = y % 16;
        if (row == 0) {
            // The shown cells of this text row, each with the pixels of
            // its 16 lines that take its colour: the glyph's, or in a
            // reverse cell all the others.
            shown = 0;
            for (int c = 0; c < TEXT_COLUMNS; ++c) {
                const int cell = text_row * TEXT_COLUMNS + c;
                const uint8_t attr = v.text_attr[cell];
                if (!(attr & 0x01)) continue;  // not shown
                TextCell& t = cells[shown++];
                t.column = c;
                t.colour = text_colour(attr);
                cell_glyph(v.text_code[cell], t.coloured);
                for (int r = 0; r < 16; ++r) {
                    uint8_t bits = t.coloured[r];
                    if (attr & 0x08 && r == 15) bits = 0xFF;  // underline
                    if (attr & 0x10) bits |= 0x80;            // vertical line at the cell's left
                    t.coloured[r] = (attr & 0x04) ? static_cast<uint8_t>(~bits) : bits;
                }
            }
            for (int r = 0; r < 16; ++r) {
                covered[r] = shown == TEXT_COLUMNS;
                for (int k = 0; k < shown && covered[r]; ++k) covered[r] = cells[k].coloured[r] == 0xFF;
            }
        }

        uint32_t* dst = out + y * SCREEN_WIDTH;
        if (!v.graphics_shown) {
            if (!covered[row]) std::memset(dst, 0, SCREEN_WIDTH * sizeof(uint32_t));
        } else if (v.lines200) {
            // Both lines of a doubled row show the same graphics.
            if (!(y & 1) && !(covered[row] && covered[row + 1]))
                palette_row(page.row(y / 2), graphics, lut, pairs);
            if (!covered[row]) std::memcpy(dst, graphics, SCREEN_WIDTH * sizeof(uint32_t));
        } else if (!covered[row]) {
            palette_row(page.row(y), dst, lut, pairs);
        }

        for (int k = 0; k < shown;) {
            const TextCell& t = cells[k];
            const uint8_t coloured = t.coloured[row];
            uint32_t* cell = dst + t.column * 8;
            if (coloured == 0xFF) {
                // Neighbouring cells wholly in the same colour are filled
                // as one run, two pixels at a time.
                int end = k + 1;
                while (end < shown && cells[end].column == cells[end - 1].column + 1 &&
                       cells[end].coloured[row] == 0xFF && cells[end].colour == t.colour)
                    ++end;
                const uint64_t two = t.colour | (uint64_t{t.colour} << 32);
                for (int i = 0; i < 8 * (end - k); i += 2) std::memcpy(cell + i, &two, 8);
                k = end;
                continue;
            }
            for (int i = 0; i < 8; ++i)
                if ((coloured >> (7 - i)) & 1) cell[i] = t.colour;
            ++k;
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
