#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/font_rom.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "support/page_fixture.h"

using namespace kvr;

namespace {

class Text : public test::PageTest<3> {
protected:
    // The pixels of `colour` in row y, columns x..x + width - 1, as a mask
    // with the leftmost pixel in bit width - 1.
    static uint32_t row_bits(int x, int y, int width, uint8_t colour) {
        uint32_t bits = 0;
        for (int i = 0; i < width; ++i)
            if (at(x + i, y) == colour) bits |= 1u << (width - 1 - i);
        return bits;
    }

    // Number of pixels that are not BACKGROUND outside the box x0..x1, y0..y1.
    static int changed_outside(int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                if ((x < x0 || x > x1 || y < y0 || y > y1) && at(x, y) != BACKGROUND) ++n;
        return n;
    }
};

uint8_t rotl8(uint8_t b) { return static_cast<uint8_t>((b << 1) | (b >> 7)); }
uint16_t rotl16(uint16_t w) { return static_cast<uint16_t>((w << 1) | (w >> 15)); }

// Left half of row `row` of the kanji font's half-width character c.
uint8_t kanji_font_ank(uint8_t c, int row) {
    uint8_t g[32];
    if (c >= 0xA0)
        host::kanji_glyph(0x2A, static_cast<uint8_t>(c - 0x80), g);
    else
        host::kanji_glyph(0x29, c, g);
    return g[2 * row];
}

uint16_t kanji_row(uint8_t j1, uint8_t j2, int row) {
    uint8_t g[32];
    host::kanji_glyph(j1, j2, g);
    return static_cast<uint16_t>((g[2 * row] << 8) | g[2 * row + 1]);
}

// ---------------------------------------------------------------- fonts

bool ank_present(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); }

TEST(FontRom, GlyphsComeFromTheFontsAndMissingCodesAreBlank) {
    auto ink = [](const uint8_t* rows, int n) {
        int bits = 0;
        for (int i = 0; i < n; ++i) bits += __builtin_popcount(rows[i]);
        return bits;
    };
    // Printable ANK, half-width katakana and the yen sign have glyphs in
    // both ANK fonts (the 8x8 one has no katakana).
    for (uint8_t c : std::initializer_list<uint8_t>{'A', 'g', '0', '!', 0x5C, 0xB1})
        EXPECT_GT(ink(host::ank8x16_glyph(c), 16), 4) << int{c};
    for (uint8_t c : std::initializer_list<uint8_t>{'A', 'g', '0', '!', 0x5C})
        EXPECT_GT(ink(host::ank8x8_glyph(c), 8), 4) << int{c};
    EXPECT_NE(0, std::memcmp(host::ank8x16_glyph('A'), host::ank8x16_glyph('B'), 16));
    EXPECT_NE(0, std::memcmp(host::ank8x8_glyph('A'), host::ank8x8_glyph('B'), 8));
    // The 8x8 font fills its cell: 'A' reaches the top row, 'g' the bottom.
    EXPECT_NE(0, host::ank8x8_glyph('A')[0]);
    EXPECT_NE(0, host::ank8x8_glyph('g')[7]);
    for (uint8_t c : std::initializer_list<uint8_t>{0x00, 0x01, 0x1F, 0x20, 0x80, 0xA0, 0xE0, 0xFF}) {
        EXPECT_EQ(0, ink(host::ank8x16_glyph(c), 16)) << int{c};
        EXPECT_EQ(0, ink(host::ank8x8_glyph(c), 8)) << int{c};
    }

    // Glyphs keep column 0 free unless they fill all eight columns, so that
    // bold text does not wrap pixels round to their right edge.
    for (int c = 0; c < 256; ++c) {
        uint8_t used = 0;
        for (int r = 0; r < 16; ++r) used |= host::ank8x16_glyph(static_cast<uint8_t>(c))[r];
        if (used & 0x80) {
            EXPECT_TRUE(used & 0x01) << c;
        }
    }

    uint8_t g[32];
    EXPECT_TRUE(host::kanji_glyph(0x23, 0x47, g));  // full-width G
    EXPECT_GT(ink(g, 32), 20);
    EXPECT_TRUE(host::kanji_glyph(0x30, 0x21, g));  // the first kanji
    EXPECT_GT(ink(g, 32), 20);
    EXPECT_TRUE(host::kanji_glyph(0x21, 0x21, g));  // the full-width space
    EXPECT_EQ(0, ink(g, 32));
    std::memset(g, 0xFF, 32);
    for (auto code : {0x2F21, 0x7E7E, 0x2000, 0x217F, 0xFFFF, 0x0041}) {
        EXPECT_FALSE(host::kanji_glyph(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), g))
            << code;
        EXPECT_EQ(0, ink(g, 32)) << code;
    }
}

TEST(FontRom, KanjiFontHalfWidthRowsHoldTheAnkCharacters) {
    uint8_t g[32];
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c >= 0x80 && c < 0xA0) continue;
        uint8_t j1 = c < 0x80 ? 0x29 : 0x2A;
        uint8_t j2 = static_cast<uint8_t>(c < 0x80 ? c : c - 0x80);
        EXPECT_EQ(host::kanji_glyph(j1, j2, g), ank_present(static_cast<uint8_t>(c))) << c;
        const uint8_t* ank = host::ank8x16_glyph(static_cast<uint8_t>(c));
        std::vector<uint8_t> left;
        for (int r = 0; r < 16; ++r) {
            left.push_back(g[2 * r]);
            ASSERT_EQ(0, g[2 * r + 1]) << c << " row " << r;
        }
        if (c >= '0' && c <= '9') {
            // Digits span rows 1..14: one straight row of the ANK digit is
            // repeated, nothing else changes.
            EXPECT_EQ(0, left[0]) << c;
            EXPECT_NE(0, left[14]) << c;
            EXPECT_EQ(0, left[15]) << c;
            bool found = std::equal(left.begin(), left.end(), ank);
            for (int r = 1; r < 14 && !found; ++r) {
                std::vector<uint8_t> without = left;
                if (without[r] != without[r + 1]) continue;
                without.erase(without.begin() + r);
                found = std::equal(without.begin(), without.begin() + 15, ank);
            }
            EXPECT_TRUE(found) << c;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // Letters: each even row is also inked into the odd row below,
            // so that half-height text (odd rows only) keeps every stroke.
            for (int r = 0; r < 16; ++r) {
                uint8_t expected = (r % 2 == 1) ? static_cast<uint8_t>(ank[r] | ank[r - 1]) : ank[r];
                EXPECT_EQ(left[r], expected) << c << " row " << r;
            }
        } else {
            EXPECT_TRUE(std::equal(left.begin(), left.end(), ank)) << c;
        }
    }
}

TEST(ReadGlyph, FillsGlyphBufferByCodeKind) {
    std::memset(GlyphBuffer, 0xEE, sizeof GlyphBuffer);
    read_glyph(0x8041);  // ANK 8x16 'A'
    EXPECT_EQ(0, std::memcmp(GlyphBuffer, host::ank8x16_glyph('A'), 16));
    EXPECT_EQ(0xEE, GlyphBuffer[16]);

    read_glyph(0x0041);  // ANK 8x8 'A'
    EXPECT_EQ(0, std::memcmp(GlyphBuffer, host::ank8x8_glyph('A'), 8));

    uint8_t g[32];
    host::kanji_glyph(0x23, 0x47, g);
    read_glyph(0x2347);
    EXPECT_EQ(0, std::memcmp(GlyphBuffer, g, 32));
    read_glyph(0x2941);  // 'A' from the kanji font's half-width row
    host::kanji_glyph(0x29, 0x41, g);
    EXPECT_EQ(0, std::memcmp(GlyphBuffer, g, 32));
}

// ------------------------------------------------------------ draw_text

// What one ANK glyph row becomes in a style, following the character
// generator's rules; rows of an 8-pixel glyph.
struct AnkCase {
    const char* name;
    uint16_t style;
    int rows;
    uint8_t (*source)(uint8_t c, int row);
};

uint8_t ank16_row(uint8_t c, int r) { return host::ank8x16_glyph(c)[r]; }
uint8_t ank8_row(uint8_t c, int r) { return host::ank8x8_glyph(c)[r]; }
uint8_t kanji_ank_row(uint8_t c, int r) { return kanji_font_ank(c, r); }
uint8_t bold16_row(uint8_t c, int r) {
    uint8_t b = host::ank8x16_glyph(c)[r];
    return b | rotl8(b);
}
uint8_t bold_kanji_ank_row(uint8_t c, int r) {
    uint8_t b = kanji_font_ank(c, r);
    return b | rotl8(b);
}
uint8_t reverse16_row(uint8_t c, int r) { return static_cast<uint8_t>(~host::ank8x16_glyph(c)[r]); }

TEST_F(Text, AnkStylesAtAnOddColumn) {
    const AnkCase cases[] = {
        {"ank 8x16", 0x0005, 16, ank16_row},    {"other font values are 8x16", 0x0305, 16, ank16_row},
        {"ank 8x8", 0x0105, 8, ank8_row},       {"kanji-font ank", 0x0205, 16, kanji_ank_row},
        {"bold", 0x1005, 16, bold16_row},       {"bold kanji-font ank", 0x1205, 16, bold_kanji_ank_row},
        {"reverse", 0x4005, 16, reverse16_row}, {"unused bits ignored", 0x80F5, 16, ank16_row},
    };
    const char text[] = "Ag#W";
    for (const AnkCase& k : cases) {
        SetUp();
        // x = 101: not a multiple of 8, every row spills into a second byte.
        draw_text(101, 40, k.style, text);
        for (int i = 0; i < 4; ++i) {
            for (int r = 0; r < k.rows; ++r) {
                uint32_t want = k.source(static_cast<uint8_t>(text[i]), r);
                ASSERT_EQ(want, row_bits(101 + 8 * i, 40 + r, 8, 5))
                    << k.name << " char " << i << " row " << r;
            }
        }
        EXPECT_EQ(0, changed_outside(101, 40, 101 + 31, 40 + k.rows - 1)) << k.name;
    }
}

TEST_F(Text, BoldWidensToTheLeftAndWrapsTheLeftmostPixel) {
    // A glyph row whose leftmost pixel is set: the rotation brings it back
    // in at the right edge of the glyph.
    int row = -1;
    char c = 0x21;
    for (; c < 0x7F && row < 0; ++c)
        for (int r = 0; r < 16 && row < 0; ++r)
            if ((host::ank8x16_glyph(c)[r] & 0x81) == 0x80) row = r;
    --c;
    ASSERT_GE(row, 0);
    const char text[] = {c, 0};
    draw_text(16, 0, 0x1007, text);
    EXPECT_EQ(7, at(16 + 7, row)) << c;
    uint8_t src = host::ank8x16_glyph(c)[row];
    for (int j = 0; j < 7; ++j)
        if (src & (0x80 >> (j + 1))) {
            EXPECT_EQ(7, at(16 + j, row)) << c << " " << j;
        }
}

TEST_F(Text, ReverseShowsTheOldPixelsThroughTheStrokes) {
    draw_text(5, 10, 0x4002, "W");
    const uint8_t* g = host::ank8x16_glyph('W');
    for (int r = 0; r < 16; ++r)
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ((g[r] & (0x80 >> j)) ? BACKGROUND : 2, at(5 + j, 10 + r)) << r << "," << j;
}

TEST_F(Text, HalfHeightAnkFollowsTheRowRules) {
    // "Lap1" in blue: letters take the odd source rows, the digit's seventh
    // row is its 15th source row, every row widened by one pixel.
    draw_text(203, 100, 0x2201, "Lap1");
    const char text[] = "Lap1";
    for (int i = 0; i < 4; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        for (int r = 0; r < 8; ++r) {
            int source = (c == '1' && r == 6) ? 14 : 2 * r + 1;
            uint8_t b = kanji_font_ank(c, source);
            ASSERT_EQ(uint32_t(b | rotl8(b)), row_bits(203 + 8 * i, 100 + r, 8, 1)) << i << " row " << r;
        }
    }
    EXPECT_EQ(0, changed_outside(203, 100, 203 + 31, 107));
    // The digit's bottom row is drawn: the 15th source row closes it.
    EXPECT_NE(0u, row_bits(203 + 24, 106, 8, 1));

    // Other characters OR each pair of source rows.
    SetUp();
    draw_text(0, 0, 0x2206, "(-");
    for (int i = 0; i < 2; ++i) {
        uint8_t c = static_cast<uint8_t>("(-"[i]);
        for (int r = 0; r < 8; ++r) {
            uint8_t b = kanji_font_ank(c, 2 * r) | kanji_font_ank(c, 2 * r + 1);
            ASSERT_EQ(uint32_t(b | rotl8(b)), row_bits(8 * i, r, 8, 6)) << i << " row " << r;
        }
    }
    // The font field is ignored: 8x8 and 8x16 requests give the same.
    std::vector<uint32_t> rows;
    for (int r = 0; r < 8; ++r) rows.push_back(row_bits(0, r, 16, 6));
    for (uint16_t style : std::initializer_list<uint16_t>{0x2106, 0x2006}) {
        SetUp();
        draw_text(0, 0, style, "(-");
        for (int r = 0; r < 8; ++r) EXPECT_EQ(rows[r], row_bits(0, r, 16, 6)) << style;
    }
}

TEST_F(Text, KanjiAtAnOddColumnInEveryHeight) {
    // "ＧＯ" (full-width G, O) followed by an ANK character.
    const char text[] =
        "\x82\x66\x82\x6e"
        "A";
    draw_text(21, 30, 0x0004, text);
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(kanji_row(0x23, 0x47, r), row_bits(21, 30 + r, 16, 4)) << r;
        ASSERT_EQ(kanji_row(0x23, 0x4F, r), row_bits(37, 30 + r, 16, 4)) << r;
        ASSERT_EQ(host::ank8x16_glyph('A')[r], row_bits(53, 30 + r, 8, 4)) << r;
    }
    EXPECT_EQ(0, changed_outside(21, 30, 60, 45));

    SetUp();
    draw_text(21, 30, 0x3004, text);  // half height and bold
    for (int r = 0; r < 8; ++r) {
        uint16_t w = kanji_row(0x23, 0x47, 2 * r) | kanji_row(0x23, 0x47, 2 * r + 1);
        ASSERT_EQ(uint32_t(w | rotl16(w)), row_bits(21, 30 + r, 16, 4)) << r;
    }
    EXPECT_EQ(0, changed_outside(21, 30, 60, 37));

    SetUp();
    draw_text(21, 30, 0x4004, "\x82\x66");  // reverse covers all 16 pixels
    for (int r = 0; r < 16; ++r)
        ASSERT_EQ(uint32_t(static_cast<uint16_t>(~kanji_row(0x23, 0x47, r))), row_bits(21, 30 + r, 16, 4));
}

TEST_F(Text, NothingIsWrittenOffThePage) {
    // Right edge: what lies on the page is exact, nothing wraps to the
    // next row.
    draw_text(636, 0, 0x4007, "AB");
    for (int r = 0; r < 16; ++r) {
        uint8_t want = static_cast<uint8_t>(~host::ank8x16_glyph('A')[r]);
        EXPECT_EQ(uint32_t(want >> 4), row_bits(636, r, 4, 7)) << r;
    }
    EXPECT_EQ(0, changed_outside(636, 0, 639, 15));

    // Left, bottom and far-off positions.
    SetUp();
    draw_text(-3, 392, 0x4007,
              "\x82\x66"
              "A");
    for (int r = 0; r < 8; ++r) {
        uint16_t want = static_cast<uint16_t>(~kanji_row(0x23, 0x47, r));
        EXPECT_EQ(uint32_t(want & 0x1FFF), row_bits(0, 392 + r, 13, 7)) << r;
    }
    EXPECT_EQ(0, changed_outside(0, 392, 639, 399));
    for (int16_t x : std::initializer_list<int16_t>{-32768, -700, 700, 32767})
        draw_text(x, 0, 0x4007,
                  "\x82\x66"
                  "AB");
    for (int16_t y : std::initializer_list<int16_t>{-32768, -16, 400, 32767})
        draw_text(0, y, 0x4007,
                  "\x82\x66"
                  "AB");
    EXPECT_EQ(0, changed_outside(0, 392, 639, 399));
}

TEST_F(Text, LeadByteAtTheEndOfTheStringEndsIt) {
    const char text[] = {'A', '\x82', '\0', 'B', '\0'};
    draw_text(0, 0, 0x0007, text);
    EXPECT_EQ(0, changed_outside(0, 0, 7, 15));
    EXPECT_NE(0u, row_bits(0, 5, 8, 7));
}

// -------------------------------------------------------- draw_big_text

// Bold of big text on a 16-pixel row as stored: pixels 0..6 and 8..14
// take their right-hand neighbour, pixel 15 takes pixel 0.
uint16_t big_bold(uint16_t row) {
    uint16_t out = row;
    for (int p = 0; p < 16; ++p) {
        int from = p == 15 ? 0 : p + 1;
        if (p == 7) continue;
        if (row & (0x8000 >> from)) out |= static_cast<uint16_t>(0x8000 >> p);
    }
    return out;
}

TEST_F(Text, BigTextGoalBanner) {
    // "ＧＯＡＬ!!" at scale 2 in style 0x37: bold, white, ANK from the
    // kanji font: 160 x 32.
    draw_big_text(240, 84, 2, 0x37, "\x82\x66\x82\x6e\x82\x60\x82\x6b!!");
    struct Char {
        int x;
        uint8_t j1, j2;
    };
    const Char chars[] = {{240, 0x23, 0x47}, {272, 0x23, 0x4F}, {304, 0x23, 0x41},
                          {336, 0x23, 0x4C}, {368, 0x29, '!'},  {384, 0x29, '!'}};
    for (const Char& c : chars) {
        for (int i = 0; i < 16; ++i) {
            uint16_t row = big_bold(kanji_row(c.j1, c.j2, i));
            int width = c.j1 == 0x29 ? 8 : 16;
            if (width == 8) row &= 0xFF00;  // ANK: the left half only
            for (int j = 0; j < width; ++j) {
                uint8_t want = (row & (0x8000 >> j)) ? 7 : BACKGROUND;
                for (int d = 0; d < 4; ++d)
                    ASSERT_EQ(want, at(c.x + 2 * j + d % 2, 84 + 2 * i + d / 2))
                        << c.x << " " << i << "," << j;
            }
        }
    }
    EXPECT_EQ(0, changed_outside(240, 84, 399, 115));
    int lit = 0;
    for (int x = 240; x < 400; ++x) lit += at(x, 84 + 2 * 7) == 7;
    EXPECT_GT(lit, 20);
}

TEST_F(Text, BigTextFontsScaleAndTheWriteRule) {
    // ANK from the 8x16 font unless bit 4; no bold without bit 5.
    draw_big_text(10, 10, 3, 0x02, "A");
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ((host::ank8x16_glyph('A')[i] & (0x80 >> j)) ? 2 : BACKGROUND,
                      at(10 + 3 * j + 2, 10 + 3 * i + 1));
    EXPECT_EQ(0, changed_outside(10, 10, 10 + 23, 10 + 47));

    // The clip window and the half-tone state apply.
    SetUp();
    set_clip_window(0, 0, 330, 399);
    apply_colour_code(0x8F);  // colour bit 0 half-toned: odd columns lose it
    draw_big_text(300, 0, 4, 0x0F, "\x82\x66");
    bool even = false, odd = false;
    for (int y = 0; y < 64; ++y)
        for (int x = 300; x < 364; ++x) {
            uint8_t p = at(x, y);
            if (x > 330) {
                ASSERT_EQ(BACKGROUND, p);
            }
            if (p == 15) {
                even = true;
                ASSERT_EQ(0, x % 2);
            }
            if (p == 14) {
                odd = true;
                ASSERT_EQ(1, x % 2);
            }
        }
    EXPECT_TRUE(even && odd);

    // Far-off squares are dropped, not wrapped onto the page.
    SetUp();
    draw_big_text(32000, 32000, 255, 0x07, "\x82\x66\x82\x66");
    draw_big_text(-32768, 0, 255, 0x37, "AA");
    EXPECT_EQ(0, changed_outside(0, 0, -1, -1));
}

// ----------------------------------------------------- write_text_cells

struct CellCase {
    const char* name;
    int column, row;
    uint8_t value;
    const char* format;
    std::vector<int16_t> values;
    std::vector<uint16_t> cells;
    uint8_t attribute;
};

TEST(TextCells, FormatsAndAttributes) {
    auto ank = [](const char* s) {
        std::vector<uint16_t> v;
        for (; *s; ++s) v.push_back(static_cast<uint8_t>(*s));
        return v;
    };
    const CellCase cases[] = {
        {"tick display", 75, 24, 7, "#2/#2", {7, 123}, ank(" 7/23"), 0xE1},
        {"six-wide negative", 3, 2, 7, "#6", {-45}, ank("   -45"), 0xE1},
        {"four-wide hex", 0, 0, 7, "#H4", {0x00AF}, ank("  AF"), 0xE1},
        {"hex keeps the units digit", 0, 0, 7, "#H6", {0}, ank("     0"), 0xE1},
        {"hex all digits", 0, 0, 7, "#H6", {-1}, ank("  FFFF"), 0xE1},
        {"hex last digits only", 0, 0, 7, "#H2", {0x1234}, ank("34"), 0xE1},
        {"decimal zero", 0, 0, 7, "#5", {0}, ank("    0"), 0xE1},
        {"decimal most negative", 0, 0, 7, "#6", {-32768}, ank("-32768"), 0xE1},
        {"decimal largest", 0, 0, 7, "#6", {32767}, ank(" 32767"), 0xE1},
        {"decimal cut to width", 0, 0, 7, "x#1y", {-45}, ank("x5y"), 0xE1},
        {"missing values are 0", 0, 0, 7, "#3#3", {5}, ank("  5  0"), 0xE1},
        {"closed curtain", 10, 5, 0x20, "  ", {}, ank("  "), 0x05},
        {"red blinking", 0, 0, 0x12, "R", {}, ank("R"), 0x43},
        {"full width",
         0,
         1,
         7,
         "\x82\x66"
         "A",
         {},
         {0x4703, 0xC703, 'A'},
         0xE1},
    };
    for (const CellCase& k : cases) {
        auto& v = host::video();
        std::memset(v.text_code, 0, sizeof v.text_code);
        std::memset(v.text_attr, 0, sizeof v.text_attr);
        if (k.values.empty())
            write_text_cells(k.column, k.row, k.value, k.format);
        else if (k.values.size() == 1)
            write_text_cells(k.column, k.row, k.value, k.format, {k.values[0]});
        else
            write_text_cells(k.column, k.row, k.value, k.format, {k.values[0], k.values[1]});
        int first = k.row * 80 + k.column;
        for (size_t i = 0; i < k.cells.size(); ++i) {
            EXPECT_EQ(k.cells[i], v.text_code[first + i]) << k.name << " cell " << i;
            EXPECT_EQ(k.attribute, v.text_attr[first + i]) << k.name << " cell " << i;
        }
        int written = 0;
        for (int c = 0; c < host::TEXT_CELLS; ++c) written += v.text_attr[c] != 0;
        EXPECT_EQ(static_cast<int>(k.cells.size()), written) << k.name;
    }
}

TEST(TextCells, CellsRunOnAlongTextMemoryAndStopAtItsEnd) {
    auto& v = host::video();
    std::memset(v.text_code, 0, sizeof v.text_code);
    std::memset(v.text_attr, 0, sizeof v.text_attr);
    write_text_cells(79, 0, 7, "AB");  // no wrapping: B is the next row's first cell
    EXPECT_EQ('A', v.text_code[79]);
    EXPECT_EQ('B', v.text_code[80]);
    write_text_cells(78, 24, 7, "CDEFG");
    EXPECT_EQ('C', v.text_code[1998]);
    EXPECT_EQ('D', v.text_code[1999]);
    write_text_cells(-3, 0, 7, "HIJK");
    EXPECT_EQ('K', v.text_code[0]);
    write_text_cells(0, 1000000000, 7, "X");
    write_text_cells(0, -1000000000, 7, "X");
    const char lead_at_end[] = {'Z', '\x82', '\0'};
    write_text_cells(0, 3, 7, lead_at_end);
    EXPECT_EQ('Z', v.text_code[240]);
    EXPECT_EQ(0, v.text_attr[241]);
    int written = 0;
    for (int c = 0; c < host::TEXT_CELLS; ++c) written += v.text_attr[c] != 0;
    EXPECT_EQ(2 + 2 + 1 + 1, written);
}

TEST(TextCells, ShiftJisToJis) {
    struct {
        uint8_t a, b;
        uint16_t jis;
    } cases[] = {
        {0x82, 0x66, 0x2347},                        // Ｇ
        {0x81, 0x40, 0x2121},                        // ideographic space
        {0x81, 0x9E, 0x217E},                        // last cell of an odd row
        {0x81, 0x9F, 0x2221},                        // first cell of an even row
        {0x82, 0xA0, 0x2422},                        // あ
        {0x88, 0x9F, 0x3021},                        // 亜
        {0xE0, 0x40, 0x5F21}, {0xEA, 0xA4, 0x7426},  // 熙, the last kanji
    };
    for (auto& k : cases) EXPECT_EQ(k.jis, sjis_to_jis(k.a, k.b)) << std::hex << int{k.a} << " " << int{k.b};
}

}  // namespace

// The race display's labels are half-height text: the one-row bar of "e"
// and crossbar of "H" must survive the odd-row rule.
TEST(FontRom, HalfHeightLettersKeepTheirHorizontalStrokes) {
    uint8_t g[32];
    for (char c : {'e', 'H', 'A'}) {
        host::kanji_glyph(0x29, static_cast<uint8_t>(c), g);
        const uint8_t* ank = host::ank8x16_glyph(static_cast<uint8_t>(c));
        uint8_t kept = 0, all = 0;
        for (int i = 0; i < 8; ++i) {
            kept |= g[2 * (2 * i + 1)];
            all |= static_cast<uint8_t>(ank[2 * i] | ank[2 * i + 1]);
        }
        EXPECT_EQ(kept, all) << c;
        // A full-width row (the bar) appears in some odd row.
        bool bar = false;
        for (int i = 0; i < 8; ++i) bar |= __builtin_popcount(g[2 * (2 * i + 1)]) >= 5;
        EXPECT_TRUE(bar) << c;
    }
}
