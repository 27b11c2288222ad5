// The game's own bitmap glyphs: small two-digit numbers, the large clock
// digits and the title emblem, written straight into the DrawPage in a
// solid colour, only their set pixels painted.
#pragma once

#include <cstdint>

namespace kvr {

// 11 glyphs of 5 rows, low nibble only: bit 3 the left column, bits 2 and
// 1 the next two, bit 0 the gap. Glyph 10 is blank.
extern const uint8_t SmallDigitFont[11][5];
// 11 glyphs of 21 rows of 16 pixels, bit 15 leftmost. Glyphs 0..9 are the
// digits, glyph 10 the double-quote mark of the race clock.
extern const uint16_t BigDigitFont[11][21];
// "KV-R": four letters of 8 x 25, 25 bytes each, leftmost pixel in bit 7.
extern const uint8_t EmblemBitmap[100];

// The colour (0..15) that the glyph routines paint their set pixels with.
void set_solid_colour(uint8_t colour);

// Two decimal digits in the nibbles of `value` as an 8 x 5 cell from any
// x: left digit at x..x + 2 (blank for 0), right digit at x + 4..x + 6.
void draw_small_number(int16_t x, int16_t y, uint8_t colour, uint8_t value);
// A 16 x 21 glyph (0..10) with its left edge at x rounded down to a
// multiple of 8.
void draw_big_digit(int16_t x, int16_t y, uint8_t colour, uint8_t glyph);
// The emblem at (x, y), x a multiple of 8 (rounded down otherwise): 56 x 25
// with 8-pixel gaps, or, doubled, 112 x 50 with 16-pixel gaps.
void draw_emblem(int16_t x, int16_t y, uint8_t colour, uint8_t doubled);

}  // namespace kvr
