// The character generator's fonts, as the PC-9801 holds them in ROM. The
// tables are generated at build time from Debian's bitmap fonts.
#pragma once

#include <cstdint>

namespace kvr::host {

// ANK 8x16: 16 rows, leftmost pixel in bit 7. Never null.
const uint8_t* ank8x16_glyph(uint8_t code);
// ANK 8x8: 8 rows. Never null.
const uint8_t* ank8x8_glyph(uint8_t code);
// Kanji 16x16 by JIS X 0208 code: 16 (left, right) byte pairs written to
// out. A code without a glyph gives blank rows and returns false.
bool kanji_glyph(uint8_t jis1, uint8_t jis2, uint8_t out[32]);

}  // namespace kvr::host
