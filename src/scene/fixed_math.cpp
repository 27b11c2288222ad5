/*
 * Provides the sine table in fixed point, where 16384 stands for 1.0, together with integer square
 * roots, lengths, a turn test and swaps. The table runs on to 450 degrees so that a cosine can be
 * read 90 entries further along for angles up to 360 without folding the index. int_length squares
 * and adds in 32 bits and leaves the root to int_sqrt, which picks one of two methods by the size
 * of its argument. The routines keep no state between calls.
 */
#include "scene/fixed_math.h"

namespace kvr {

// sin(i degrees) x 16384 for i = 0..450. Twelve entries (21, 133, 145, 165,
// 177, 201, 313, 325, 345, 348, 357, 381) hold a value one away from the
// nearest integer; they are kept as they are because course headings and
// bike movement depend on them, so no quadrant may be derived from another.
const int16_t SineTable[SINE_TABLE_SIZE] = {
    0, 286, 572, 857, 1143, 1428, 1713, 1997, 2280, 2563,  // 0
    2845, 3126, 3406, 3686, 3964, 4240, 4516, 4790, 5063, 5334,  // 10
    5604, 5871, 6138, 6402, 6664, 6924, 7182, 7438, 7692, 7943,  // 20
    8192, 8438, 8682, 8923, 9162, 9397, 9630, 9860, 10087, 10311,  // 30
    10531, 10749, 10963, 11174, 11381, 11585, 11786, 11982, 12176, 12365,  // 40
    12551, 12733, 12911, 13085, 13255, 13421, 13583, 13741, 13894, 14044,  // 50
    14189, 14330, 14466, 14598, 14726, 14849, 14968, 15082, 15191, 15296,  // 60
    15396, 15491, 15582, 15668, 15749, 15826, 15897, 15964, 16026, 16083,  // 70
    16135, 16182, 16225, 16262, 16294, 16322, 16344, 16362, 16374, 16382,  // 80
    16384, 16382, 16374, 16362, 16344, 16322, 16294, 16262, 16225, 16182,  // 90
    16135, 16083, 16026, 15964, 15897, 15826, 15749, 15668, 15582, 15491,  // 100
    15396, 15296, 15191, 15082, 14968, 14849, 14726, 14598, 14466, 14330,  // 110
    14189, 14044, 13894, 13741, 13583, 13421, 13255, 13085, 12911, 12733,  // 120
    12551, 12365, 12176, 11983, 11786, 11585, 11381, 11174, 10963, 10749,  // 130
    10531, 10311, 10087, 9860, 9630, 9398, 9162, 8923, 8682, 8438,  // 140
    8192, 7943, 7692, 7438, 7182, 6924, 6664, 6402, 6138, 5872,  // 150
    5604, 5334, 5063, 4790, 4516, 4241, 3964, 3686, 3406, 3126,  // 160
    2845, 2563, 2280, 1997, 1713, 1428, 1143, 858, 572, 286,  // 170
    0, -286, -572, -857, -1143, -1428, -1713, -1997, -2280, -2563,  // 180
    -2845, -3126, -3406, -3686, -3964, -4240, -4516, -4790, -5063, -5334,  // 190
    -5604, -5871, -6138, -6402, -6664, -6924, -7182, -7438, -7692, -7943,  // 200
    -8192, -8438, -8682, -8923, -9162, -9397, -9630, -9860, -10087, -10311,  // 210
    -10531, -10749, -10963, -11174, -11381, -11585, -11786, -11982, -12176, -12365,  // 220
    -12551, -12733, -12911, -13085, -13255, -13421, -13583, -13741, -13894, -14044,  // 230
    -14189, -14330, -14466, -14598, -14726, -14849, -14968, -15082, -15191, -15296,  // 240
    -15396, -15491, -15582, -15668, -15749, -15826, -15897, -15964, -16026, -16083,  // 250
    -16135, -16182, -16225, -16262, -16294, -16322, -16344, -16362, -16374, -16382,  // 260
    -16384, -16382, -16374, -16362, -16344, -16322, -16294, -16262, -16225, -16182,  // 270
    -16135, -16083, -16026, -15964, -15897, -15826, -15749, -15668, -15582, -15491,  // 280
    -15396, -15296, -15191, -15082, -14968, -14849, -14726, -14598, -14466, -14330,  // 290
    -14189, -14044, -13894, -13741, -13583, -13421, -13255, -13085, -12911, -12733,  // 300
    -12551, -12365, -12176, -11983, -11786, -11585, -11381, -11174, -10963, -10749,  // 310
    -10531, -10311, -10087, -9860, -9630, -9398, -9162, -8923, -8682, -8438,  // 320
    -8192, -7943, -7692, -7438, -7182, -6924, -6664, -6402, -6138, -5872,  // 330
    -5604, -5334, -5063, -4790, -4516, -4241, -3964, -3686, -3407, -3126,  // 340
    -2845, -2563, -2280, -1997, -1713, -1428, -1143, -858, -572, -286,  // 350
    0, 286, 572, 857, 1143, 1428, 1713, 1997, 2280, 2563,  // 360
    2845, 3126, 3406, 3686, 3964, 4240, 4516, 4790, 5063, 5334,  // 370
    5604, 5871, 6138, 6402, 6664, 6924, 7182, 7438, 7692, 7943,  // 380
    8192, 8438, 8682, 8923, 9162, 9397, 9630, 9860, 10087, 10311,  // 390
    10531, 10749, 10963, 11174, 11381, 11585, 11786, 11982, 12176, 12365,  // 400
    12551, 12733, 12911, 13085, 13255, 13421, 13583, 13741, 13894, 14044,  // 410
    14189, 14330, 14466, 14598, 14726, 14849, 14968, 15082, 15191, 15296,  // 420
    15396, 15491, 15582, 15668, 15749, 15826, 15897, 15964, 16026, 16083,  // 430
    16135, 16182, 16225, 16262, 16294, 16322, 16344, 16362, 16374, 16382,  // 440
    16384,  // 450
};

namespace {

// Exact floor of the square root; used only for arguments beyond the range
// the three-step Newton iteration can handle.
uint16_t exact_floor_sqrt(uint32_t v) {
    // Finds one binary digit of the root per round, highest first. bit is the power of four for
    // the digit under trial, and v shrinks to the remainder. With v = 10, bit 4 leaves v = 6 and
    // root = 4, then bit 1 leaves v = 1 and root = 3.
    uint32_t root = 0;
    uint32_t bit = 1u << 30;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // The root of a 32-bit value is at most 65535, so the cast loses nothing.
    return static_cast<uint16_t>(root);
}

// The first value whose Newton quotient no longer fits 16 bits: the guess is 16384, and 16384 +
// 805306368 / 16384 = 65536, which would be cut to 0.
constexpr uint32_t INT_SQRT_LIMIT = 805306368u;  // 3 x 2^28

}  // namespace

uint16_t int_sqrt(uint32_t v) {
    // Zero sets no bit in the guess, and the first Newton step would divide by it.
    if (v == 0) return 0;
    if (v >= INT_SQRT_LIMIT) return exact_floor_sqrt(v);

    // Initial guess: bit k set when bit 2k or 2k + 1 of v is set.
    uint16_t g = 0;
    // A nonzero v sets at least one bit, so the first divisor is nonzero. For v = 100 the bit
    // pairs 1, 2 and 3 are occupied, giving g = 14.
    for (int k = 0; k < 16; ++k) {
        if (v & (3u << (2 * k))) g = static_cast<uint16_t>(g | (1u << k));
    }
    for (int step = 0; step < 3; ++step) {
        const uint32_t s = static_cast<uint32_t>(g) * g + v;  // modulo 2^32
        const uint16_t q = static_cast<uint16_t>(s / g);      // fits below the limit
        // Halves g + v / g with rounding up, so the result can lie above the floor: v = 3 gives 2.
        // For v = 100, g goes 14, 11, 10, 10.
        g = static_cast<uint16_t>(static_cast<uint16_t>(q + 1) / 2);
        if (g == 0) return 0;  // unreachable below the limit; never divide by zero
    }
    return g;
}

// Two components of -32768 sum to 2^31, which takes the exact branch and gives 46340. That is
// beyond int16_t, hence the unsigned result.
uint16_t int_length(int16_t dx, int16_t dy) {
    // Each square is at most 2^30; their sum fits an unsigned 32-bit value.
    const uint32_t sum = static_cast<uint32_t>(static_cast<int32_t>(dx) * dx) +
                         static_cast<uint32_t>(static_cast<int32_t>(dy) * dy);
    return int_sqrt(sum);
}

// Leaves the root out, since sort_groups only compares the results. The sum can reach 3 x 2^30,
// which fits unsigned, but from 2^31 on it is negative in out.
void length_squared(int16_t x, int16_t y, int16_t z, int32_t& out) {
    const uint32_t sum = static_cast<uint32_t>(static_cast<int32_t>(x) * x) +
                         static_cast<uint32_t>(static_cast<int32_t>(y) * y) +
                         static_cast<uint32_t>(static_cast<int32_t>(z) * z);
    out = static_cast<int32_t>(sum);
}

// Takes the sign of the cross product of the edges 0-1 and 1-2. With y pointing down, 1 means
// clockwise: (0,0), (10,0), (10,10) gives 100 and so 1, while swapping the last two points gives
// -1.
int turn_sign(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Differences wrap at 16 bits, so the sign is meaningful only when neighbouring points lie
    // less than 32768 apart on each axis.
    auto diff16 = [](int16_t a, int16_t b) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b)));
    };
    const int16_t dx01 = diff16(x1, x0);
    const int16_t dy12 = diff16(y2, y1);
    const int16_t dx12 = diff16(x2, x1);
    const int16_t dy01 = diff16(y1, y0);
    const uint32_t left = static_cast<uint32_t>(static_cast<int32_t>(dx01) * dy12);
    const uint32_t right = static_cast<uint32_t>(static_cast<int32_t>(dx12) * dy01);
    const int32_t cross = static_cast<int32_t>(left - right);  // 32-bit difference, wraps
    // Points on one line or coinciding give 0 and count as 1, so draw_faces does not skip them.
    return cross < 0 ? -1 : 1;
}

// sort_groups pairs this with swap32 so that each group offset moves together with its key.
void swap16(int16_t& a, int16_t& b) {
    const int16_t t = a;
    a = b;
    b = t;
}

void swap32(int32_t& a, int32_t& b) {
    const int32_t t = a;
    a = b;
    b = t;
}

}  // namespace kvr
