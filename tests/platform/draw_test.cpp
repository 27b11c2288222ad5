/*
 * Checks the drawing primitives by running them on page 0 and comparing the pixels they leave with
 * sets worked out by hand. Most tests draw, collect the nonzero pixels with lit() and compare them
 * with spans(); the half-tone tests read single colours instead. The clip window and the half-tone
 * pattern are state that outlasts a call, so the order of set_clip_window, apply_colour_code and
 * the drawing calls matters within a test. A seeded random test then checks that nothing is
 * written outside the window or the page, and the last test writes a sample picture as a PNG file.
 */
#include "platform/draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"
#include "host/png_writer.h"
#include "platform/video.h"
#include "support/page_fixture.h"

using namespace kvr;

namespace {

using Pixel = std::pair<int, int>;  // x, y
using PixelSet = std::set<Pixel>;

class Draw : public test::PageTest<0> {
protected:
    // Every pixel that is not 0.
    static PixelSet lit() {
        // The page is one byte per pixel, stored row by row, so (x, y) is at y * 640 + x. Anything
        // drawn in colour 0 is invisible to this set, which is why the tests draw in other
        // colours.
        PixelSet s;
        const uint8_t* p = host::video().pages[0].pixels;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                if (p[y * 640 + x] != 0) s.insert({x, y});
        return s;
    }

    // Only the pixels are reset. The clip window and the half-tone pattern stay as they were, so a
    // test that narrowed the window must set it again before drawing elsewhere.
    static void clear() { std::memset(host::video().pages[0].pixels, 0, host::PAGE_PIXELS); }
};

// Row spans y: x0..x1 inclusive.
struct Span {
    // Both ends belong to the span, so x0 == x1 is one pixel and x0 > x1 is none. Negative values
    // are allowed, which lets a shape be given as offsets from a centre.
    int y, x0, x1;
};

// Overlapping spans merge, because the result is a set.
PixelSet spans(std::initializer_list<Span> list) {
    PixelSet s;
    for (const Span& sp : list)
        for (int x = sp.x0; x <= sp.x1; ++x) s.insert({x, sp.y});
    return s;
}

// Moves a shape given around (0, 0) to its place on the page.
PixelSet shifted(const PixelSet& s, int dx, int dy) {
    PixelSet out;
    for (auto [x, y] : s) out.insert({x + dx, y + dy});
    return out;
}

}  // namespace

// ---------------------------------------------------------------- lines

TEST_F(Draw, LineExamples) {
    // Even an exact diagonal is not a plain run of (k, k): the expected line has a second pixel in
    // column 4, runs one row ahead from there, and closes with two pixels in row 9.
    draw_line(0, 0, 9, 9, 7);
    EXPECT_EQ(
        lit(),
        (PixelSet{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 9}}));
    clear();
    // Eleven columns spread over four rows, in runs of 3, 2, 3 and 3 pixels.
    draw_line(0, 0, 10, 3, 7);
    EXPECT_EQ(lit(), spans({{0, 0, 2}, {1, 3, 4}, {2, 5, 7}, {3, 8, 10}}));
    // The end points in the other order give the same pixels.
    clear();
    draw_line(10, 3, 0, 0, 7);
    EXPECT_EQ(lit(), spans({{0, 0, 2}, {1, 3, 4}, {2, 5, 7}, {3, 8, 10}}));
}

TEST_F(Draw, HorizontalAndVerticalLines) {
    struct Case {
        int16_t x0, y0, x1, y1;
        PixelSet want;
    };
    const Case cases[] = {
        {5, 20, 30, 20, spans({{20, 5, 30}})},
        {30, 20, 5, 20, spans({{20, 5, 30}})},
        {7, 7, 7, 7, spans({{7, 7, 7}})},
        {12, 3, 12, 9,
         spans({{3, 12, 12}, {4, 12, 12}, {5, 12, 12}, {6, 12, 12}, {7, 12, 12}, {8, 12, 12}, {9, 12, 12}})},
        // Leftward and steep: still one pixel per row, ends included.
        {20, 0, 17, 6,
         spans({{0, 20, 20}, {1, 20, 20}, {2, 19, 19}, {3, 19, 19}, {4, 18, 18}, {5, 18, 18}, {6, 17, 17}})},
    };
    for (const Case& c : cases) {
        clear();
        draw_line(c.x0, c.y0, c.x1, c.y1, 3);
        EXPECT_EQ(lit(), c.want) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST_F(Draw, LineCutAtWindowTopTruncates) {
    set_clip_window(0, 10, 639, 399);
    // Leftward: x = 20 + (-15 * 10) / 20 = 20 - 7 (toward zero), not 12.
    draw_line(20, 0, 5, 20, 7);
    PixelSet s = lit();
    ASSERT_FALSE(s.empty());
    // Starts below the page, so the first pixel found replaces it.
    int top = 1000;
    for (auto [x, y] : s) top = std::min(top, y);
    EXPECT_EQ(top, 10);
    // The line moves left on its way down, so the rightmost pixel of row 10 is the place where it
    // enters the window: 20 - 7 = 13.
    int max_on_top_row = -1;
    for (auto [x, y] : s)
        if (y == 10) max_on_top_row = std::max(max_on_top_row, x);
    EXPECT_EQ(max_on_top_row, 13);
    EXPECT_TRUE(s.count({5, 20}));

    // Rightward: x = 0 + (15 * 10) / 20 = 7.
    clear();
    draw_line(0, 0, 15, 20, 7);
    s = lit();
    // This line moves right on its way down, so here the leftmost pixel of row 10 is the entry
    // point.
    int min_on_top_row = 1000;
    for (auto [x, y] : s)
        if (y == 10) min_on_top_row = std::min(min_on_top_row, x);
    EXPECT_EQ(min_on_top_row, 7);
}

TEST_F(Draw, LineCutAtWindowSidesStaysInside) {
    // The three lines cross the window with both ends outside it. One of them starts and ends far
    // beyond the page's rows, at -1000 and 1000.
    set_clip_window(100, 50, 200, 150);
    draw_line(0, 0, 300, 200, 7);
    draw_line(300, 60, -50, 140, 7);
    draw_line(150, -1000, 150, 1000, 7);
    PixelSet s = lit();
    ASSERT_FALSE(s.empty());
    for (auto [x, y] : s) {
        EXPECT_GE(x, 100);
        EXPECT_LE(x, 200);
        EXPECT_GE(y, 50);
        EXPECT_LE(y, 150);
    }
    // The vertical line reaches both window rows.
    EXPECT_TRUE(s.count({150, 50}));
    EXPECT_TRUE(s.count({150, 150}));
    // Wholly outside: nothing.
    clear();
    // Both lines miss by a single column: the first gets no further right than 99, the second
    // starts at 201.
    draw_line(0, 0, 99, 400, 7);
    draw_line(201, 0, 639, 0, 7);
    EXPECT_TRUE(lit().empty());
}

TEST_F(Draw, ThickLines) {
    struct Case {
        int16_t x0, y0, x1, y1;
        PixelSet want;
    };
    // Thick lines are made of pixel pairs that start at an even column, so a vertical line at x =
    // 3 lights columns 2 and 3. Both directions must give this same set.
    PixelSet vertical;
    for (int y = 0; y <= 9; ++y) vertical.insert({{2, y}, {3, y}});
    const Case cases[] = {
        // The half pair rounds up: pixels 0..3.
        {0, 5, 1, 5, spans({{5, 0, 3}})},
        {3, 0, 3, 9, vertical},
        {3, 9, 3, 0, vertical},
        // Odd start, odd distance: ends on the end point's pair.
        {3, 5, 6, 5, spans({{5, 2, 7}})},
        // Even distance: no extra pair.
        {4, 2, 8, 2, spans({{2, 4, 9}})},
    };
    // A start at x = 3 belongs to pair 1 (columns 2 and 3) and an end at x = 6 to pair 3 (columns
    // 6 and 7), hence 2..7. From 4 to 8 the pairs are 2 to 4, hence 4..9.
    for (const Case& c : cases) {
        clear();
        draw_thick_line(c.x0, c.y0, c.x1, c.y1, 7);
        EXPECT_EQ(lit(), c.want) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST_F(Draw, ThickLineExtraPairAtBorderIsDropped) {
    // A rightward line from an even x over an odd distance in one row
    // would end one pair past its end point: past the page's right edge
    // here, and past the editor window's right edge below.
    draw_thick_line(636, 5, 639, 5, 7);
    // The dropped pair would be columns 640 and 641, which in the row-by-row page are the first
    // two pixels of row 6.
    EXPECT_EQ(lit(), spans({{5, 636, 639}}));
    clear();
    set_clip_window(120, 0, 519, 399);
    // Pairs 258 and 259 cover 516..519; one more would light 520 and 521, outside the window
    // though still on the page.
    draw_thick_line(516, 5, 519, 5, 7);
    EXPECT_EQ(lit(), spans({{5, 516, 519}}));
    // Leftward from an odd x over two rows: the final pair would be pair -1.
    clear();
    set_clip_window(0, 0, 639, 399);
    draw_thick_line(3, 0, 0, 1, 7);
    EXPECT_EQ(lit(), spans({{0, 2, 3}, {1, 0, 1}}));
}

// ---------------------------------------------------------------- boxes

TEST_F(Draw, FillBoxCornersInAnyOrder) {
    // Equal corners still give one pixel, since both corners belong to the box.
    fill_box(10, 10, 10, 10, 5);
    EXPECT_EQ(lit(), spans({{10, 10, 10}}));
    PixelSet want = spans({{3, 2, 6}, {4, 2, 6}, {5, 2, 6}});
    // The same box, named by each of its two diagonals in both directions.
    const int16_t corners[][4] = {{2, 3, 6, 5}, {6, 5, 2, 3}, {2, 5, 6, 3}, {6, 3, 2, 5}};
    for (const auto& c : corners) {
        clear();
        fill_box(c[0], c[1], c[2], c[3], 5);
        EXPECT_EQ(lit(), want);
    }
}

TEST_F(Draw, WindowBordersAreInclusive) {
    set_clip_window(100, 50, 200, 150);
    // On each border: drawn. One outside: not.
    const Pixel inside[] = {{100, 80}, {200, 80}, {150, 50}, {150, 150}, {100, 50}, {200, 150}};
    const Pixel outside[] = {{99, 80}, {201, 80}, {150, 49}, {150, 151}};
    for (auto [x, y] : inside) plot_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 7);
    for (auto [x, y] : outside) plot_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 7);
    // The comparison is exact, so it fails for a missing border pixel as well as for a drawn
    // outside one.
    PixelSet want(std::begin(inside), std::end(inside));
    EXPECT_EQ(lit(), want);

    clear();
    fill_box(-500, -500, 1000, 1000, 2);
    PixelSet s = lit();
    // Columns 100 to 200 inclusive are 101, and so are rows 50 to 150. Pixels sort by x and then
    // y, so the first is the top left corner and the last the bottom right one.
    EXPECT_EQ(s.size(), 101u * 101u);
    EXPECT_EQ(*s.begin(), Pixel(100, 50));
    EXPECT_EQ(*s.rbegin(), Pixel(200, 150));

    // Rows clamped away, columns outside: nothing.
    clear();
    // Each box stops one row or column short of the window: row 49, row 151, column 99 and column
    // 201.
    fill_box(120, 0, 180, 49, 2);
    fill_box(120, 151, 180, 399, 2);
    fill_box(0, 60, 99, 90, 2);
    fill_box(201, 60, 639, 90, 2);
    EXPECT_TRUE(lit().empty());
}

TEST_F(Draw, BoxOutline) {
    draw_box_outline(10, 20, 14, 23, 7);
    EXPECT_EQ(lit(),
              spans({{20, 10, 14}, {21, 10, 10}, {21, 14, 14}, {22, 10, 10}, {22, 14, 14}, {23, 10, 14}}));
    // One row high: the span only.
    clear();
    draw_box_outline(30, 5, 20, 5, 7);
    EXPECT_EQ(lit(), spans({{5, 20, 30}}));
    // Sticking out on the right: the right edge runs down column xmax.
    clear();
    // The outline is closed at the border instead of being cut open: its right edge belongs at 700
    // but is drawn at 639. With the narrower window below, the edge for 530 is drawn at 519.
    draw_box_outline(600, 10, 700, 12, 7);
    EXPECT_EQ(lit(), spans({{10, 600, 639}, {11, 600, 600}, {11, 639, 639}, {12, 600, 639}}));
    clear();
    set_clip_window(120, 0, 519, 399);
    draw_box_outline(500, 10, 530, 12, 7);
    EXPECT_EQ(lit(), spans({{10, 500, 519}, {11, 500, 500}, {11, 519, 519}, {12, 500, 519}}));
}

TEST_F(Draw, FramedBoxOutlineCoversFillBorder) {
    draw_framed_box(10, 10, 14, 13, 7, 9);
    for (int y = 10; y <= 13; ++y)
        for (int x = 10; x <= 14; ++x) {
            bool border = y == 10 || y == 13 || x == 10 || x == 14;
            EXPECT_EQ(at(x, y), border ? 7 : 9) << x << "," << y;
        }
    // Five columns by four rows are 20 pixels, so nothing was drawn outside the box.
    EXPECT_EQ(lit().size(), 20u);
}

// ---------------------------------------------------------------- half-tone

TEST_F(Draw, HalftoneExample) {
    // The call returns the low four bits as the colour and also sets the pattern for the drawing
    // that follows. 0x80 takes colour bit 1 away at odd columns, so 15 alternates with 14.
    EXPECT_EQ(apply_colour_code(0x8F), 15);
    fill_box(3, 0, 40, 1, 15);
    for (int x = 3; x <= 40; ++x) {
        EXPECT_EQ(at(x, 0), x % 2 == 0 ? 15 : 14) << x;
        EXPECT_EQ(at(x, 1), at(x, 0)) << x;  // the same on every row
    }
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(at(41, 0), 0);
    // 101 is an odd column, where a box would give 14; plot_pixel ignores the pattern.
    plot_pixel(101, 5, 15);
    EXPECT_EQ(at(101, 5), 15);
    // The pattern lasts until the next colour code. Code 0 brings back solid colour, and only its
    // side effect matters here.
    EXPECT_EQ(apply_colour_code(0), 0);
    fill_box(3, 2, 40, 2, 15);
    for (int x = 3; x <= 40; ++x) EXPECT_EQ(at(x, 2), 15) << x;
}

TEST_F(Draw, HalftoneFlagsMapToColourBits) {
    struct Case {
        uint8_t code;
        uint8_t odd;  // what colour 15 becomes at odd columns
    };
    const Case cases[] = {
        {0x8F, 15 & ~1}, {0x2F, 15 & ~2}, {0x4F, 15 & ~4}, {0x1F, 15 & ~8}, {0xFF, 0}, {0xA5, 5 & ~1 & ~2},
    };
    // The flags do not run in the order of the colour bits: 0x80 clears 1, 0x20 clears 2, 0x40
    // clears 4 and 0x10 clears 8. In 0xA5 the flags 0x80 and 0x20 act on colour 5, which leaves 4
    // at odd columns.
    for (const Case& c : cases) {
        clear();
        uint8_t colour = apply_colour_code(c.code);
        EXPECT_EQ(colour, c.code & 15);
        // Every primitive but plot_pixel follows the stripe rule.
        fill_box(10, 0, 11, 0, colour);
        // Each primitive gets its own row and covers columns 10 and 11, one even and one odd. The
        // polygon needs rows 3 and 4 because a polygon on one row draws nothing.
        draw_line(10, 1, 11, 1, colour);
        draw_thick_line(10, 2, 11, 2, colour);
        fill_polygon(colour, {{10, 3}, {11, 3}, {11, 4}, {10, 4}});
        for (int y = 0; y <= 4; ++y) {
            EXPECT_EQ(at(10, y), colour) << std::hex << int(c.code) << " row " << y;
            EXPECT_EQ(at(11, y), c.odd) << std::hex << int(c.code) << " row " << y;
        }
    }
}

TEST_F(Draw, TileBitFollowsColumnWithinByte) {
    // The tile's bit 7 - (x mod 8) decides each column, also for tiles other
    // than 0xFF and 0xAA.
    halftone_state.tile[0] = 0xF0;
    halftone_state.tile[1] = 0x0F;
    halftone_state.tile[2] = 0xFF;
    halftone_state.tile[3] = 0x00;
    // The box starts and ends in the middle of a group of eight columns, so the pattern has to
    // follow the page column and not the distance from the box's left edge.
    fill_box(5, 0, 37, 0, 15);
    for (int x = 5; x <= 37; ++x) {
        // Each tile controls one colour bit: tile 0 lets bit 1 through in the left half of a byte,
        // tile 1 lets bit 2 through in the right half, tile 2 always passes 4 and tile 3 never
        // passes 8. Colour 15 thus becomes 5 at x = 8 and 6 at x = 12.
        uint8_t want = (x % 8 < 4 ? 1 : 2) | 4;
        EXPECT_EQ(at(x, 0), want) << x;
    }
}

// ---------------------------------------------------------------- polygons

TEST_F(Draw, TriangleBothOrders) {
    // Row k of the triangle runs from column 0 to k, with the bottom row and the slanted edge
    // included.
    PixelSet want;
    for (int k = 0; k <= 10; ++k)
        for (int x = 0; x <= k; ++x) want.insert({x, k});
    fill_polygon(4, {{0, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(lit(), want);
    clear();
    fill_polygon(4, {{0, 10}, {10, 10}, {0, 0}});
    EXPECT_EQ(lit(), want);
    // Rotated starting vertex.
    clear();
    const Point rotated[] = {{10, 10}, {0, 10}, {0, 0}};
    // The array form takes the vertex count first and then the colour; the list form above takes
    // only the colour.
    fill_polygon(3, 4, rotated);
    EXPECT_EQ(lit(), want);
}

TEST_F(Draw, TriangleAboveWindowStartsAtYmin) {
    set_clip_window(0, 5, 639, 399);
    fill_polygon(4, {{0, 0}, {10, 10}, {0, 10}});
    PixelSet want;
    // The first visible row is already 0..5 wide: the edges are carried forward to the window's
    // top row, not started there from the vertex.
    for (int k = 5; k <= 10; ++k)
        for (int x = 0; x <= k; ++x) want.insert({x, k});
    EXPECT_EQ(lit(), want);
}

TEST_F(Draw, PolygonsThatDrawNothing) {
    // All on one row.
    fill_polygon(4, {{0, 5}, {10, 5}, {20, 5}});
    // A single vertex.
    fill_polygon(4, {{3, 3}});
    // The array has one element because C++ has no arrays of length zero. The counts 0 and -3 mean
    // that it must not be read as a polygon.
    const Point none[1] = {{0, 0}};
    fill_polygon(0, 4, none);
    fill_polygon(-3, 4, none);
    // Wholly below, above, left or right of the window.
    fill_polygon(4, {{0, 400}, {10, 410}, {0, 410}});
    fill_polygon(4, {{0, -20}, {10, -10}, {0, -10}});
    fill_polygon(4, {{-30, 0}, {-10, 10}, {-30, 10}});
    fill_polygon(4, {{640, 0}, {700, 10}, {640, 10}});
    EXPECT_TRUE(lit().empty());
    // Visible part a single row.
    set_clip_window(0, 0, 639, 0);
    // The triangle covers rows 0 to 10, but this window leaves only row 0 and the next one only
    // row 10. Neither row is drawn, although without clipping both are.
    fill_polygon(4, {{0, 0}, {10, 10}, {0, 10}});
    set_clip_window(0, 10, 639, 399);
    fill_polygon(4, {{0, 0}, {10, 10}, {0, 10}});
    EXPECT_TRUE(lit().empty());
}

TEST_F(Draw, ConvexShapes) {
    // A quad with horizontal top and bottom, its top vertex not first.
    fill_polygon(6, {{30, 20}, {30, 24}, {20, 24}, {20, 20}});
    // Two vertices share the top row, and the list begins with the right one, so the fill has to
    // find both sides itself.
    PixelSet want;
    for (int y = 20; y <= 24; ++y)
        for (int x = 20; x <= 30; ++x) want.insert({x, y});
    EXPECT_EQ(lit(), want);
    // A diamond: both chains meet at the bottom vertex.
    clear();
    fill_polygon(6, {{50, 0}, {54, 4}, {50, 8}, {46, 4}});
    // The half width grows by one per row up to 4 in row 4 and shrinks back to the single pixel at
    // the bottom vertex.
    EXPECT_EQ(lit(), spans({{0, 50, 50},
                            {1, 49, 51},
                            {2, 48, 52},
                            {3, 47, 53},
                            {4, 46, 54},
                            {5, 47, 53},
                            {6, 48, 52},
                            {7, 49, 51},
                            {8, 50, 50}}));
}

TEST_F(Draw, SkyAndGroundQuadsRelyOnClipping) {
    set_clip_window(0, 0, 639, 199);
    fill_polygon(1, {{-200, -300}, {900, -300}, {900, 120}, {-200, 120}});
    fill_polygon(2, {{0, 121}, {639, 121}, {639, 399}, {0, 399}});
    for (int y = 0; y < 400; ++y) {
        // The first quad reaches from above the page down to row 120, the second begins at 121,
        // and the window cuts it at 199. No row is left out or covered twice between them.
        uint8_t want = y <= 120 ? 1 : y <= 199 ? 2 : 0;
        // The sampled columns are the two at each page edge and one in the middle; the first
        // mismatch ends the test.
        for (int x : {0, 1, 320, 638, 639}) ASSERT_EQ(at(x, y), want) << x << "," << y;
    }
}

TEST_F(Draw, SlantedQuadMatchesEdgeSteps) {
    // Edges (0,0)->(3,6) and (9,0)->(12,6): half a pixel per row, the
    // accumulator starting at one half.
    fill_polygon(7, {{0, 0}, {9, 0}, {12, 6}, {3, 6}});
    // The left edge is y / 2 + 1/2 rounded down: row 1 gives 1, row 2 gives 1.5 and so 1, row 3
    // gives 2. The right edge steps in the same rows, so each row stays ten pixels wide.
    EXPECT_EQ(lit(),
              spans({{0, 0, 9}, {1, 1, 10}, {2, 1, 10}, {3, 2, 11}, {4, 2, 11}, {5, 3, 12}, {6, 3, 12}}));
}

// ---------------------------------------------------------------- circles

TEST_F(Draw, SmallCircles) {
    // A circle of radius r reaches r - 1 columns from its centre, so radius 1 is one pixel and
    // radius 2 is three.
    draw_circle(100, 50, 1, 7);
    EXPECT_EQ(lit(), spans({{50, 100, 100}}));
    clear();
    // In a circle's colour, 0x10 asks for a filled disc and the low four bits are the colour. At
    // these sizes disc and outline look the same.
    draw_circle(100, 50, 1, 0x17);
    EXPECT_EQ(lit(), spans({{50, 100, 100}}));
    clear();
    draw_circle(100, 50, 2, 7);
    EXPECT_EQ(lit(), spans({{50, 99, 101}}));
    clear();
    draw_circle(100, 50, 2, 0x17);
    EXPECT_EQ(lit(), spans({{50, 99, 101}}));
    // Radii below 1 draw nothing.
    clear();
    // -32768 is the lowest int16_t value and has no positive counterpart in that type.
    for (int16_t r : std::initializer_list<int16_t>{0, -1, -2, -32768}) {
        draw_circle(100, 50, r, 7);
        draw_circle(100, 50, r, 0x17);
    }
    EXPECT_TRUE(lit().empty());
}

TEST_F(Draw, CircleRadiusEight) {
    const int cx = 300, cy = 100;
    // Offsets from the centre. The shape is about half as high as it is wide: radius 8 reaches 7
    // columns to each side but only 7 / 2 = 3 rows up and down.
    PixelSet outline = spans({{-3, -4, 4}, {3, -4, 4}});
    for (int dy : {-2, 2})
        for (int dx : {-6, -5, 5, 6}) outline.insert({dx, dy});
    for (int dy : {-1, 1})
        for (int dx : {-7, -6, 6, 7}) outline.insert({dx, dy});
    outline.insert({{-7, 0}, {7, 0}});
    draw_circle(cx, cy, 8, 15);
    EXPECT_EQ(lit(), shifted(outline, cx, cy));

    clear();
    draw_circle(cx, cy, 8, 0x1F);
    // Each row is filled between the outermost outline pixels of that row, so rows -2 and 2 run
    // from -6 to 6.
    PixelSet disc =
        spans({{-3, -4, 4}, {3, -4, 4}, {-2, -6, 6}, {2, -6, 6}, {-1, -7, 7}, {0, -7, 7}, {1, -7, 7}});
    EXPECT_EQ(lit(), shifted(disc, cx, cy));
    // Solid 15 at odd columns too: here 0x10 means filled, while in apply_colour_code the same
    // flag would turn 15 into 7 there.
    for (int x = cx - 7; x <= cx + 7; ++x) EXPECT_EQ(at(x, cy), 15);
}

TEST_F(Draw, CircleIsClippedAndSymmetric) {
    // Big dial-sized circles: mirror-symmetric about both axes.
    for (int16_t r : std::initializer_list<int16_t>{25, 50, 90, 100}) {
        clear();
        draw_circle(320, 200, r, 0x17);
        PixelSet s = lit();
        for (auto [x, y] : s) {
            // Mirroring about column 320 maps x to 640 - x, and mirroring about row 200 maps y to
            // 400 - y.
            EXPECT_TRUE(s.count({640 - x, y})) << r << ": " << x << "," << y;
            EXPECT_TRUE(s.count({x, 400 - y})) << r << ": " << x << "," << y;
        }
        // For r = 50 the disc reaches 49 columns, to 271 and 369, and 49 / 2 = 24 rows, so row 176
        // is its top and row 175 stays empty.
        int r1 = r - 1;
        EXPECT_TRUE(s.count({320 - r1, 200}));
        EXPECT_TRUE(s.count({320 + r1, 200}));
        EXPECT_FALSE(s.count({320 + r1 + 1, 200}));
        EXPECT_TRUE(s.count({320, 200 - r1 / 2}));
        EXPECT_FALSE(s.count({320, 200 - r1 / 2 - 1}));
    }
    // Clipped by the window on every side.
    clear();
    set_clip_window(300, 190, 340, 210);
    // The disc covers the whole window, and the outline of radius 30 passes beyond it on every
    // side, reaching columns 291 and 349 and rows 186 and 214.
    draw_circle(320, 200, 100, 0x17);
    draw_circle(320, 200, 30, 7);
    for (auto [x, y] : lit()) {
        EXPECT_GE(x, 300);
        EXPECT_LE(x, 340);
        EXPECT_GE(y, 190);
        EXPECT_LE(y, 210);
    }
    // Wholly outside: nothing.
    clear();
    draw_circle(100, 100, 10, 0x17);
    EXPECT_TRUE(lit().empty());
}

// ---------------------------------------------------------------- robustness

TEST_F(Draw, WildInputStaysInsideWindowAndPage) {
    // The fixed seed gives the same sequence of numbers on each run. Which argument of a call gets
    // which number may still differ between compilers, since C++ does not fix the order in which
    // arguments are evaluated.
    std::mt19937 rng(12345);
    auto wild = [&]() -> int16_t {
        switch (rng() % 4) {
            case 0:
                return static_cast<int16_t>(rng());  // anything
            case 1:
                // Gives -380 to 1019. The cast to int comes before the subtraction, because rng()
                // is unsigned and small values would wrap round.
                return static_cast<int16_t>(int(rng() % 1400) - 380);  // near the page
            case 2:
                return static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
            default:
                return static_cast<int16_t>(rng() % 640);
        }
    };
    const uint8_t UNTOUCHED = 0x80;  // no primitive writes values above 15
    uint8_t* page = host::video().pages[0].pixels;
    for (int round = 0; round < 300; ++round) {
        std::memset(page, UNTOUCHED, host::PAGE_PIXELS);
        int16_t wx0, wy0, wx1, wy1;
        if (round % 3 == 0) {
            // The window lies on the page and is never inverted: 640 - wx0 is at least 1, so the
            // remainder is defined, and wx1 stays at most 639. For wx0 = 600 the width adds 0 to
            // 39.
            wx0 = static_cast<int16_t>(rng() % 640);
            wy0 = static_cast<int16_t>(rng() % 400);
            wx1 = static_cast<int16_t>(wx0 + rng() % (640 - wx0));
            wy1 = static_cast<int16_t>(wy0 + rng() % (400 - wy0));
        } else {
            // These corners may lie off the page or be in the wrong order. If wx1 < wx0 or wy1 <
            // wy0, no pixel counts as inside below, so the calls must draw nothing at all.
            wx0 = wild();
            wy0 = wild();
            wx1 = wild();
            wy1 = wild();
        }
        set_clip_window(wx0, wy0, wx1, wy1);
        for (int i = 0; i < 40; ++i) {
            // A full random byte, so the primitives also get colours with bits above 15 set; for
            // circles 0x10 then selects a disc.
            uint8_t colour = static_cast<uint8_t>(rng());
            apply_colour_code(static_cast<uint8_t>(rng()));
            switch (rng() % 8) {
                case 0:
                    plot_pixel(wild(), wild(), colour);
                    break;
                case 1:
                    draw_line(wild(), wild(), wild(), wild(), colour);
                    break;
                case 2:
                    draw_thick_line(wild(), wild(), wild(), wild(), colour);
                    break;
                case 3:
                    fill_box(wild(), wild(), wild(), wild(), colour);
                    break;
                case 4:
                    draw_box_outline(wild(), wild(), wild(), wild(), colour);
                    break;
                case 5:
                    draw_framed_box(wild(), wild(), wild(), wild(), colour, colour ^ 0x55);
                    break;
                case 6: {
                    Point v[9];
                    // One to nine vertices, which is exactly what v can hold.
                    int n = 1 + static_cast<int>(rng() % 9);
                    for (int k = 0; k < n; ++k) v[k] = {wild(), wild()};
                    fill_polygon(n, colour, v);
                    break;
                }
                default: {
                    // Mostly screen-sized radii, sometimes anything.
                    int16_t r = rng() % 4 ? static_cast<int16_t>(rng() % 300) - 20 : wild();
                    // Three times in four the radius is between -20 and 279, so values below 1
                    // occur there too.
                    draw_circle(wild(), wild(), r, colour);
                    fill_span(wild(), wild(), wild(), colour);
                    break;
                }
            }
        }
        // Looking at pixels can only find stray writes on the page; the guards cover those that
        // land beside it.
        ASSERT_TRUE(host::page_guards_intact()) << "round " << round;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t p = page[y * 640 + x];
                // Tested on the raw window values, so a window larger than the page simply counts
                // every pixel as inside.
                bool inside = x >= wx0 && x <= wx1 && y >= wy0 && y <= wy1;
                if (inside)
                    ASSERT_TRUE(p == UNTOUCHED || p < 16) << x << "," << y;
                else
                    ASSERT_EQ(p, UNTOUCHED) << "round " << round << " at " << x << "," << y << " window "
                                            << wx0 << "," << wy0 << " " << wx1 << "," << wy1;
            }
    }
}

// ---------------------------------------------------------------- picture

TEST_F(Draw, TestPatternPicture) {
    // The shapes go to page 0, so that page must be the one displayed, with graphics shown, before
    // the screen is composed.
    auto& v = host::video();
    std::memcpy(v.palette, NORMAL_PALETTE, sizeof v.palette);
    v.display_page = 0;
    v.lines200 = false;
    v.graphics_shown = true;
    for (int i = 0; i < host::TEXT_CELLS; ++i) v.text_attr[i] = 0;

    // Sixteen boxes, each 40 pixels wide, fill the row exactly: the last one runs from 600 to 639.
    for (int c = 0; c < 16; ++c)
        draw_framed_box(static_cast<int16_t>(c * 40), 0, static_cast<int16_t>(c * 40 + 39), 39, 7,
                        static_cast<uint8_t>(c));
    apply_colour_code(0x8F);
    fill_box(0, 40, 159, 79, 15);
    apply_colour_code(0x4C);
    // The pattern from 0x4C takes colour bit 4 away at odd columns, so 12 alternates with 8. The
    // colour is passed again by hand because the returned value is not used.
    fill_polygon(12, {{200, 40}, {300, 60}, {280, 120}, {180, 100}});
    apply_colour_code(0);
    // A fan from the centre: the far ends run from x = 80 to 530 in steps of 30, and a = 8 is
    // vertical. Thin lines go up to row 120, thick ones down to row 280.
    for (int a = 0; a < 16; ++a) {
        draw_line(320, 200, static_cast<int16_t>(320 + (a - 8) * 30), 120, 6);
        draw_thick_line(320, 200, static_cast<int16_t>(320 + (a - 8) * 30), 280, 5);
    }
    draw_circle(100, 250, 90, 7);
    draw_circle(100, 250, 50, 0x1C);
    draw_circle(540, 250, 100, 0x12);
    // Drawn after the disc of radius 100, which would otherwise cover this ring.
    draw_circle(540, 250, 30, 7);
    fill_polygon(9, {{400, 330}, {460, 310}, {520, 340}, {500, 395}, {420, 390}});
    draw_box_outline(0, 300, 639, 399, 3);

    // Three bytes for each pixel, 768000 in all.
    std::vector<uint8_t> rgb(640 * 400 * 3);
    host::compose_screen_rgb(rgb.data());
    std::string path = (std::filesystem::temp_directory_path() / "kvr_draw_pattern.png").string();
    // The checks cover writing the file, not what it shows. It stays in the temporary directory
    // after the test, where it can be looked at.
    ASSERT_TRUE(host::write_png_rgb(path, rgb.data(), 640, 400));
    EXPECT_TRUE(std::filesystem::exists(path));
}
