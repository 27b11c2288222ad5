// Prepared layers: putting one writes exactly what drawing it writes, over
// any page content, under any clip window and half-tone state, and
// preparing one leaves both pages alone.
#include "platform/layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "host/machine.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"

namespace kvr {
namespace {

// The draw page, clip window and half-tone state outlive a test, so they are reset both before and
// after each one. The comparisons read only PAGE_PIXELS bytes of a page; the guard check in
// TearDown covers the memory around it.
class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset_page_guards();
        host::video().draw_page = 0;
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
    }
    void TearDown() override {
        EXPECT_TRUE(host::page_guards_intact());
        host::video().draw_page = 0;
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
    }
    static uint8_t* page(int n) { return host::video().pages[n].pixels; }
    // Two pages filled from the same seed are identical, so a later difference between them comes
    // from what was drawn or put.
    static void fill_random(uint8_t* p, uint32_t seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < host::PAGE_PIXELS; ++i) p[i] = static_cast<uint8_t>(rng() & 15);
    }
};

// The function runs three times per clip window: for the reference, inside prepare() and for the
// second round. It must write the same pixels each time, given the same window and half-tone
// state.
struct Drawing {
    const char* what;
    std::function<void()> draw;
};

// Parts of pictures as the race and the menus draw them: solid and
// half-toned polygons, thick lines, outlines and discs, text with gaps
// between its strokes, and shapes that leave the page.
std::vector<Drawing> drawings() {
    return {
        {"dashboard polygons and a grey panel",
         [] {
             fill_polygon(0, {{140, 199}, {170, 164}, {265, 150}, {375, 150}, {470, 164}, {500, 199}});
             fill_polygon(8, {{175, 199}, {185, 177}, {245, 164}, {320, 160}, {395, 164}, {455, 177}});
         }},
        {"half-toned mountains",
         [] {
             const uint8_t c = apply_colour_code(0x99);
             // The last vertex, x = 640, lies one column past the page.
             fill_polygon(c, {{350, 100}, {420, 30}, {476, 0}, {516, 14}, {640, 100}});
         }},
        {"thick and thin lines, some off the page",
         [] {
             draw_thick_line(109, 149, 123, 131, 7);
             draw_thick_line(-300, 20, 900, 60, 2);
             draw_line(5, 390, 700, 420, 14);
             draw_line(320, -50, 320, 450, 6);
         }},
        {"discs and outlines",
         [] {
             draw_circle(320, 180, 35, CIRCLE_FILLED | 0);
             draw_circle(320, 180, 35, 7);
             // With centre (635, 5) and radius 20 the disc would reach column 655 and row -15, so
             // two page edges cut it.
             draw_circle(635, 5, 20, CIRCLE_FILLED | 12);
         }},
        {"text with gaps between its strokes",
         [] {
             draw_text(52, 8, TEXT_HALF | TEXT_FONT_KANJI_ANK | 1, "Map");
             draw_text(480, 20, TEXT_HALF | TEXT_FONT_KANJI_ANK | 0, "Lap1  0\"41\"20");
             draw_text(600, 390, 0x1207, "\x82\x66\x82\x6e\x82\x60\x82\x6b!!");
         }},
        {"boxes, the last one overdrawn",
         [] {
             fill_box(1, 18, 127, 81, 9);
             draw_framed_box(365, 163, 373, 201, 7, 0);
             fill_box(0, 0, 639, 0, 3);
             // These pixels lie inside the framed box above and are written twice; the layer has
             // to end up with the later colour, 2.
             fill_box(366, 176, 372, 180, 2);
         }},
    };
}

TEST_F(Layer, PuttingWritesWhatDrawingWrites) {
    struct Window {
        int16_t x0, y0, x1, y1;
    };
    for (const Window w : {Window{0, 0, 639, 399}, Window{0, 0, 639, 199}, Window{100, 50, 300, 120}}) {
        for (const Drawing& d : drawings()) {
            SCOPED_TRACE(std::string(d.what) + ", window " + std::to_string(w.x1) + "x" +
                         std::to_string(w.y1));
            set_clip_window(w.x0, w.y0, w.x1, w.y1);
            // The reference: drawn onto page 1 over random pixels.
            apply_colour_code(0x40);
            fill_random(page(1), 7);
            set_draw_page(1);
            d.draw();
            // Copied before the colour code is applied again below, which would overwrite what the
            // drawing left.
            const HalftoneState after = halftone_state;

            // Prepared while page 0 is the DrawPage: neither page changes.
            set_draw_page(0);
            // Same seed as page 1 had before the reference was drawn, so once the layer is put the
            // two pages must match everywhere, not just inside the shape.
            fill_random(page(0), 7);
            std::vector<uint8_t> before(page(0), page(0) + host::PAGE_PIXELS);
            std::vector<uint8_t> reference(page(1), page(1) + host::PAGE_PIXELS);
            apply_colour_code(0x40);
            PreparedLayer layer;
            // Runs under the same clip window and starting colour code as the reference; with
            // either one different, the comparison would prove nothing.
            layer.prepare(d.draw);
            ASSERT_TRUE(layer.prepared());
            EXPECT_EQ(std::memcmp(halftone_state.tile, after.tile, 4), 0) << "state drawing left";
            ASSERT_EQ(std::memcmp(page(0), before.data(), before.size()), 0) << "preparing drew on the page";
            ASSERT_EQ(std::memcmp(page(1), reference.data(), reference.size()), 0);

            layer.put();
            int bad = 0;
            // Every mismatch is counted, but only the first three are reported one by one. An
            // index splits into column and row: 1290 is pixel 10,2, since 2 * 640 + 10 = 1290.
            for (int i = 0; i < host::PAGE_PIXELS; ++i)
                if (page(0)[i] != page(1)[i] && ++bad <= 3)
                    ADD_FAILURE() << "pixel " << i % 640 << "," << i / 640;
            EXPECT_EQ(bad, 0);
            // Put again over other pixels: still exactly the drawn ones.
            fill_random(page(0), 99);
            // New noise on both pages exposes a layer that kept background pixels from the first
            // round. The layer is not prepared again, so this also shows that put() can be
            // repeated.
            fill_random(page(1), 99);
            set_draw_page(1);
            apply_colour_code(0x40);
            d.draw();
            set_draw_page(0);
            layer.put();
            EXPECT_EQ(std::memcmp(page(0), page(1), host::PAGE_PIXELS), 0);
        }
    }
}

TEST_F(Layer, NothingDrawnPutsNothingAndDiscardForgets) {
    fill_random(page(0), 3);
    std::vector<uint8_t> before(page(0), page(0) + host::PAGE_PIXELS);
    PreparedLayer layer;
    EXPECT_FALSE(layer.prepared());
    // Everything outside the clip window: nothing written.
    set_clip_window(10, 10, 20, 20);
    layer.prepare([] { fill_box(100, 100, 200, 200, 5); });
    // A layer counts as prepared once prepare() has run, even if clipping left it nothing to
    // write; only discard() takes that back here.
    EXPECT_TRUE(layer.prepared());
    layer.put();
    EXPECT_EQ(std::memcmp(page(0), before.data(), before.size()), 0);
    layer.discard();
    EXPECT_FALSE(layer.prepared());
}

}  // namespace
}  // namespace kvr
