// Graphics text from the character generator: draw_text in its TextStyles,
// the magnified banner text, and glyph reading.
#include "platform/text.h"

#include <bit>
#include <cstring>

#include "base/byte_masks.h"
#include "base/sjis.h"
#include "host/font_rom.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace kvr {

uint8_t GlyphBuffer[32];

namespace {

bool is_digit(uint8_t c) { return c >= 0x30 && c <= 0x39; }
bool is_letter(uint8_t c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A); }

// The kanji-font code of an ANK character: row 0x29 for codes below 0xA0,
// row 0x2A (code - 0x80) from 0xA0 on.
uint16_t kanji_font_ank_code(uint8_t c) {
    return c >= 0xA0 ? static_cast<uint16_t>(0x2A00 | (c - 0x80)) : static_cast<uint16_t>(0x2900 | c);
}

// Writes the set bits of `bits` (bit 31 leftmost) as pixels of `colour`
// from column x of row y, as a GRCG read-modify-write in solid colour
// would; 0 bits leave the page alone. Pixels off the page are dropped.
void write_bits(uint8_t* page, int32_t x, int32_t y, uint32_t bits, int width, uint8_t colour) {
    if (y < 0 || y >= host::PAGE_HEIGHT || bits == 0) return;
    uint8_t* row = page + y * host::PAGE_WIDTH;
    if constexpr (std::endian::native == std::endian::little) {
        if (x >= 0 && x + width <= host::PAGE_WIDTH) {
            // All on the page: eight pixels at a time, blended through the
            // mask of their glyph byte.
            const uint64_t fill = 0x0101010101010101ull * colour;
            for (int b = 0; b < width; b += 8) {
                const uint64_t m = BYTE_MASKS.m[(bits >> (24 - b)) & 0xFF];
                if (m == 0) continue;
                uint64_t d;
                std::memcpy(&d, row + x + b, 8);
                d = (d & ~m) | (fill & m);
                std::memcpy(row + x + b, &d, 8);
            }
            return;
        }
    }
    for (int i = 0; i < width; ++i) {
        if (!((bits << i) & 0x80000000u)) continue;
        int32_t px = x + i;
        if (px >= 0 && px < host::PAGE_WIDTH) row[px] = colour;
    }
}

// A glyph ready to draw: up to 16 rows, each `width` (8 or 16) pixels wide
// with the leftmost pixel in the row's top bit.
struct Glyph {
    uint16_t rows[16];
    int count;
    int width;
};

uint16_t rotate_left_1(uint16_t row, int width) {
    uint16_t mask = static_cast<uint16_t>((1u << width) - 1);
    return static_cast<uint16_t>(((row << 1) | (row >> (width - 1))) & mask);
}

}  // namespace

void read_glyph(uint16_t code) {
    uint8_t high = static_cast<uint8_t>(code >> 8);
    uint8_t low = static_cast<uint8_t>(code);
    if (high == 0x00) {
        std::memcpy(GlyphBuffer, host::ank8x8_glyph(low), 8);
    } else if (high == 0x80) {
        std::memcpy(GlyphBuffer, host::ank8x16_glyph(low), 16);
    } else {
        host::kanji_glyph(high, low, GlyphBuffer);
    }
}

void draw_text(int16_t x, int16_t y, uint16_t style, const char* text) {
    const uint8_t colour = style & TEXT_COLOUR_BITS;
    const uint16_t ank_font = style & TEXT_FONT_BITS;
    const bool bold = (style & TEXT_BOLD) != 0;
    const bool half = (style & TEXT_HALF) != 0;
    const bool reverse = (style & TEXT_REVERSE) != 0;

    // The bit offset x mod 8 stays the same for the whole string; glyphs
    // advance by whole bytes.
    int32_t left = x;
    uint8_t* page = draw_page_pixels();
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    while (*s) {
        Glyph g{};
        uint8_t c = *s++;
        if (is_sjis_lead_byte(c)) {
            // A lead byte at the very end of the string has no character.
            if (*s == 0) break;
            read_glyph(sjis_to_jis(c, *s++));
            g.width = 16;
            if (half) {
                g.count = 8;
                for (int i = 0; i < 8; ++i) {
                    uint16_t a = static_cast<uint16_t>((GlyphBuffer[4 * i] << 8) | GlyphBuffer[4 * i + 1]);
                    uint16_t b =
                        static_cast<uint16_t>((GlyphBuffer[4 * i + 2] << 8) | GlyphBuffer[4 * i + 3]);
                    g.rows[i] = a | b;
                }
            } else {
                g.count = 16;
                for (int i = 0; i < 16; ++i)
                    g.rows[i] = static_cast<uint16_t>((GlyphBuffer[2 * i] << 8) | GlyphBuffer[2 * i + 1]);
            }
        } else if (half) {
            // Half height from the kanji font's half-width rows: letters and
            // digits keep every odd source row (a digit's seventh row is its
            // 15th source row, closing its bottom), other characters OR each
            // pair of rows; then every row is widened by one pixel.
            read_glyph(kanji_font_ank_code(c));
            const uint8_t cr = c >= 0xA0 ? static_cast<uint8_t>(c - 0x80) : c;  // code within the row
            g.width = 8;
            g.count = 8;
            for (int i = 0; i < 8; ++i) {
                uint8_t row;
                if (is_digit(cr) || is_letter(cr)) {
                    int source = (is_digit(cr) && i == 6) ? 14 : 2 * i + 1;
                    row = GlyphBuffer[2 * source];
                } else {
                    row = GlyphBuffer[4 * i] | GlyphBuffer[4 * i + 2];
                }
                g.rows[i] = row | rotate_left_1(row, 8);
            }
        } else if (ank_font == TEXT_FONT_KANJI_ANK) {
            read_glyph(kanji_font_ank_code(c));
            g.width = 8;
            g.count = 16;
            for (int i = 0; i < 16; ++i) g.rows[i] = GlyphBuffer[2 * i];
        } else if (ank_font == TEXT_FONT_ANK8X8) {
            read_glyph(c);
            g.width = 8;
            g.count = 8;
            for (int i = 0; i < 8; ++i) g.rows[i] = GlyphBuffer[i];
        } else {
            read_glyph(static_cast<uint16_t>(0x8000 | c));
            g.width = 8;
            g.count = 16;
            for (int i = 0; i < 16; ++i) g.rows[i] = GlyphBuffer[i];
        }

        const uint16_t mask = static_cast<uint16_t>((1u << g.width) - 1);
        for (int i = 0; i < g.count; ++i) {
            uint16_t row = g.rows[i];
            if (bold) row |= rotate_left_1(row, g.width);
            if (reverse) row = static_cast<uint16_t>(~row & mask);
            write_bits(page, left, int32_t{y} + i, static_cast<uint32_t>(row) << (32 - g.width), g.width,
                       colour);
        }
        left += g.width;
    }
}

void draw_big_text(int16_t x, int16_t y, uint8_t scale, uint8_t style, const char* text) {
    const uint8_t colour = style & BIG_TEXT_COLOUR_BITS;
    const bool kanji_font_ank = (style & BIG_TEXT_KANJI_ANK) != 0;
    const bool bold = (style & BIG_TEXT_BOLD) != 0;
    const int32_t s = scale;
    if (s == 0) return;

    int32_t left = x;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint8_t c = *p++;
        uint8_t left_bytes[16], right_bytes[16] = {};
        int32_t advance;
        if (is_sjis_lead_byte(c)) {
            if (*p == 0) break;  // a lead byte without its second byte
            read_glyph(sjis_to_jis(c, *p++));
            for (int i = 0; i < 16; ++i) {
                left_bytes[i] = GlyphBuffer[2 * i];
                right_bytes[i] = GlyphBuffer[2 * i + 1];
            }
            advance = 16 * s;
        } else {
            if (kanji_font_ank) {
                read_glyph(static_cast<uint16_t>(0x2900 | c));
                for (int i = 0; i < 16; ++i) left_bytes[i] = GlyphBuffer[2 * i];
            } else {
                read_glyph(static_cast<uint16_t>(0x8000 | c));
                std::memcpy(left_bytes, GlyphBuffer, 16);
            }
            advance = 8 * s;
        }
        for (int i = 0; i < 16; ++i) {
            // The 16 pixels as the word the two stored bytes make (left byte
            // low): bold takes each pixel's right-hand neighbour within a
            // byte, and the last pixel the first one.
            uint16_t word = static_cast<uint16_t>(left_bytes[i] | (right_bytes[i] << 8));
            if (bold) word = static_cast<uint16_t>(word | (word << 1));
            uint16_t pixels = static_cast<uint16_t>(((word & 0xFF) << 8) | (word >> 8));
            for (int j = 0; j < 16; ++j) {
                if (!(pixels & (0x8000 >> j))) continue;
                int32_t x0 = left + j * s, y0 = int32_t{y} + i * s;
                int32_t x1 = x0 + s - 1, y1 = y0 + s - 1;
                // A square beyond the 16-bit range lies far outside every
                // clip window.
                if (x0 < INT16_MIN || x1 > INT16_MAX || y0 < INT16_MIN || y1 > INT16_MAX) continue;
                fill_box(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                         static_cast<int16_t>(y1), colour);
            }
        }
        left += advance;
    }
}

}  // namespace kvr
