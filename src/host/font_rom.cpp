// The character generator over the generated font tables.
#include "host/font_rom.h"

#include <cstring>

#include "host/font_tables.h"

namespace kvr::host {

const uint8_t* ank8x16_glyph(uint8_t code) { return ANK8X16_TABLE[code]; }

const uint8_t* ank8x8_glyph(uint8_t code) { return ANK8X8_TABLE[code]; }

bool kanji_glyph(uint8_t jis1, uint8_t jis2, uint8_t out[32]) {
    std::memset(out, 0, 32);
    // The half-width rows of the kanji font: row 0x29 holds ANK codes
    // 0x20..0x7F and row 0x2A codes 0xA0..0xFF, each in the left half of
    // its 16-pixel rows.
    if ((jis1 == 0x29 || jis1 == 0x2A) && jis2 >= 0x20 && jis2 <= 0x7F) {
        uint8_t code = static_cast<uint8_t>(jis1 == 0x29 ? jis2 : jis2 + 0x80);
        const uint8_t* rows = KANJI_HALF_TABLE[code];
        for (int i = 0; i < 16; ++i) out[i * 2] = rows[i];
        return ANK8X16_PRESENT[code] != 0;
    }
    if (jis1 < 0x21 || jis1 > 0x7E || jis2 < 0x21 || jis2 > 0x7E) return false;
    int index = (jis1 - 0x21) * 94 + (jis2 - 0x21);
    if (!(KANJI_PRESENT[index / 8] & (1 << (index % 8)))) return false;
    std::memcpy(out, KANJI_TABLE[index], 32);
    return true;
}

}  // namespace kvr::host
