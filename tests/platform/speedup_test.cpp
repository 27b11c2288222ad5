// The fast paths of drawing and composing against the plain rules they
// stand for: the edge and line step division, spans in every phase and
// length under every half-tone, glyph rows cut by the page edge, and the
// composed screen over random machine states.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/compose.h"
#include "host/font_rom.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/draw_internal.h"
#include "platform/text.h"
#include "platform/video.h"

namespace kvr {
namespace {

TEST(Speedup, EdgeStepsEqualTheTwoDivisions) {
    // Every divisor a window gives and some beyond the reciprocal table;
    // every distance a clipped edge or line can have, and large ones.
    std::mt19937 rng(9801);
    for (uint32_t h = 1; h <= draw_detail::RECIPROCAL_LIMIT + 80; ++h) {
        for (uint32_t dist = 0; dist < (1u << 17); dist += (h < 64 ? 1 : 7)) {
            const draw_detail::Steps s = draw_detail::divide_steps(dist, h);
            ASSERT_EQ(s.q, static_cast<int32_t>(dist / h)) << dist << " / " << h;
            ASSERT_EQ(s.f, (dist % h) * 65536 / h) << dist << " / " << h;
        }
        for (int i = 0; i < 200; ++i) {
            const auto dist = static_cast<uint32_t>(rng() >> 1);
            ASSERT_EQ(draw_detail::divide_steps(dist, h).q, static_cast<int32_t>(dist / h))
                << dist << " / " << h;
        }
    }
}

class SpeedupPage : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset_page_guards();
        auto& v = host::video();
        v.draw_page = 0;
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
    }
    void TearDown() override {
        EXPECT_TRUE(host::page_guards_intact());
        apply_colour_code(0);
    }
    static uint8_t* page() { return host::video().pages[0].pixels; }
};

// The write rule: colour bit k of a covered pixel at column x is bit
// 7 - (x mod 8) of plane k's tile when the colour has bit k.
uint8_t rule_pixel(uint8_t colour, const uint8_t tile[4], int x) {
    uint8_t v = 0;
    for (int k = 0; k < 4; ++k)
        if ((colour >> k) & 1 && (tile[k] >> (7 - (x & 7))) & 1) v |= static_cast<uint8_t>(1 << k);
    return v;
}

TEST_F(SpeedupPage, SpansInEveryPhaseAndLengthFollowTheWriteRule) {
    for (int code : {0x00, 0x80, 0x20, 0x40, 0x10, 0xF0, 0xA0}) {
        for (uint8_t colour : {uint8_t{15}, uint8_t{9}, uint8_t{6}, uint8_t{0}}) {
            apply_colour_code(static_cast<uint8_t>(code));
            for (int left = 0; left < 24; ++left) {
                for (int len = 1; len <= 70; ++len) {
                    // Near the right edge as well, where a span ends the row.
                    for (int base : {0, 640 - 24 - 70}) {
                        const int x0 = base + left, x1 = x0 + len - 1;
                        uint8_t* row = page() + 7 * 640;
                        std::memset(row, 0xEE, 640);
                        fill_box(static_cast<int16_t>(x0), 7, static_cast<int16_t>(x1), 7, colour);
                        for (int x = 0; x < 640; ++x) {
                            const uint8_t want =
                                x >= x0 && x <= x1 ? rule_pixel(colour, halftone_state.tile, x) : 0xEE;
                            ASSERT_EQ(row[x], want) << "code " << code << " colour " << int{colour}
                                                    << " span " << x0 << ".." << x1 << " x " << x;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(SpeedupPage, GlyphRowsCutByThePageEdgeDrawWhatTheWholeGlyphDraws) {
    // The same strings inside the page and hanging over its left and right
    // edges: the pixels that stay on the page are the same, shifted.
    const char* texts[] = {"KV-R 1990", "\x82\x66\x82\x6e\x82\x60\x82\x6b!!", "Lap1  -\"--\"--"};
    for (const char* text : texts) {
        for (uint16_t style : {uint16_t{0x1207}, uint16_t{0x5202}, uint16_t{0x2201}, uint16_t{0x0007}}) {
            for (int shift : {3, 8, 13}) {
                SCOPED_TRACE(std::string(text) + " style " + std::to_string(style));
                std::memset(page(), 0, host::PAGE_PIXELS);
                draw_text(static_cast<int16_t>(200 + shift), 40, style, text);
                std::vector<uint8_t> inside(page(), page() + host::PAGE_PIXELS);
                for (int edge_x : {-(200 + shift) - 5, 640 - 30 - (200 + shift)}) {
                    std::memset(page(), 0, host::PAGE_PIXELS);
                    const int x = 200 + shift + edge_x;
                    draw_text(static_cast<int16_t>(x), 40, style, text);
                    for (int y = 40; y < 56; ++y) {
                        for (int px = 0; px < 640; ++px) {
                            const int from = px - edge_x;
                            const uint8_t want = from >= 0 && from < 640 ? inside[y * 640 + from] : 0;
                            ASSERT_EQ(page()[y * 640 + px], want) << "x " << x << " at " << px << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// The composition rule: the DisplayPage through the palette (17 x level),
// each of rows 0..199 twice in 200-line mode, nothing while graphics are
// hidden; text cells on top in their digital colours.
std::vector<uint32_t> rule_screen() {
    const host::VideoState& v = host::video();
    std::vector<uint32_t> out(640 * 400, 0);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (!v.graphics_shown) continue;
            const uint8_t p = v.pages[v.display_page & 1].pixels[(v.lines200 ? y / 2 : y) * 640 + x] & 15;
            out[y * 640 + x] = (uint32_t{v.palette[p][0] & 15u} * 17 << 16) |
                               (uint32_t{v.palette[p][1] & 15u} * 17 << 8) |
                               (uint32_t{v.palette[p][2] & 15u} * 17);
        }
    }
    for (int cell = 0; cell < host::TEXT_CELLS; ++cell) {
        const uint8_t attr = v.text_attr[cell];
        if (!(attr & 1)) continue;
        const uint16_t code = v.text_code[cell];
        uint8_t kanji[32];
        const bool full = (code >> 8) != 0;
        if (full)
            host::kanji_glyph(static_cast<uint8_t>((code & 0xFF) + 0x20),
                              static_cast<uint8_t>((code >> 8) & 0x7F), kanji);
        const uint32_t colour =
            ((attr & 0x40) ? 0xFF0000u : 0) | ((attr & 0x80) ? 0xFF00u : 0) | ((attr & 0x20) ? 0xFFu : 0);
        for (int row = 0; row < 16; ++row) {
            uint8_t bits = full ? kanji[row * 2 + ((code & 0x8000) ? 1 : 0)]
                                : host::ank8x16_glyph(static_cast<uint8_t>(code & 0xFF))[row];
            if ((attr & 0x08) && row == 15) bits = 0xFF;
            if (attr & 0x10) bits |= 0x80;
            for (int i = 0; i < 8; ++i) {
                const bool set = (bits >> (7 - i)) & 1;
                if (set != ((attr & 0x04) != 0))
                    out[((cell / 80) * 16 + row) * 640 + (cell % 80) * 8 + i] = colour;
            }
        }
    }
    return out;
}

TEST(Speedup, ComposedScreenFollowsTheCompositionRule) {
    auto& v = host::video();
    const auto saved = std::make_unique<host::VideoState>(v);
    std::mt19937 rng(1990);
    for (int round = 0; round < 14; ++round) {
        SCOPED_TRACE(round);
        v.display_page = round & 1;
        v.lines200 = (round % 3) != 0;
        v.graphics_shown = round != 5;
        for (auto& entry : v.palette)
            for (auto& level : entry) level = static_cast<uint8_t>(rng() & 15);
        for (uint8_t& p : v.pages[v.display_page].pixels)
            p = static_cast<uint8_t>(rng() & (round == 7 ? 0xFF : 15));
        for (int cell = 0; cell < host::TEXT_CELLS; ++cell) {
            // Mostly hidden cells, as in a race; whole rows of shown ones.
            const bool shown = (cell / 80) % 4 == round % 4 || rng() % 7 == 0;
            v.text_attr[cell] = static_cast<uint8_t>((rng() & 0xFE) | (shown ? 1 : 0));
            const auto kind = static_cast<uint32_t>(rng() % 3);
            v.text_code[cell] = static_cast<uint16_t>(kind == 0   ? rng() & 0xFF
                                                      : kind == 1 ? 0x2400 | (0x21 + rng() % 90)
                                                                  : rng());
            if (round >= 8) {
                // A curtain half open: closed cells (black reverse spaces)
                // with open ones (white normal spaces) between them, and
                // some underlined or lined ones.
                const bool closed = (cell / 80) % 3 != 0 || (cell % 80) < 40 + 10 * (round - 8);
                v.text_code[cell] = ' ';
                v.text_attr[cell] = closed ? 0x05 : (rng() % 5 == 0 ? 0xE9 : 0xE1);
                if (rng() % 50 == 0) v.text_attr[cell] = 0x15;
                // A closed row with one cell not shown: the graphics show there.
                if ((cell / 80) % 3 == 1 && cell % 80 == 17) v.text_attr[cell] = 0x04;
            }
        }
        std::vector<uint32_t> got(640 * 400);
        host::compose_screen(got.data());
        const std::vector<uint32_t> want = rule_screen();
        for (int i = 0; i < 640 * 400; ++i)
            ASSERT_EQ(got[i], want[i]) << "pixel " << i % 640 << "," << i / 640;
    }
    v = *saved;
}

}  // namespace
}  // namespace kvr
