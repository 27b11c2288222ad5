#include "scene/glyphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/machine.h"
#include "platform/video.h"
#include "support/page_fixture.h"

using namespace kvr;

namespace {

class Glyphs : public test::PageTest<9> {
protected:
    static std::vector<uint8_t> page() {
        const uint8_t* p = host::video().pages[0].pixels;
        return {p, p + host::PAGE_PIXELS};
    }

    // Checks every pixel: `expected(x, y)` gives the colour, or -1 for
    // BACKGROUND.
    template <typename F>
    static void expect_page(F expected, const char* what) {
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                int e = expected(x, y);
                uint8_t want = e < 0 ? BACKGROUND : static_cast<uint8_t>(e);
                if (at(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int{at(x, y)}
                                  << ", expected " << int{want};
            }
    }
};

bool small_bit(int glyph, int row, int column) {  // column 0..3 of the glyph
    return (SmallDigitFont[glyph][row] >> (3 - column)) & 1;
}

TEST_F(Glyphs, SmallNumbersAtAnyColumn) {
    struct Case {
        int x, y;
        uint8_t value;
        int left, right;  // glyphs; 10 = blank
    } cases[] = {
        {16, 10, 0x00, 10, 0},                          // a single 0 in the right half
        {40, 10, 0x12, 1, 2},  {219, 191, 0x24, 2, 4},  // k = 3: straddles two bytes
        {635, 50, 0x98, 9, 8},                          // runs off the right edge
        {3, 395, 0x07, 10, 7},
    };
    for (const Case& k : cases) {
        SetUp();
        draw_small_number(static_cast<int16_t>(k.x), static_cast<int16_t>(k.y), 0x34, k.value);
        expect_page(
            [&](int x, int y) {
                int i = y - k.y, j = x - k.x;
                if (i < 0 || i >= 5 || j < 0 || j >= 8) return -1;
                bool set = j < 4 ? small_bit(k.left, i, j) : small_bit(k.right, i, j - 4);
                return set ? 4 : -1;
            },
            "small number");
    }
    // The digits land in columns x..x + 2 and x + 4..x + 6.
    SetUp();
    draw_small_number(219, 0, 7, 0x88);
    for (int x = 219; x <= 225; ++x) EXPECT_EQ(x == 222 ? BACKGROUND : 7, at(x, 0)) << x;
    EXPECT_EQ(BACKGROUND, at(218, 0));
    EXPECT_EQ(BACKGROUND, at(226, 0));
}

TEST_F(Glyphs, BigDigitsAlignToTheByteAndShowTheBackgroundThroughHoles) {
    draw_big_digit(263, 23, 6, 0);
    std::vector<uint8_t> at263 = page();
    SetUp();
    draw_big_digit(256, 23, 6, 0);
    EXPECT_EQ(at263, page());
    for (int g = 0; g <= 10; ++g) {
        SetUp();
        draw_big_digit(48, 100, 0xF7, static_cast<uint8_t>(g));  // only the low nibble is the colour
        expect_page(
            [&](int x, int y) {
                int i = y - 100, j = x - 48;
                if (i < 0 || i >= 21 || j < 0 || j >= 16) return -1;
                return (BigDigitFont[g][i] & (0x8000 >> j)) ? 7 : -1;
            },
            "big digit");
    }
    // Inside the 0 and between the dots of the quote mark the page shows.
    SetUp();
    draw_big_digit(0, 0, 6, 0);
    draw_big_digit(16, 0, 6, 10);
    EXPECT_EQ(BACKGROUND, at(8, 10));
    EXPECT_EQ(6, at(1, 10));
    EXPECT_EQ(BACKGROUND, at(16 + 8, 2));
    EXPECT_EQ(6, at(16 + 5, 2));
}

TEST_F(Glyphs, EmblemLettersAreBlockLettersWithAHyphenBar) {
    // Strokes are three pixels thick: every run of set pixels along a row
    // of a letter is at least three long.
    for (int c : {0, 1, 3}) {
        const uint8_t* letter = EmblemBitmap + 25 * c;
        for (int r = 0; r < 25; ++r) {
            int run = 0;
            for (int j = 0; j <= 8; ++j) {
                bool set = j < 8 && ((letter[r] >> (7 - j)) & 1);
                if (set)
                    ++run;
                else {
                    EXPECT_TRUE(run == 0 || run >= 3) << "letter " << c << " row " << r;
                    run = 0;
                }
            }
        }
        // The stem of K and R and both sides of V reach from top to bottom.
        EXPECT_EQ(0xE0, letter[0] & 0xE0) << c;
        EXPECT_NE(0, letter[24]) << c;
    }
    for (int r = 0; r < 25; ++r) EXPECT_EQ(r >= 11 && r <= 13 ? 0xFF : 0x00, EmblemBitmap[50 + r]) << r;
    // Four different letters.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(0, std::memcmp(EmblemBitmap + 25 * a, EmblemBitmap + 25 * b, 25)) << a << b;
}

TEST_F(Glyphs, EmblemNormalAndDoubled) {
    auto emblem_bit = [](int c, int r, int j) { return (EmblemBitmap[25 * c + r] >> (7 - j)) & 1; };
    draw_emblem(32, 88, 0, 0);
    expect_page(
        [&](int x, int y) {
            int r = y - 88, px = x - 32;
            if (r < 0 || r >= 25 || px < 0 || px >= 64) return -1;
            int c = px / 16, j = px % 16;
            return (j < 8 && emblem_bit(c, r, j)) ? 0 : -1;
        },
        "normal emblem");

    SetUp();
    draw_emblem(264, 98, 0x17, 1);
    expect_page(
        [&](int x, int y) {
            int r = (y - 98) / 2, px = x - 264;
            if (y < 98 || r >= 25 || px < 0 || px >= 128) return -1;
            int c = px / 32, j = px % 32;
            return (j < 16 && emblem_bit(c, r, j / 2)) ? 7 : -1;
        },
        "doubled emblem");

    // x is taken to its byte.
    std::vector<uint8_t> at264 = page();
    SetUp();
    draw_emblem(269, 98, 7, 2);
    EXPECT_EQ(at264, page());
}

TEST_F(Glyphs, NothingIsWrittenOffThePage) {
    // At the edges the part on the page is exact and nothing wraps to the
    // next row; far-off positions draw nothing.
    draw_emblem(600, 380, 7, 1);
    for (int y = 380; y < 400; ++y)
        for (int x = 600; x < 640; ++x) {
            int r = (y - 380) / 2, px = x - 600;
            int c = px / 32, j = px % 32;
            bool set = j < 16 && ((EmblemBitmap[25 * c + r] >> (7 - j / 2)) & 1);
            ASSERT_EQ(set ? 7 : BACKGROUND, at(x, y)) << x << "," << y;
        }
    for (int x = 0; x < 600; ++x) ASSERT_EQ(BACKGROUND, at(x, 381)) << x;
    std::vector<uint8_t> before = page();
    for (int16_t x : std::initializer_list<int16_t>{-32768, -200, 640, 32767})
        for (int16_t y : std::initializer_list<int16_t>{-32768, -60, 0, 400, 32767}) {
            draw_emblem(x, y, 3, 1);
            draw_big_digit(x, y, 3, 8);
            draw_small_number(x, y, 3, 0x99);
        }
    draw_small_number(-4, -4, 3, 0x88);  // the part on the page: rows 0 of the right digit
    EXPECT_EQ(3, at(0, 0));
    EXPECT_EQ(BACKGROUND, at(3, 0));
    before[0] = before[1] = before[2] = 3;
    EXPECT_EQ(before, page());
    // Out-of-contract glyph numbers stay inside the fonts.
    draw_big_digit(0, 100, 3, 15);
    draw_small_number(0, 100, 3, 0xFF);
    EXPECT_EQ(before, page());
}

}  // namespace
