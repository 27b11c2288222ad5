// Integer trigonometry and fixed-point arithmetic: the SineTable and the
// routines built on it. 16384 stands for 1.0.
#pragma once

#include <cstdint>

#include "base/wrap16.h"

namespace kvr {

constexpr int SINE_TABLE_SIZE = 451;
extern const int16_t SineTable[SINE_TABLE_SIZE];

namespace fixed_detail {

// An angle outside the table is folded into 0..359 so that a stray caller
// still gets the sine of that angle instead of reading past the table.
inline int fold_degrees(int a) {
    int r = a % 360;
    return r < 0 ? r + 360 : r;
}

// v x entry, shifted right by 14 (floor), low 16 bits kept.
inline int16_t scale_by_entry(int16_t v, int16_t entry) {
    const int32_t product = static_cast<int32_t>(v) * entry;
    return wrap16(product >> 14);
}

}  // namespace fixed_detail

// The three products below are inline: the model pipeline and the world
// view call them for every vertex of every frame.
// Angles outside 0..450 (sine) or 0..360 (cosine) are folded into 0..359.
// floor(v x SineTable[a] / 16384), a 0..450
inline int16_t mul_sin(int16_t v, int16_t a) {
    const int index = (a >= 0 && a < SINE_TABLE_SIZE) ? a : fixed_detail::fold_degrees(a);
    return fixed_detail::scale_by_entry(v, SineTable[index]);
}
// floor(v x SineTable[a + 90] / 16384), a 0..360
inline int16_t mul_cos(int16_t v, int16_t a) {
    const int index = (a >= 0 && a <= 360) ? a : fixed_detail::fold_degrees(a);
    return fixed_detail::scale_by_entry(v, SineTable[index + 90]);
}
// (a x b) / c truncated toward zero; c = 0 gives 0; a quotient outside 16
// bits keeps its low 16 bits.
inline int16_t mul_div(int16_t a, int16_t b, int16_t c) {
    if (c == 0) return 0;
    // |a x b| <= 2^30, so neither the product nor the quotient overflows 32 bits.
    const int32_t quotient = static_cast<int32_t>(a) * b / c;
    return wrap16(quotient);
}
// Bit-pair guess and three Newton steps for v below 3 x 2^28; at or above
// that the exact floor of the root.
uint16_t int_sqrt(uint32_t v);
uint16_t int_length(int16_t dx, int16_t dy);
void length_squared(int16_t x, int16_t y, int16_t z, int32_t& out);
int turn_sign(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void swap16(int16_t& a, int16_t& b);
void swap32(int32_t& a, int32_t& b);

}  // namespace kvr
