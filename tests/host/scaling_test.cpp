// The window's one pass from the machine state to its pixels: the vector
// paths give the pixels of the portable ones, and composing straight into
// a view gives what composing the screen and then scaling it gives, line
// by line, with an overlay over some lines and the rest left alone.
#include "host/scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"

namespace kh = kvr::host;

namespace {

// Checks both expanders against a colour worked out by hand from the palette, rather than only
// against each other, so an error the two share would still show.
TEST(Scaling, PaletteRowsGiveEachIndexItsColourOnceOrTwice) {
    std::mt19937 rng(5642);
    for (int round = 0; round < 20; ++round) {
        uint8_t palette[16][3];
        for (auto& entry : palette)
            for (auto& level : entry) level = static_cast<uint8_t>(rng() & 15);
        // The table is built from the palette as it stands here, so each round needs a new one
        // after its palette is drawn.
        const kh::PaletteRows rows(palette);
        std::vector<uint8_t> src(640);
        // Page bytes beyond 15 as well: only their low nibble counts.
        for (uint8_t& p : src) p = static_cast<uint8_t>(rng() & (round % 2 ? 0xFF : 15));
        for (int scale : {1, 2}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", scale " + std::to_string(scale));
            // The eight extra entries catch a block-wise writer that runs past the row. The marker
            // can't pass for a colour, since the expected colours below have a zero top byte.
            std::vector<uint32_t> fast(640 * scale + 8, 0xDEADBEEF), portable(640 * scale + 8, 0xDEADBEEF);
            rows.expand(src.data(), fast.data(), scale);
            rows.expand_portable(src.data(), portable.data(), scale);
            for (int x = 0; x < 640 * scale; ++x) {
                // At scale 2 window pixels 6 and 7 both come from source byte 3. In the odd rounds
                // a byte such as 0xA7 must count as index 7.
                const int i = src[x / scale] & 15;
                // Levels run from 0 to 15, and 17 times the level spreads them over 0 to 255:
                // level 10 gives 170, or 0xAA. Red lands in bits 16 to 23, green in 8 to 15, blue
                // in 0 to 7.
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

TEST(Scaling, PaletteRunsOfAnyLengthGiveEachIndexItsColour) {
    std::mt19937 rng(811);
    uint8_t palette[16][3];
    for (auto& entry : palette)
        for (auto& level : entry) level = static_cast<uint8_t>(rng() & 15);
    const kh::PaletteRows rows(palette);
    // Lengths around the vector code's block of 32 and a native row's.
    for (const int count : {0, 1, 2, 31, 32, 33, 63, 65, 1000, 2560, 3839}) {
        SCOPED_TRACE("count " + std::to_string(count));
        std::vector<uint8_t> src(static_cast<size_t>(count));
        for (uint8_t& p : src) p = static_cast<uint8_t>(rng() & 0xFF);
        // With a count of 0 only the eight guard entries exist, and all of them must keep the
        // marker.
        std::vector<uint32_t> out(static_cast<size_t>(count) + 8, 0xDEADBEEF);
        // The source bytes use all eight bits, so the run and the single lookup by colour() must
        // also agree on values above 15, both in whole blocks and in the pixels left over.
        rows.expand_run(src.data(), out.data(), count);
        for (int x = 0; x < count; ++x)
            ASSERT_EQ(out[static_cast<size_t>(x)], rows.colour(src[static_cast<size_t>(x)])) << x;
        for (int x = count; x < count + 8; ++x)
            EXPECT_EQ(out[static_cast<size_t>(x)], 0xDEADBEEF) << "written past the run";
    }
}

TEST(Scaling, WidenedLinesAreThePortableOnes) {
    std::vector<uint32_t> src(70);
    // The multiplier is odd, so the 70 values all differ modulo 2^32 and a pixel taken from the
    // wrong place shows up as a wrong value.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u);
    for (int scale = 1; scale <= 6; ++scale) {
        for (int n = 0; n <= 70; ++n) {
            SCOPED_TRACE(std::to_string(n) + " pixels at scale " + std::to_string(scale));
            // The buffers are sized for the largest case, 70 pixels at scale 6, plus four entries.
            // Entry n * scale therefore exists even when it is 420.
            std::vector<uint32_t> fast(70 * 6 + 4, 1), portable(70 * 6 + 4, 1);
            kh::widen_line(src.data(), n, fast.data(), scale);
            kh::widen_line_portable(src.data(), n, portable.data(), scale);
            // The whole buffers are compared, guard entries included, so the checks below on the
            // portable result hold for the fast one too.
            ASSERT_EQ(fast, portable);
            for (int x = 0; x < n * scale; ++x) ASSERT_EQ(portable[x], src[x / scale]);
            ASSERT_EQ(portable[n * scale], 1u) << "written past the line";
        }
    }
}

// An overlay that draws a bar of its own over lines 100..139.
class Bar final : public kh::Overlay {
public:
    // The end is exclusive: 140 is the first line without the bar.
    kh::RowBand lines() const override { return {100, 140}; }
    void draw_line(int y, uint32_t* line) const override {
        for (int x = 50 + y; x < 300 + y; ++x) line[x] = 0x00ABCDEF;
    }
};

// A random screen: graphics, palette, mode, and text rows of every kind
// (hidden, glyphs, a closed curtain in one colour or in two, half open).
void random_screen(std::mt19937& rng, int round) {
    // This is the machine's shared state, not a copy, so callers save it first and put it back
    // when they are done.
    auto& v = kh::video();
    // Only the page on display gets new pixels below; the other one keeps what it held.
    v.display_page = round & 1;
    v.lines200 = round % 3 != 0;
    v.graphics_shown = round != 4;
    for (auto& entry : v.palette)
        for (auto& level : entry) level = static_cast<uint8_t>(rng() & 15);
    for (uint8_t& p : v.pages[v.display_page].pixels) p = static_cast<uint8_t>(rng() & 15);
    for (int cell = 0; cell < kh::TEXT_CELLS; ++cell) {
        const int row = cell / 80, column = cell % 80;
        // Adding the round moves the five kinds along the rows: row 0 is hidden in round 0, has
        // glyphs in round 1 and a closed curtain in round 2.
        switch ((row + round) % 5) {
            case 0:  // hidden
                v.text_attr[cell] = 0xE0;
                v.text_code[cell] = ' ';
                break;
            case 1:  // glyphs in white and colours, some kanji halves
                // Bit 0 is forced on, unlike in the hidden cells' 0xE0, while the other bits,
                // colour among them, stay random.
                v.text_attr[cell] = static_cast<uint8_t>((rng() & 0xFE) | 1);
                // Two cells in three get a code from 0x21 to 0x7A, the rest one from 0x2421 to
                // 0x247A.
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
                // The edge between the two attributes moves ten columns a round: none in round 0,
                // the first 30 columns in round 3, 70 in round 7, then none again in round 8.
                v.text_attr[cell] = column < 10 * (round % 8) ? 0x05 : 0xE1;
                v.text_code[cell] = ' ';
                break;
        }
    }
}

TEST(Scaling, ComposingIntoAViewIsComposingThenScaling) {
    auto& v = kh::video();
    const auto saved = std::make_unique<kh::VideoState>(v);
    std::mt19937 rng(1990);
    const Bar bar;
    struct Out {
        int w, h;
    };
    // Both buffers start filled with this value, so borders, row padding and lines not flagged
    // must still hold it in the direct result to match the reference.
    const uint32_t UNTOUCHED = 0x0BADF00D;
    for (int round = 0; round < 12; ++round) {
        random_screen(rng, round);
        const kh::ScreenSource screen = kh::machine_screen();
        std::vector<uint32_t> picture(640 * 400);
        kh::compose_screen(screen, picture.data());
        // What the overlay makes of the picture.
        std::vector<uint32_t> overlaid = picture;
        // The reference draws the overlay on the unscaled picture, and only on the lines that
        // Bar::lines() reports.
        for (int y = 100; y < 140; ++y) bar.draw_line(y, overlaid.data() + y * 640);
        bool lines[400];
        // Even rounds flag every line; odd rounds flag about two in three, which leaves gaps that
        // must stay unpainted.
        for (bool& l : lines) l = round % 2 == 0 || rng() % 3 != 0;
        // The sizes cover whole scales 1, 2 and 3, a window slightly larger than scale 2 that
        // leaves borders, a fractional scale, and a window smaller than the screen.
        for (const Out out :
             {Out{640, 400}, Out{1280, 800}, Out{1300, 810}, Out{1920, 1200}, Out{700, 500}, Out{330, 210}}) {
            for (const kh::Overlay* overlay :
                 {static_cast<const kh::Overlay*>(nullptr), static_cast<const kh::Overlay*>(&bar)}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(out.w) + "x" +
                             std::to_string(out.h) + (overlay ? ", overlay" : ""));
                for (const kh::Scaling scaling : {kh::Scaling::Integer, kh::Scaling::Fit}) {
                    const kh::ViewRect view = kh::place_view(out.w, out.h, false, scaling);
                    // Each row is three pixels longer than the window is wide, so code that took
                    // the width for the pitch would shift every row after the first.
                    const int pitch = out.w * 4 + 12;
                    std::vector<uint8_t> got(static_cast<size_t>(pitch) * out.h), want(got.size());
                    for (size_t i = 0; i + 4 <= got.size(); i += 4) {
                        std::memcpy(&got[i], &UNTOUCHED, 4);
                        std::memcpy(&want[i], &UNTOUCHED, 4);
                    }
                    kh::compose_into_view(screen, lines, got.data(), pitch, view, overlay);
                    const std::vector<uint32_t>& source = overlay ? overlaid : picture;
                    // The reference scales the flagged lines one at a time from the finished
                    // picture, the slow way that the single pass has to equal.
                    for (int y = 0; y < 400; ++y)
                        if (lines[y]) kh::scale_picture(source.data(), want.data(), pitch, view, y, 1);
                    if (got != want) {
                        // The search needs no bound, because the buffers are known to differ. With
                        // a pitch of 2572, byte 5150 is row 2 with 6 bytes over, so column 1; a
                        // column at or beyond the window's width lies in the padding.
                        size_t i = 0;
                        while (got[i] == want[i]) ++i;
                        FAIL() << "first difference at window pixel " << (i % pitch) / 4 << "," << i / pitch;
                    }
                }
            }
        }
    }
    v = *saved;
}

TEST(Scaling, PlacesOfThePictureForEachScaling) {
    struct Case {
        int w, h;
        bool four_three;
        kh::Scaling scaling;
        kh::ViewRect want;
    };
    using S = kh::Scaling;
    // For 1000x700 the whole scale is 1, leaving margins of 180 and 150. Fit is limited by the
    // width, 1000 / 640 = 1.5625, so the height is 625 and the margin of 37.5 rounds down to 37.
    // At 4:3 the height limits: 700 * 4 / 3 gives 933, and Integer gives the same place as Fit. An
    // empty window gives an empty view.
    const std::vector<Case> cases = {
        {1000, 700, false, S::Integer, {180, 150, 640, 400}},
        {1000, 700, false, S::Fit, {0, 37, 1000, 625}},
        {1000, 700, false, S::Smooth, {0, 37, 1000, 625}},
        {1920, 1080, false, S::Integer, {320, 140, 1280, 800}},
        {1920, 1080, false, S::Fit, {96, 0, 1728, 1080}},
        {1280, 800, false, S::Fit, {0, 0, 1280, 800}},
        {1000, 700, true, S::Integer, {33, 0, 933, 700}},
        {1000, 700, true, S::Fit, {33, 0, 933, 700}},
        {1920, 1080, true, S::Smooth, {240, 0, 1440, 1080}},
        {300, 100, false, S::Fit, {70, 0, 160, 100}},
        {0, 100, false, S::Fit, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.four_three ? " 4:3 " : " ") +
                     std::to_string(static_cast<int>(c.scaling)));
        const kh::ViewRect v = kh::place_view(c.w, c.h, c.four_three, c.scaling);
        EXPECT_EQ(v.x, c.want.x);
        EXPECT_EQ(v.y, c.want.y);
        EXPECT_EQ(v.w, c.want.w);
        EXPECT_EQ(v.h, c.want.h);
    }
}

// A screen whose every pixel has a colour of its own, composed.
std::vector<uint32_t> distinct_picture() {
    std::vector<uint32_t> p(640 * 400);
    // The largest product is 255999 * 37 = 9471963, below 0x1000000, so the modulo never wraps and
    // no two pixels share a colour.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) p[y * 640 + x] = static_cast<uint32_t>(y * 640 + x) * 37u % 0x1000000u;
    return p;
}

// "fit": no blur, and each screen pixel covers a block of floor(s) or
// ceil(s) window pixels each way, all of its own colour.
TEST(Scaling, FitGivesEachScreenPixelABlockOfFloorOrCeilOfTheScale) {
    const std::vector<uint32_t> picture = distinct_picture();
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{1000, 700}, {1920, 1080}, {2560, 1440}, {777, 555}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const kh::ViewRect view = kh::place_view(w, h, false, kh::Scaling::Fit);
        // One scale serves both directions, as the view keeps the screen's shape: 1000x700 gives
        // 1.5625, so blocks are 1 or 2 pixels each way, and 1920x1080 gives 2.7, so 2 or 3.
        const double s = view.w / 640.0;
        std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
        kh::scale_picture(picture.data(), reinterpret_cast<uint8_t*>(out.data()), w * 4, view);
        // The block of each screen pixel, by its colour.
        std::vector<int> x0(640 * 400, INT32_MAX), x1(640 * 400, -1), y0(640 * 400, INT32_MAX),
            y1(640 * 400, -1), count(640 * 400, 0);
        std::unordered_map<uint32_t, int> index;
        // Since the colours are distinct, a window pixel's colour alone tells which screen pixel
        // it came from. A blended colour would most likely be missing from the map.
        for (int i = 0; i < 640 * 400; ++i) index[picture[i]] = i;
        for (int y = view.y; y < view.y + view.h; ++y)
            for (int x = view.x; x < view.x + view.w; ++x) {
                const auto it = index.find(out[static_cast<size_t>(y) * w + x]);
                ASSERT_NE(it, index.end()) << "a colour that no screen pixel has at " << x << "," << y;
                const int i = it->second;
                x0[i] = std::min(x0[i], x);
                x1[i] = std::max(x1[i], x);
                y0[i] = std::min(y0[i], y);
                y1[i] = std::max(y1[i], y);
                ++count[i];
            }
        for (int i = 0; i < 640 * 400; ++i) {
            // A screen pixel that never appeared still has its starting limits, which make the
            // width and height negative, so the checks below fail for it as well.
            const int bw = x1[i] - x0[i] + 1, bh = y1[i] - y0[i] + 1;
            ASSERT_TRUE(bw == static_cast<int>(std::floor(s)) || bw == static_cast<int>(std::ceil(s)))
                << i << " " << bw;
            ASSERT_TRUE(bh == static_cast<int>(std::floor(s)) || bh == static_cast<int>(std::ceil(s)))
                << i << " " << bh;
            // The limits alone would accept a box with foreign pixels inside; the count shows that
            // the box is filled by this one colour.
            ASSERT_EQ(count[i], bw * bh) << "the block of screen pixel " << i << " is not whole";
        }
    }
}

TEST(Scaling, SharpBilinearBlendsOnlyOneWindowPixelAcrossEachEdge) {
    for (const auto& [source, window] : std::vector<std::pair<int, int>>{
             {640, 1000}, {400, 625}, {640, 1728}, {400, 1080}, {640, 1280}, {400, 1200}, {640, 700}}) {
        SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(window));
        const std::vector<kh::Tap> taps = kh::sharp_bilinear_taps(source, window);
        ASSERT_EQ(static_cast<int>(taps.size()), window);
        int blended = 0, last_index = -1;
        for (int i = 0; i < window; ++i) {
            const kh::Tap& t = taps[static_cast<size_t>(i)];
            // The source index may repeat or advance but not step back, or parts of the picture
            // would appear out of order.
            ASSERT_GE(t.index, last_index) << "taps go back at " << i;
            ASSERT_LT(t.index, source);
            last_index = t.index;
            // A weight other than zero mixes the source pixel at index with the one after it; a
            // zero weight takes the pixel as it is.
            if (t.weight != 0) {
                ++blended;
                // A blended neighbour blends across another edge: one
                // blended window pixel per edge.
                if (i + 1 < window && taps[static_cast<size_t>(i + 1)].weight != 0) {
                    EXPECT_NE(taps[static_cast<size_t>(i + 1)].index, t.index) << i;
                }
            }
        }
        if (window % source == 0) {
            EXPECT_EQ(blended, 0) << "a whole scale is the nearest neighbour";
        }
        // A line of n pixels has n - 1 inner edges, so 640 to 1000 may blend at most 639 window
        // pixels.
        EXPECT_LE(blended, source - 1);
        EXPECT_EQ(taps.front().index, 0);
        // The last tap must reach the last source pixel, either directly or as the second half of
        // a blend that starts one pixel before it.
        EXPECT_EQ(taps.back().index + (taps.back().weight ? 1 : 0), source - 1);
    }
}

TEST(Scaling, SmoothPaintsChangedLinesAsAWholePaintWould) {
    auto& v = kh::video();
    const auto saved = std::make_unique<kh::VideoState>(v);
    std::mt19937 rng(2027);
    const Bar bar;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1000, 700}, {1280, 800}, {1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const kh::ViewRect view = kh::place_view(w, h, false, kh::Scaling::Smooth);
        // One buffer is carried through all the rounds and only patched, while the other is
        // painted in full each round. Both start at zero, so the borders outside the view compare
        // equal.
        std::vector<uint32_t> kept(static_cast<size_t>(w) * h, 0), fresh(kept.size(), 0);
        kh::SmoothPainter painter;
        bool all[400];
        std::fill(std::begin(all), std::end(all), true);
        random_screen(rng, 1);
        // The first paint flags every line, so that the later partial paints have a complete
        // picture to build on.
        painter.paint(kh::machine_screen(), all, reinterpret_cast<uint8_t*>(kept.data()), w * 4, view, &bar);
        for (int round = 0; round < 4; ++round) {
            // Some page rows change; only their lines are flagged.
            bool lines[400] = {};
            auto& page = v.pages[v.display_page].pixels;
            for (int k = 0; k < 20; ++k) {
                const int row = static_cast<int>(rng() % (v.lines200 ? 200 : 400));
                for (int x = 0; x < 640; ++x) page[row * 640 + x] = static_cast<uint8_t>(rng() & 15);
                for (int l = 0; l < (v.lines200 ? 2 : 1); ++l) lines[row * (v.lines200 ? 2 : 1) + l] = true;
            }
            // Smooth scaling mixes neighbouring lines, so a window row between a changed line and
            // an unchanged one must come out new although only one of the two is flagged.
            painter.paint(kh::machine_screen(), lines, reinterpret_cast<uint8_t*>(kept.data()), w * 4, view,
                          &bar);
            // A new painter has nothing left from earlier rounds, so its result depends on the
            // current screen alone.
            kh::SmoothPainter whole;
            whole.paint(kh::machine_screen(), all, reinterpret_cast<uint8_t*>(fresh.data()), w * 4, view,
                        &bar);
            ASSERT_EQ(kept, fresh) << "round " << round;
        }
        // At a whole scale "smooth" is the nearest neighbour.
        if (view.w % 640 == 0) {
            // Of the three sizes only 1280x800 gets here, with a view 1280 wide; the others have
            // views 1000 and 1728 wide. The view fills that window, so no border is involved.
            std::vector<uint32_t> nearest(kept.size(), 0);
            kh::compose_into_view(kh::machine_screen(), all, reinterpret_cast<uint8_t*>(nearest.data()),
                                  w * 4, view, &bar);
            EXPECT_EQ(kept, nearest);
        }
    }
    v = *saved;
}

}  // namespace
