/*
 * Checks drawing pages, palette, clip window, text cells and frame waits against the machine state
 * in host::video(). Some checks read the colour indices stored in a page, while others go through
 * compose_screen, where the display page, line doubling and palette also take effect, so a drawing
 * error can be told from a display error. The state is global and outlives each test, so the
 * fixture brings it to a known start before and after every test.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/backend.h"
#include "host/compose.h"
#include "host/machine.h"
#include "platform/draw.h"

using namespace kvr;

namespace {

class Video : public ::testing::Test {
protected:
    void SetUp() override {
        auto& v = host::video();
        // Set by hand before graphics_start, since an earlier test may have left page 1 selected.
        v.draw_page = 0;
        v.display_page = 0;
        host::reset_page_guards();
        apply_colour_code(0);
        graphics_start();
    }
    void TearDown() override {
        // Checked before the resets below, so a damaged guard is reported against this test's own
        // drawing.
        EXPECT_TRUE(host::page_guards_intact());
        apply_colour_code(0);
        graphics_start();
    }

    static const uint8_t* page(int n) { return host::video().pages[n].pixels; }

    static bool page_all(int n, uint8_t value) {
        const uint8_t* p = page(n);
        for (int i = 0; i < host::PAGE_PIXELS; ++i)
            if (p[i] != value) return false;
        return true;
    }

    static bool palette_is(const uint8_t table[16][3]) {
        // The array parameter is really a pointer, so sizeof would not give the table's size: 16
        // entries of 3 levels are 48 bytes.
        return std::memcmp(host::video().palette, table, 48) == 0;
    }

    // The screen as seen, 0x00RRGGBB per pixel.
    static std::vector<uint32_t> screen() {
        std::vector<uint32_t> out(host::SCREEN_WIDTH * host::SCREEN_HEIGHT);
        host::compose_screen(out.data());
        return out;
    }

    static uint32_t rgb_of(const uint8_t entry[3]) {
        // A level of 0..15 times 17 spans 0..255: 15 gives 0xFF, 12 gives 0xCC and 7 gives 0x77.
        return (uint32_t{entry[0]} * 17 << 16) | (uint32_t{entry[1]} * 17 << 8) | uint32_t{entry[2]} * 17;
    }

    static void expect_clip(int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax) {
        EXPECT_EQ(clip_window.xmin, xmin);
        EXPECT_EQ(clip_window.ymin, ymin);
        EXPECT_EQ(clip_window.xmax, xmax);
        EXPECT_EQ(clip_window.ymax, ymax);
        // Offsets count 80 bytes a row, eight pixels to a byte. The last one is the final byte of
        // the bottom row, so ymax 199 gives 199 * 80 + 79 = 15999. The x limits play no part.
        EXPECT_EQ(clip_window.first_row_offset, ymin * 80);
        EXPECT_EQ(clip_window.last_row_offset, ymax * 80 + 79);
    }
};

// A backend whose clock moves 1 ms per wait, with a retrace every 17 ms.
class StepBackend : public host::Backend {
public:
    // Time moves only here, so a loop that waits through idle ends without real delay, and the
    // clock and the retrace count cannot drift apart.
    void idle() override { ++ms_; }
    uint64_t now_ns() const override { return ms_ * 1'000'000; }
    uint64_t retrace_count() const override { return ms_ / 17; }
    uint64_t ms_ = 0;
};

}  // namespace

TEST_F(Video, GraphicsStartState) {
    auto& v = host::video();
    // SetUp has already run graphics_start, so the state is spoiled first; otherwise the checks
    // could pass on what was there before.
    std::memset(v.pages[0].pixels, 9, host::PAGE_PIXELS);
    std::memset(v.palette, 3, sizeof v.palette);
    v.lines200 = true;
    v.graphics_shown = false;
    v.text_code[0] = 0x41;
    v.text_attr[1999] = 0x05;
    set_clip_window(10, 20, 30, 40);

    graphics_start();
    EXPECT_TRUE(page_all(0, 0));
    EXPECT_TRUE(palette_is(NORMAL_PALETTE));
    expect_clip(0, 0, 639, 399);
    EXPECT_FALSE(v.lines200);
    EXPECT_TRUE(v.graphics_shown);
    for (int i = 0; i < host::TEXT_CELLS; ++i) {
        ASSERT_EQ(v.text_code[i], 0x0020) << i;
        ASSERT_EQ(v.text_attr[i], 0xE1) << i;
    }
    // The normal palette as seen: 1..7 full-level colours, 8 grey, 9..15 at 12.
    for (int c = 0; c < 16; ++c)
        fill_box(static_cast<int16_t>(c * 40), 0, static_cast<int16_t>(c * 40 + 39), 399,
                 static_cast<uint8_t>(c));
    std::vector<uint32_t> s = screen();
    const uint32_t want[16] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF,
                               0xFFFF00, 0xFFFFFF, 0x777777, 0x0000CC, 0xCC0000, 0xCC00CC,
                               0x00CC00, 0x00CCCC, 0xCCCC00, 0xCCCCCC};
    // Text cells hold spaces: the graphics show through.
    for (int c = 0; c < 16; ++c) EXPECT_EQ(s[200 * 640 + c * 40 + 20], want[c]) << c;
}

TEST_F(Video, RaceModeShowsTopHalfAndClipsBelow) {
    enter_race_mode();
    expect_clip(0, 0, 639, 199);
    fill_box(0, 0, 639, 399, 4);
    for (int y = 0; y < 400; ++y) ASSERT_EQ(page(0)[y * 640 + 100], y <= 199 ? 4 : 0) << y;
    // Mark page rows 10 and 300 directly.
    uint8_t* p = host::video().pages[0].pixels;
    // Written straight into the page, because the race clip window would stop fill_box from
    // reaching row 300.
    p[10 * 640 + 5] = 1;
    std::memset(p + 300 * 640, 2, 640);
    std::vector<uint32_t> s = screen();
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(s[y * 640 + x], rgb_of(NORMAL_PALETTE[p[(y / 2) * 640 + x]])) << x << "," << y;
    EXPECT_EQ(s[20 * 640 + 5], 0x0000FFu);
    EXPECT_EQ(s[21 * 640 + 5], 0x0000FFu);

    enter_menu_mode();
    expect_clip(0, 0, 639, 399);
    // The same page contents are now shown row for row, so row 300 comes into view and row 20
    // shows its own colour 4 instead of the mark from row 10.
    s = screen();
    EXPECT_EQ(s[300 * 640 + 7], 0xFF0000u);
    EXPECT_EQ(s[10 * 640 + 5], 0x0000FFu);
    EXPECT_EQ(s[20 * 640 + 5], rgb_of(NORMAL_PALETTE[4]));
}

TEST_F(Video, DrawPageIsIndependentOfDisplayPage) {
    set_display_page(0);
    set_draw_page(1);
    clear_draw_page(0);
    fill_box(0, 0, 639, 399, 2);
    EXPECT_TRUE(page_all(0, 0));
    EXPECT_TRUE(page_all(1, 2));
    std::vector<uint32_t> s = screen();
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[399 * 640 + 639], 0u);

    set_display_page(1);
    s = screen();
    EXPECT_EQ(s[0], 0xFF0000u);
    EXPECT_EQ(s[399 * 640 + 639], 0xFF0000u);

    // Drawing on page 0 now leaves the shown page alone.
    set_draw_page(0);
    fill_box(0, 0, 639, 399, 4);
    EXPECT_TRUE(page_all(1, 2));
    EXPECT_EQ(screen()[1000], 0xFF0000u);
}

TEST_F(Video, InvertedPaletteHoldsInEveryModeUntilShutdown) {
    use_inverted_palette();
    EXPECT_TRUE(palette_is(INVERTED_PALETTE));
    // Entries 8..15 repeat 0..7, which complement the normal 0..7.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c) {
            // Normal entry 0 is black, so inverted entries 0 and 8 are both white.
            EXPECT_EQ(INVERTED_PALETTE[i][c], 15 - NORMAL_PALETTE[i][c]);
            EXPECT_EQ(INVERTED_PALETTE[i + 8][c], INVERTED_PALETTE[i][c]);
        }
    // Mode 0 is the state straight after start-up. The boxes stop at row 199 to fit the race clip
    // window, and screen row 100 falls inside them whether it shows page row 100 or, doubled, page
    // row 50.
    for (int mode = 0; mode < 3; ++mode) {
        if (mode == 1) enter_race_mode();
        if (mode == 2) enter_menu_mode();
        for (int c = 0; c < 16; ++c)
            fill_box(static_cast<int16_t>(c * 40), 0, static_cast<int16_t>(c * 40 + 39), 199,
                     static_cast<uint8_t>(c));
        std::vector<uint32_t> s = screen();
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(s[100 * 640 + c * 40 + 10], rgb_of(INVERTED_PALETTE[c]))
                << "mode " << mode << " colour " << c;
    }
    graphics_shutdown();
    EXPECT_TRUE(palette_is(NORMAL_PALETTE));
}

TEST_F(Video, ClearIgnoresHalftoneAndClipWindow) {
    // A half-tone and a small window are both active, so a clear that obeyed either would leave
    // pixels of another colour.
    apply_colour_code(0xF7);
    set_clip_window(100, 100, 200, 200);
    clear_draw_page(7);
    EXPECT_TRUE(page_all(0, 7));
    clear_draw_page(0);
    EXPECT_TRUE(page_all(0, 0));
    // Only the low nibble is a colour.
    clear_draw_page(0x35);
    EXPECT_TRUE(page_all(0, 5));
    EXPECT_TRUE(page_all(1, page(1)[0]));  // the other page untouched
}

TEST_F(Video, ShutdownLeavesCleanState) {
    auto& v = host::video();
    use_inverted_palette();
    enter_race_mode();
    // Clearing acts on the draw page, so each page is selected before it is filled. Page 1 ends up
    // both drawn and shown, which makes shutdown reset both selectors and blank both pages.
    set_draw_page(1);
    clear_draw_page(3);
    set_draw_page(0);
    clear_draw_page(6);
    set_display_page(1);
    set_draw_page(1);

    graphics_shutdown();
    EXPECT_TRUE(page_all(0, 0));
    EXPECT_TRUE(page_all(1, 0));
    EXPECT_EQ(v.display_page, 0);
    EXPECT_EQ(v.draw_page, 0);
    EXPECT_TRUE(palette_is(NORMAL_PALETTE));
    EXPECT_FALSE(v.lines200);
    EXPECT_TRUE(v.graphics_shown);
    expect_clip(0, 0, 639, 399);
}

TEST_F(Video, TextScreenCursorAndBiosFlag) {
    auto& v = host::video();
    v.text_code[5] = 0x3042;
    v.text_attr[5] = 0x45;
    clear_text_screen();
    EXPECT_EQ(v.text_code[5], 0x0020);
    EXPECT_EQ(v.text_attr[5], 0xE1);

    hide_text_cursor();
    EXPECT_FALSE(v.text_cursor_shown);
    show_text_cursor();
    EXPECT_TRUE(v.text_cursor_shown);

    // Only bit 5 of the work-area byte changes.
    v.bios_flag_0500 = 0x41;
    set_bios_flag();
    // 0x41 | 0x20 is 0x61; clearing the same bit from 0xFF further down leaves 0xDF.
    EXPECT_EQ(v.bios_flag_0500, 0x61);
    clear_bios_flag();
    EXPECT_EQ(v.bios_flag_0500, 0x41);
    v.bios_flag_0500 = 0xFF;
    clear_bios_flag();
    EXPECT_EQ(v.bios_flag_0500, 0xDF);
    v.bios_flag_0500 = 0;
}

TEST_F(Video, WaitFramesReturnsAtNthRetraceStart) {
    auto backend = std::make_unique<StepBackend>();
    // Ownership moves into install_backend, so this pointer is kept to set and read the clock
    // while the backend is installed.
    StepBackend* b = backend.get();
    host::install_backend(std::move(backend));
    // Called at the start of a retrace, in the middle of a period and just
    // before the next one: always the fifth retrace start after the call.
    for (uint64_t start : {uint64_t{17}, uint64_t{25}, uint64_t{33}}) {
        b->ms_ = start;
        uint64_t first = start / 17;
        wait_frames(5);
        // A retrace already begun does not count. Starts at 17, 25 and 33 ms all lie in period 1,
        // so each wait ends at (1 + 5) * 17 = 102 ms.
        EXPECT_EQ(b->ms_, (first + 5) * 17) << start;
    }
    b->ms_ = 40;
    wait_vsync();
    // 40 ms lies in period 2, which runs from 34 to 50, so the next retrace starts at 51.
    EXPECT_EQ(b->ms_, 51u);
    host::remove_backend();
}
