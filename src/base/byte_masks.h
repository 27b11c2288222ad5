// One byte of a bit-plane pattern as eight pixel masks: byte j (in memory
// order) of BYTE_MASKS.m[b] is 0xFF where bit 7 - j of b is set, so that a
// glyph or pattern byte covers its eight pixels with one 64-bit operation.
#pragma once

#include <cstdint>

namespace kvr {

struct ByteMasks {
    uint64_t m[256];
    constexpr ByteMasks() : m() {
        for (int b = 0; b < 256; ++b)
            for (int j = 0; j < 8; ++j)
                if ((b >> (7 - j)) & 1) m[b] |= uint64_t{0xFF} << (8 * j);
    }
};
inline constexpr ByteMasks BYTE_MASKS{};

}  // namespace kvr
