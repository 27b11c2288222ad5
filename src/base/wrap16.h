// 16-bit wrap-around, as the original's 16-bit registers keep a value: the
// low 16 bits of v read as a signed number. The conversion is modular by
// definition (no overflow), so game code wraps by calling this, never by
// relying on signed overflow.
#pragma once

#include <cstdint>

namespace kvr {

constexpr int16_t wrap16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace kvr
