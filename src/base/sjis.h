// Shift-JIS as the program's strings use it: single bytes are ANK (ASCII
// and half-width katakana), and a lead byte begins a two-byte (full-width)
// character.
#pragma once

#include <cstdint>

namespace kvr {

constexpr bool is_sjis_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

}  // namespace kvr
