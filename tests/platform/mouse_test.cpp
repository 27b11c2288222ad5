#include "platform/mouse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/backend.h"
#include "host/headless.h"
#include "host/machine.h"
#include "platform/system.h"
#include "platform/video.h"
#include "support/page_fixture.h"

namespace {

using namespace kvr;
using kvr::test::pixel;

// Has to differ from 0 and from POINTER_COLOUR, or an untouched pixel could not be told from a
// drawn one.
constexpr uint8_t BACKGROUND = 5;

// A machine without a mouse interface.
class NoMouseBackend final : public host::Backend {
public:
    // Time advances only here, one tick per call, so a wait on this clock ends only if it keeps
    // calling idle().
    void idle() override { now_ += host::TICK_NS; }
    uint64_t now_ns() const override { return now_; }
    uint64_t retrace_count() const override { return now_ / host::RETRACE_NS; }
    bool has_mouse() const override { return false; }

private:
    uint64_t now_ = 0;
};

class Mouse : public ::testing::Test {
protected:
    void SetUp() override { start(host::make_headless_backend(host::Script{}, 0)); }
    void TearDown() override {
        mouse_remove();
        host::remove_backend();
    }

    // Also used in the middle of a test to swap backends. The old driver goes first, then its
    // backend. Position and buttons are set by hand because they survive a removal, and the new
    // driver is left for the test to install.
    void start(std::unique_ptr<host::Backend> backend) {
        mouse_remove();
        host::remove_backend();
        host::install_backend(std::move(backend));
        mouse_x = 320;
        mouse_y = 200;
        left_button = 0;
        right_button = 0;
        mouse_set_limits(0, 0, 639, 399);
        set_draw_page(0);
        host::reset_page_guards();
        std::memset(draw_page_pixels(), BACKGROUND, host::PAGE_PIXELS);
    }

    // What the pointer puts at shape column j, row r, or BACKGROUND where it
    // leaves the page alone.
    static uint8_t shape_pixel(int j, int r) {
        // The leftmost column is the top bit: column 3 tests 0x8000 >> 3 = 0x1000. The image is
        // looked up before the mask, so a pixel set in both takes the pointer colour.
        uint16_t bit = static_cast<uint16_t>(0x8000u >> j);
        if (POINTER_IMAGE[r] & bit) return POINTER_COLOUR;
        if (POINTER_MASK[r] & bit) return 0;
        return BACKGROUND;
    }

    // Checks every pixel of the page: the pointer at hot spot (x, y) where
    // the predicate admits its pixel, BACKGROUND everywhere else.
    template <typename Visible>
    static void expect_pointer(int x, int y, Visible visible) {
        int changed_wrong = 0;
        for (int py = 0; py < host::PAGE_HEIGHT; ++py) {
            for (int px = 0; px < host::PAGE_WIDTH; ++px) {
                // The hot spot is column 3, row 1 of the 16 by 16 shape. At (320, 200) the shape
                // covers columns 317 to 332 and rows 199 to 214.
                int j = px - (x - 3), r = py - (y - 1);
                uint8_t want = BACKGROUND;
                // The range checks come first because shape_pixel indexes the tables with r and
                // shifts by j without checking either.
                if (j >= 0 && j < 16 && r >= 0 && r < 16 && visible(px, py)) want = shape_pixel(j, r);
                if (pixel(px, py) != want && ++changed_wrong <= 5)
                    ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << int{pixel(px, py)}
                                  << ", expected " << int{want};
            }
        }
        EXPECT_TRUE(host::page_guards_intact());
    }
};

TEST_F(Mouse, PointerShapeAtHotSpot) {
    ASSERT_GE(mouse_install(), 0);
    draw_pointer(320, 200);
    expect_pointer(320, 200, [](int, int) { return true; });
    // The fingertip is at the hot spot, in the pointer colour, with the
    // black outline above it.
    EXPECT_EQ(pixel(320, 200), POINTER_COLOUR);
    // This is shape column 3, row 0, and the next one is column 2, row 1: set in the mask but not
    // in the image, hence black.
    EXPECT_EQ(pixel(320, 199), 0);
    EXPECT_EQ(pixel(319, 200), 0);
}

TEST_F(Mouse, NewLimitsApplyAtTheNextInterrupt) {
    ASSERT_GE(mouse_install(), 0);
    // One count moves at most 127, so the 180 columns from 320 to 500 take two events: 320 + 127 +
    // 53. The row goes from 200 to 300 in the first.
    host::mouse_event(127, 100, false, false);
    host::mouse_event(53, 0, false, false);
    int16_t x, y;
    uint16_t l, r;
    mouse_poll(x, y, l, r);
    ASSERT_EQ(x, 500);
    ASSERT_EQ(y, 300);

    mouse_set_limits(256, 176, 384, 224);
    mouse_poll(x, y, l, r);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 300);
    // Outside its limits the pointer is clipped away entirely.
    draw_pointer(x, y);
    expect_pointer(x, y, [](int, int) { return false; });

    // A button change is an interrupt too: it clamps.
    host::mouse_event(0, 0, true, false);
    mouse_poll(x, y, l, r);
    // The event carried no movement, yet 500 is pulled back to the right limit 384 and 300 to the
    // bottom limit 224.
    EXPECT_EQ(x, 384);
    EXPECT_EQ(y, 224);
    EXPECT_EQ(l, 1);
}

TEST_F(Mouse, PointerClippedToLimitColumns) {
    struct Case {
        int16_t left, top, right, bottom;
        int16_t x, y;
    };
    // The shape starts three columns left of and one row above the hot spot. At x = 386 it starts
    // at 383, so a right limit of 384 leaves two columns; at x = 120 it starts at 117, so a left
    // limit of 120 cuts three.
    const Case cases[] = {
        {256, 176, 384, 224, 386, 200},  // only columns 383 and 384
        {120, 0, 519, 399, 120, 100},    // the three columns left of the hot spot cut
        {120, 0, 519, 399, 519, 100},   {256, 176, 384, 224, 300, 170},  // rows above the top limit cut
        {256, 176, 384, 224, 300, 220},                                  // rows below the bottom limit cut
        {0, 0, 639, 399, 1, 0},                                          // at the page's corners
        {0, 0, 639, 399, 639, 399},     {0, 0, 639, 399, 2, 399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limits " << c.left << "," << c.top << "," << c.right << ","
                                        << c.bottom << " at " << c.x << "," << c.y);
        std::memset(draw_page_pixels(), BACKGROUND, host::PAGE_PIXELS);
        mouse_set_limits(c.left, c.top, c.right, c.bottom);
        draw_pointer(c.x, c.y);
        // Limits are inclusive on all four sides. The page edges need no test here, since
        // expect_pointer visits only pixels on the page.
        expect_pointer(c.x, c.y, [&](int px, int py) {
            return px >= c.left && px <= c.right && py >= c.top && py <= c.bottom;
        });
    }
    // The two columns left at (386, 200): 383 is the black outline, 384 the
    // hand's left edge in the pointer colour.
    std::memset(draw_page_pixels(), BACKGROUND, host::PAGE_PIXELS);
    mouse_set_limits(256, 176, 384, 224);
    draw_pointer(386, 200);
    // Row 205 is shape row 6, and columns 383 and 384 are shape columns 0 and 1.
    EXPECT_EQ(pixel(383, 205), BACKGROUND);
    EXPECT_EQ(pixel(384, 205), 0);
    EXPECT_EQ(pixel(383, 206), 0);
    EXPECT_EQ(pixel(384, 206), POINTER_COLOUR);
    EXPECT_EQ(pixel(383, 208), 0);
    EXPECT_EQ(pixel(384, 208), POINTER_COLOUR);
    // Shape column 2, one past the right limit, so it stays untouched.
    EXPECT_EQ(pixel(385, 208), BACKGROUND);
}

TEST_F(Mouse, PointerNeverLeavesThePage) {
    // The second set reaches beyond the page on every side, and the last is reversed, with left
    // greater than right and top greater than bottom. Neither may let a write escape the page.
    const int16_t limits[][4] = {
        {0, 0, 639, 399},
        {-50, -50, 700, 450},
        {120, 0, 519, 399},
        {600, 390, 30, 10},
    };
    for (const auto& lim : limits) {
        mouse_set_limits(lim[0], lim[1], lim[2], lim[3]);
        for (int y = -40; y <= 440; y += 7) {
            for (int x = -40; x <= 680; x += 5) {
                draw_pointer(static_cast<int16_t>(x), static_cast<int16_t>(y));
            }
        }
        // At the ends of the 16-bit range the shape's own corners no longer fit in 16 bits: -32768
        // - 3 is -32771, and 32767 + 12 is 32779.
        draw_pointer(-32768, -32768);
        draw_pointer(32767, 32767);
        ASSERT_TRUE(host::page_guards_intact());
    }
    // Nothing was drawn outside the one usable rectangle, 120..519.
    std::memset(draw_page_pixels(), BACKGROUND, host::PAGE_PIXELS);
    mouse_set_limits(120, 0, 519, 399);
    for (int y = -20; y <= 420; y += 3)
        for (int x = 90; x <= 550; x += 3) draw_pointer(static_cast<int16_t>(x), static_cast<int16_t>(y));
    for (int y = 0; y < host::PAGE_HEIGHT; ++y) {
        // Columns 119 and 520 are the direct neighbours of the limits; 0 and 639 would show a
        // pointer that wrapped round to the other side of the page.
        for (int x : {0, 119, 520, 639}) ASSERT_EQ(pixel(x, y), BACKGROUND) << x << "," << y;
    }
}

TEST_F(Mouse, CountsAreSignedBytes) {
    ASSERT_GE(mouse_install(), 0);
    struct Case {
        int count;  // as the host hands it over
        int moved;
    };
    // The low byte is read as signed: 0xC0 is 192, and 192 - 256 = -64. Values that are already
    // negative must come out unchanged.
    const Case cases[] = {
        {0x01, 1}, {0x7F, 127}, {0x80, -128}, {0xFF, -1}, {0xC0, -64}, {-1, -1}, {-128, -128}, {0, 0},
    };
    for (const auto& c : cases) {
        // Starting from the middle each time keeps every result, from 72 to 447, inside the
        // limits, so clamping cannot hide a wrong count.
        mouse_x = 320;
        mouse_y = 200;
        host::mouse_event(c.count, 0, false, false);
        EXPECT_EQ(mouse_x, 320 + c.moved) << "x count " << c.count;
        EXPECT_EQ(mouse_y, 200);
        host::mouse_event(0, c.count, false, false);
        EXPECT_EQ(mouse_y, 200 + c.moved) << "y count " << c.count;
    }
    // Movement stops at the limits, on every side.
    mouse_set_limits(120, 10, 519, 389);
    for (int i = 0; i < 10; ++i) host::mouse_event(-128, -128, false, false);
    EXPECT_EQ(mouse_x, 120);
    EXPECT_EQ(mouse_y, 10);
    for (int i = 0; i < 10; ++i) host::mouse_event(127, 127, false, false);
    EXPECT_EQ(mouse_x, 519);
    EXPECT_EQ(mouse_y, 389);
}

TEST_F(Mouse, ButtonsFollowTheInterrupt) {
    ASSERT_GE(mouse_install(), 0);
    struct Case {
        bool left, right;
    };
    // Each step changes exactly one button, so every event counts as an interrupt although nothing
    // moves.
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}, Case{false, false}}) {
        host::mouse_event(0, 0, c.left, c.right);
        int16_t x, y;
        uint16_t l, r;
        mouse_poll(x, y, l, r);
        EXPECT_EQ(l, c.left ? 1 : 0);
        EXPECT_EQ(r, c.right ? 1 : 0);
        EXPECT_EQ(x, 320);
        EXPECT_EQ(y, 200);
    }
}

TEST_F(Mouse, RemovedDriverKeepsPositionAndIgnoresTheMouse) {
    ASSERT_GE(mouse_install(), 0);
    host::mouse_event(10, -20, false, false);
    mouse_remove();
    EXPECT_FALSE(mouse_installed());
    host::mouse_event(50, 50, true, true);
    int16_t x, y;
    uint16_t l, r;
    mouse_poll(x, y, l, r);
    EXPECT_EQ(x, 330);
    EXPECT_EQ(y, 180);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    // The next installation starts where the last one left the pointer.
    ASSERT_GE(mouse_install(), 0);
    // One step from the kept position (330, 180) gives (331, 181); the movement of 50 sent while
    // no driver was installed must not show up.
    host::mouse_event(1, 1, false, false);
    EXPECT_EQ(mouse_x, 331);
    EXPECT_EQ(mouse_y, 181);
}

TEST_F(Mouse, NoMouseReportsLastPositionAndNoButtons) {
    ASSERT_GE(mouse_install(), 0);
    host::mouse_event(5, 5, true, false);
    mouse_remove();
    start(std::make_unique<NoMouseBackend>());
    // Set after start(), which would otherwise put back its own position and clear the button.
    mouse_x = 325;
    mouse_y = 205;
    left_button = 1;  // held when the last driver went away

    int before = mouse_probe_failures();
    EXPECT_EQ(mouse_install(), -2);
    // The failure count carries over between installations, so the expected value depends on what
    // ran earlier in the process: from 0 it becomes 4, from 4 it becomes 5.
    EXPECT_FALSE(mouse_installed());
    // A first failing installation probes four times, a later one once.
    EXPECT_EQ(mouse_probe_failures(), before <= 3 ? 4 : before + 1);
    int after_first = mouse_probe_failures();
    EXPECT_EQ(mouse_install(), -2);
    EXPECT_EQ(mouse_probe_failures(), after_first + 1);

    int16_t x, y;
    uint16_t l, r;
    mouse_poll(x, y, l, r);
    EXPECT_EQ(x, 325);
    EXPECT_EQ(y, 205);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    mouse_remove();  // nothing to undo
    EXPECT_FALSE(mouse_installed());
}

TEST_F(Mouse, QuitRequestRemovesTheDriver) {
    ASSERT_GE(mouse_install(), 0);
    // Nothing here calls mouse_remove, so the removal has to come from release_devices. TearDown
    // then removes the driver a second time, which must do no harm.
    release_devices();
    EXPECT_FALSE(mouse_installed());
    host::mouse_event(10, 10, true, false);
    EXPECT_EQ(mouse_x, 320);
    EXPECT_EQ(left_button, 0);
}

}  // namespace

namespace {

// Global because the handler is a plain function pointer and cannot carry a counter of its own.
int g_interrupts = 0;
void count_interrupt(int, int, bool, bool) { ++g_interrupts; }

}  // namespace

TEST(MouseScript, InterruptOnlyForMovementOrAButtonChange) {
    host::remove_backend();
    auto script = host::parse_script(
        "press left\npress left\nmove 0 0\nrelease left\nrelease left\n"
        "release right\nmove 3 0\nwait 5\n");
    ASSERT_TRUE(script.ok()) << script.error().message;
    host::install_backend(host::make_headless_backend(std::move(*script), 0));
    g_interrupts = 0;
    host::set_mouse_handler(&count_interrupt);
    // The game polls the buttons between its waits (a release that comes
    // before the poll has read the press reaches the driver after it).
    try {
        for (int i = 0; i < 100; ++i) {
            host::mouse_buttons_read();
            host::idle();
        }
    } catch (const host::QuitRequest&) {
    }
    host::set_mouse_handler(nullptr);
    host::remove_backend();
    // The press, the release and the one movement.
    EXPECT_EQ(g_interrupts, 3);
}
