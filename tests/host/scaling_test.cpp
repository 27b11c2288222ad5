// The window's one pass from the machine state to its pixels: the vector
// paths give the pixels of the portable ones, and composing straight into
// a view gives what composing the screen and then scaling it gives, line
// by line, with an overlay over some lines and the rest left alone.
#include "host/scaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"

namespace kh = kvr::host;

namespace {

// Runs the vector expand and the portable one on the same random row and holds both to a colour
// worked out here, so a mistake the two share is caught as well.
TEST(Scaling, PaletteRowsGiveEachIndexItsColourOnceOrTwice) {
    std::mt19937 rng(5642);
    for (int round = 0; round < 20; ++round) {
        uint8_t palette[16][3];
        for (auto& entry : palette)
            for (auto& level : entry) level = static_cast<uint8_t>(rng() & 15);
        const kh::PaletteRows rows(palette);
        std::vector<uint8_t> src(640);
        // Page bytes beyond 15 as well: only their low nibble counts.
        for (uint8_t& p : src) p = static_cast<uint8_t>(rng() & (round % 2 ? 0xFF : 15));
        for (int scale : {1, 2}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", scale " + std::to_string(scale));
            // The eight extra entries keep their filler only if a path stops at the row's end. No
            // colour can pass for it: the expected pixels have a zero top byte.
            std::vector<uint32_t> fast(640 * scale + 8, 0xDEADBEEF), portable(640 * scale + 8, 0xDEADBEEF);
            rows.expand(src.data(), fast.data(), scale);
            rows.expand_portable(src.data(), portable.data(), scale);
            for (int x = 0; x < 640 * scale; ++x) {
                const int i = src[x / scale] & 15;
                // Levels run 0 to 15, and 17 stretches them to 0 to 255 exactly. Levels 15, 8, 0
                // give 0xFF8800.
                const uint32_t want =
                    (palette[i][0] * 17u << 16) | (palette[i][1] * 17u << 8) | palette[i][2] * 17u;
                ASSERT_EQ(portable[x], want) << x;
                ASSERT_EQ(fast[x], want) << x;
            }
            for (int x = 640 * scale; x < 640 * scale + 8; ++x) {
                EXPECT_EQ(fast[x], 0xDEADBEEF) << "written past the row";
                EXPECT_EQ(portable[x], 0xDEADBEEF) << "written past the row";
            }
        }
    }
}

TEST(Scaling, WidenedLinesAreThePortableOnes) {
    std::vector<uint32_t> src(70);
    // The odd multiplier keeps all 70 values distinct modulo 2^32, so a pixel taken from the wrong
    // place shows.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u);
    for (int scale = 1; scale <= 6; ++scale) {
        // Every width from 0 up, so that the empty line and each leftover a vector loop can have
        // at its end are tried.
        for (int n = 0; n <= 70; ++n) {
            SCOPED_TRACE(std::to_string(n) + " pixels at scale " + std::to_string(scale));
            std::vector<uint32_t> fast(70 * 6 + 4, 1), portable(70 * 6 + 4, 1);
            kh::widen_line(src.data(), n, fast.data(), scale);
            kh::widen_line_portable(src.data(), n, portable.data(), scale);
            // Compares the whole buffers, filler included. The check past the end of the portable
            // line below therefore holds for the fast one too.
            ASSERT_EQ(fast, portable);
            for (int x = 0; x < n * scale; ++x) ASSERT_EQ(portable[x], src[x / scale]);
            ASSERT_EQ(portable[n * scale], 1u) << "written past the line";
        }
    }
}

// An overlay that draws a bar of its own over lines 100..139.
class Bar final : public kh::Overlay {
public:
    kh::RowBand lines() const override { return {100, 140}; }
    void draw_line(int y, uint32_t* line) const override {
        for (int x = 50 + y; x < 300 + y; ++x) line[x] = 0x00ABCDEF;
    }
};

// A random screen: graphics, palette, mode, and text rows of every kind
// (hidden, glyphs, a closed curtain in one colour or in two, half open).
void random_screen(std::mt19937& rng, int round) {
    auto& v = kh::video();
    // The page must be chosen before the pixels are filled, as only the displayed page gets random
    // ones. Rounds 0, 3, 6 and 9 clear lines200, and round 4 alone hides the graphics.
    v.display_page = round & 1;
    v.lines200 = round % 3 != 0;
    v.graphics_shown = round != 4;
    for (auto& entry : v.palette)
        for (auto& level : entry) level = static_cast<uint8_t>(rng() & 15);
    for (uint8_t& p : v.pages[v.display_page].pixels) p = static_cast<uint8_t>(rng() & 15);
    for (int cell = 0; cell < kh::TEXT_CELLS; ++cell) {
        const int row = cell / 80, column = cell % 80;
        // Neighbouring rows differ in kind, and adding the round moves the kinds on by a row, so
        // five rounds in a row give a text row all five.
        switch ((row + round) % 5) {
            case 0:  // hidden
                v.text_attr[cell] = 0xE0;
                v.text_code[cell] = ' ';
                break;
            case 1:  // glyphs in white and colours, some kanji halves
                // Bit 0 is forced on; of the five kinds only the hidden one has it clear.
                v.text_attr[cell] = static_cast<uint8_t>((rng() & 0xFE) | 1);
                v.text_code[cell] =
                    static_cast<uint16_t>(rng() % 3 ? 0x21 + rng() % 90 : 0x2400 | (0x21 + rng() % 90));
                break;
            case 2:  // a closed curtain
                v.text_attr[cell] = 0x05;
                v.text_code[cell] = ' ';
                break;
            case 3:  // closed in two colours
                v.text_attr[cell] = column < 40 ? 0x05 : 0x25;
                v.text_code[cell] = ' ';
                break;
            default:  // half open
                // The closed part grows by ten columns a round, from none in round 0 to 70 in
                // round 7, then starts again.
                v.text_attr[cell] = column < 10 * (round % 8) ? 0x05 : 0xE1;
                v.text_code[cell] = ' ';
                break;
        }
    }
}

TEST(Scaling, ComposingIntoAViewIsComposingThenScaling) {
    auto& v = kh::video();
    // The random screens are written into the machine's own video state, so a copy is kept to put
    // back at the end.
    const auto saved = std::make_unique<kh::VideoState>(v);
    std::mt19937 rng(1990);
    const Bar bar;
    struct Out {
        int w, h;
    };
    const uint32_t UNTOUCHED = 0x0BADF00D;
    for (int round = 0; round < 12; ++round) {
        random_screen(rng, round);
        const kh::ScreenSource screen = kh::machine_screen();
        std::vector<uint32_t> picture(640 * 400);
        kh::compose_screen(screen, picture.data());
        // What the overlay makes of the picture.
        std::vector<uint32_t> overlaid = picture;
        // Draws the bar over the full-size picture, on the same lines that Bar::lines() reports.
        // Scaling this copy gives the expected pixels for the overlay runs.
        for (int y = 100; y < 140; ++y) bar.draw_line(y, overlaid.data() + y * 640);
        bool lines[400];
        // Even rounds compose all 400 lines; odd ones drop about a third at random, and the pixels
        // of those must stay untouched.
        for (bool& l : lines) l = round % 2 == 0 || rng() % 3 != 0;
        // Exact multiples of 640x400 (one, two and three times), sizes that are no multiple, and
        // one smaller than the screen.
        for (const Out out :
             {Out{640, 400}, Out{1280, 800}, Out{1300, 810}, Out{1920, 1200}, Out{700, 500}, Out{330, 210}}) {
            for (const kh::Overlay* overlay :
                 {static_cast<const kh::Overlay*>(nullptr), static_cast<const kh::Overlay*>(&bar)}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(out.w) + "x" +
                             std::to_string(out.h) + (overlay ? ", overlay" : ""));
                const kh::ViewRect view = kh::fit_view(out.w, out.h);
                // Twelve spare bytes end each row, 2572 for a width of 640, so code that takes the
                // width for the pitch goes wrong from the second row on.
                const int pitch = out.w * 4 + 12;
                // Both buffers start with the same marker throughout. Margins, row padding and
                // skipped lines then count in the comparison: a stray write there is a difference.
                std::vector<uint8_t> got(static_cast<size_t>(pitch) * out.h), want(got.size());
                for (size_t i = 0; i + 4 <= got.size(); i += 4) {
                    std::memcpy(&got[i], &UNTOUCHED, 4);
                    std::memcpy(&want[i], &UNTOUCHED, 4);
                }
                kh::compose_into_view(screen, lines, got.data(), pitch, view, overlay);
                const std::vector<uint32_t>& source = overlay ? overlaid : picture;
                // The reference is scaled one picture line per call, for the chosen lines only.
                for (int y = 0; y < 400; ++y)
                    if (lines[y]) kh::scale_picture(source.data(), want.data(), pitch, view, y, 1);
                if (got != want) {
                    // The search needs no bound, since the buffers have equal size and are known
                    // to differ. The byte offset then gives the place: with pitch 2572, byte 5154
                    // is row 2, pixel 2.
                    size_t i = 0;
                    while (got[i] == want[i]) ++i;
                    FAIL() << "first difference at window pixel " << (i % pitch) / 4 << "," << i / pitch;
                }
            }
        }
    }
    v = *saved;
}

}  // namespace
