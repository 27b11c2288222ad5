// Blank character generator used until the generated font tables exist.
#include <cstring>

#include "host/font_rom.h"

namespace kvr::host {

namespace {
const uint8_t BLANK[16] = {};
}

const uint8_t* ank8x16_glyph(uint8_t) { return BLANK; }
const uint8_t* ank8x8_glyph(uint8_t) { return BLANK; }
bool kanji_glyph(uint8_t, uint8_t, uint8_t out[32]) {
    std::memset(out, 0, 32);
    return false;
}

}  // namespace kvr::host
