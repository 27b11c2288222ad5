/*
 * Pins the exact integer results of the fixed-point sine, product, root, length and turn helpers,
 * so that a change of one unit in rounding fails. SineTable is checked entry by entry first, and
 * the mul_sin and mul_cos tests build on it: they scale a value by an entry, where 16384 stands
 * for 1. The other cases sit at rounding boundaries, at the 16 and 32 bit limits and outside the
 * usual range of arguments.
 */
#include "base/fixed_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>

using namespace kvr;

namespace {

// The table entries one unit away from the rounded sine: 16384 x sin 21 rounds to 5872, but entry
// 21 holds 5871. Both table tests read this map, so adding an entry here also takes it out of the
// rounding check.
const std::map<int, int16_t> kIrregular = {
    {21, 5871},    {133, 11983}, {145, 9398},  {165, 4241},  {177, 858},  {201, -5871},
    {313, -11983}, {325, -9398}, {345, -4241}, {348, -3407}, {357, -858}, {381, 5871},
};

}  // namespace

TEST(FixedMathTable, AnchorsAndIrregularEntries) {
    const std::map<int, int16_t> anchors = {
        {0, 0},   {30, 8192},    {45, 11585}, {60, 14189},  {90, 16384},
        {180, 0}, {270, -16384}, {360, 0},    {450, 16384},
    };
    for (const auto& [i, v] : anchors) EXPECT_EQ(SineTable[i], v) << "entry " << i;
    for (const auto& [i, v] : kIrregular) EXPECT_EQ(SineTable[i], v) << "entry " << i;
    // The asymmetry the irregular entries bring.
    EXPECT_EQ(SineTable[159], 5872);
    EXPECT_EQ(SineTable[47], 11982);
}

TEST(FixedMathTable, EveryOtherEntryIsTheRoundedSine) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
        const long rounded = std::lround(16384.0 * std::sin(i * pi / 180.0));
        auto it = kIrregular.find(i);
        if (it == kIrregular.end()) {
            EXPECT_EQ(SineTable[i], rounded) << "entry " << i;
        } else {
            // Exactly one unit is demanded, so an entry changed to the rounded sine fails here
            // until it leaves kIrregular.
            EXPECT_EQ(std::labs(SineTable[i] - rounded), 1) << "entry " << i;
        }
    }
}

TEST(FixedMath, MulSinMulCosFloorTheProduct) {
    struct Case {
        bool cosine;
        int16_t v, a, expected;
    };
    // The negative cases show the floor: -1 times entry 30 is -8192, which divided by 16384 gives
    // -0.5 and so -1, where truncation would give 0. A value of 16384 returns the table entry
    // itself.
    const Case cases[] = {
        {false, 16384, 21, 5871},  {false, 16384, 159, 5872},
        {true, 1000, 0, 1000},     {true, 1000, 360, 1000},
        {false, 1000, 450, 1000},  {true, 1000, 90, 0},
        {false, 100, 30, 50},      {false, -100, 30, -50},
        {false, 1, 30, 0},         {false, -1, 30, -1},
        {true, 1000, 180, -1000},  {true, -1, 60, -1},
        {false, 32767, 90, 32767}, {false, 32767, 270, -32767},
        {true, 16384, 291, 5871},  // cos 291 reads entry 381
    };
    for (const Case& c : cases) {
        const int16_t got = c.cosine ? mul_cos(c.v, c.a) : mul_sin(c.v, c.a);
        EXPECT_EQ(got, c.expected) << (c.cosine ? "mul_cos(" : "mul_sin(") << c.v << ", " << c.a << ")";
    }
    // The one wrap: -32768 x 16384 gives +32768, kept as -32768.
    EXPECT_EQ(mul_sin(-32768, 270), -32768);
}

TEST(FixedMath, MulSinMulCosOutOfRangeAnglesStayInTheTable) {
    // Outside the table the angle is folded into 0..359: still the right sine.
    EXPECT_EQ(mul_sin(16384, 451), SineTable[91]);
    EXPECT_EQ(mul_sin(16384, -90), -16384);
    EXPECT_EQ(mul_sin(16384, 32767), SineTable[32767 % 360]);
    // A negative remainder can't index the table, so it is brought up by a full turn: -32768
    // leaves -8, which becomes 352.
    EXPECT_EQ(mul_sin(16384, -32768), SineTable[360 - 32768 % 360]);
    EXPECT_EQ(mul_cos(16384, 361), SineTable[91]);
    EXPECT_EQ(mul_cos(16384, -1), SineTable[449]);
    EXPECT_EQ(mul_cos(16384, 32767), SineTable[32767 % 360 + 90]);
}

TEST(FixedMath, MulDivTruncatesTowardZero) {
    struct Case {
        int16_t a, b, c, expected;
    };
    const Case cases[] = {
        {7, 3, 2, 10},          {-7, 3, 2, -10},      {7, -3, 2, -10},
        {-7, -3, -2, -10},      {300, 128, 129, 297}, {32767, 32767, 32767, 32767},
        {-32768, 2, 4, -16384}, {1, 1, 3, 0},         {-1, 1, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mul_div(c.a, c.b, c.c), c.expected) << c.a << " x " << c.b << " / " << c.c;
    }
}

TEST(FixedMath, MulDivOutsideContractIsSafe) {
    EXPECT_EQ(mul_div(100, 100, 0), 0);
    // 2^30 / -1 = -2^30: low 16 bits are 0. 40000 = 0x9C40 -> -25536.
    EXPECT_EQ(mul_div(-32768, -32768, -1), 0);
    EXPECT_EQ(mul_div(200, 200, 1), static_cast<int16_t>(-25536));
}

TEST(FixedMath, IntSqrtThreeNewtonSteps) {
    struct Case {
        uint32_t v;
        uint16_t expected;
    };
    // The root is rounded, not floored: 99 gives 10. The products n(n+1) lie just under the
    // halfway point and still go up: 12 is 3 x 4, its root is 3.46, and the result is 4. The last
    // case is the highest value before the floor root takes over.
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 2},
        {4, 2},
        {6, 3},
        {8, 3},
        {24, 5},
        {99, 10},
        {100, 10},
        {1000, 32},
        {65535, 256},
        {65536, 256},
        {1000000, 1000},
        {123456789, 11111},
        {12, 4},
        {110, 11},
        {9900, 100},  // n(n+1) gives n+1
        {805306367, 28378},
    };
    for (const Case& c : cases) EXPECT_EQ(int_sqrt(c.v), c.expected) << "int_sqrt(" << c.v << ")";
}

TEST(FixedMath, IntSqrtBeyondDomainGivesTheFloorRoot) {
    EXPECT_EQ(int_sqrt(805306368u), 28377);
    EXPECT_EQ(int_sqrt(1u << 31), 46340);
    // Rounding up would give 65536, which does not fit the 16-bit result.
    EXPECT_EQ(int_sqrt(0xFFFFFFFFu), 65535);
}

TEST(FixedMath, IntLength) {
    struct Case {
        int16_t dx, dy;
        uint16_t expected;
    };
    // 1, 1 has the squared length 2, which int_sqrt takes up to 2; 26, 5 gives 701, one below 26 x
    // 27, so it stays at 26.
    const Case cases[] = {
        {3, 4, 5},       {-3, 4, 5},  {1, 1, 2}, {10, 10, 14},
        {100, 100, 141}, {26, 5, 26}, {0, 0, 0}, {-32768, -32768, 46340},  // sum 2^31: no signed overflow
    };
    for (const Case& c : cases) EXPECT_EQ(int_length(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(FixedMath, LengthSquaredWrapsModulo32Bits) {
    int32_t out = 0;
    length_squared(3, 4, 12, out);
    EXPECT_EQ(out, 169);
    length_squared(-32768, -32768, 0, out);
    EXPECT_EQ(out, INT32_MIN);  // 2^31 wraps
    length_squared(-32768, -32768, -32768, out);
    EXPECT_EQ(out, static_cast<int32_t>(0xC0000000u));
}

TEST(FixedMath, TurnSign) {
    EXPECT_EQ(turn_sign(0, 0, 1, 0, 1, 1), 1);
    EXPECT_EQ(turn_sign(0, 0, 1, 0, 1, -1), -1);
    EXPECT_EQ(turn_sign(0, 0, 1, 1, 2, 2), 1);
    // Differences wrap in 16 bits: 32767 - (-32768) is -1.
    EXPECT_EQ(turn_sign(-32768, 0, 32767, 0, 32767, 1), -1);
}
