// The font tables that tools/fontgen generates at build time (see
// font_rom.h for the access routines).
#pragma once

#include <cstdint>

namespace kvr::host {

// JIS X 0208 codes 0x2121..0x7E7E, row by row, 94 cells per row.
constexpr int KANJI_CODES = 94 * 94;

// ANK 8x16, 16 rows per code; ANK8X16_PRESENT[c] is 1 where the font has a
// glyph.
extern const uint8_t ANK8X16_TABLE[256][16];
extern const uint8_t ANK8X16_PRESENT[256];
// The kanji font's half-width characters by ANK code (0x20..0x7F in JIS
// row 0x29, 0xA0..0xFF in row 0x2A), 16 rows of their left halves; present
// where ANK8X16_PRESENT says.
extern const uint8_t KANJI_HALF_TABLE[256][16];
// ANK 8x8, 8 rows per code.
extern const uint8_t ANK8X8_TABLE[256][8];
// Kanji 16x16: 16 (left, right) byte pairs per code; a bit per code in
// KANJI_PRESENT (bit i % 8 of byte i / 8) where the font has a glyph.
extern const uint8_t KANJI_TABLE[KANJI_CODES][32];
extern const uint8_t KANJI_PRESENT[(KANJI_CODES + 7) / 8];

}  // namespace kvr::host
