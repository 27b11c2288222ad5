// Integer trigonometry and fixed-point arithmetic: the SineTable and the
// routines built on it. 16384 stands for 1.0.
#pragma once

#include <cstdint>

namespace kvr {

constexpr int SINE_TABLE_SIZE = 451;
extern const int16_t SineTable[SINE_TABLE_SIZE];

// Angles outside 0..450 (sine) or 0..360 (cosine) are folded into 0..359.
int16_t mul_sin(int16_t v, int16_t a);  // floor(v x SineTable[a] / 16384), a 0..450
int16_t mul_cos(int16_t v, int16_t a);  // floor(v x SineTable[a + 90] / 16384), a 0..360
// c = 0 gives 0; a quotient outside 16 bits keeps its low 16 bits.
int16_t mul_div(int16_t a, int16_t b, int16_t c);  // (a x b) / c truncated toward zero
// Bit-pair guess and three Newton steps for v below 3 x 2^28; at or above
// that the exact floor of the root.
uint16_t int_sqrt(uint32_t v);
uint16_t int_length(int16_t dx, int16_t dy);
void length_squared(int16_t x, int16_t y, int16_t z, int32_t& out);
int turn_sign(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void swap16(int16_t& a, int16_t& b);
void swap32(int32_t& a, int32_t& b);

}  // namespace kvr
