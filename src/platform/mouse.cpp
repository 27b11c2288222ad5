#include "platform/mouse.h"

#include "host/machine.h"
#include "platform/system.h"
#include "platform/video.h"

namespace kvr {

int16_t mouse_x = 320;
int16_t mouse_y = 200;
uint16_t left_button = 0;
uint16_t right_button = 0;

int16_t limit_left = 0;
int16_t limit_top = 0;
int16_t limit_right = 639;
int16_t limit_bottom = 399;

// A hand with the index finger up, its tip at the hot spot (3, 1).
const uint16_t POINTER_MASK[16] = {
    0x1000, 0x3800, 0x3800, 0x3800, 0x3800, 0x3D00, 0x7FC0, 0xFFE0,
    0xFFE0, 0xFFE0, 0xFFE0, 0xFFE0, 0xFFE0, 0x7FC0, 0x7FC0, 0x3F80,
};
const uint16_t POINTER_IMAGE[16] = {
    0x0000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1500, 0x5540,
    0x5540, 0x7FC0, 0x7FC0, 0x7FC0, 0x7FC0, 0x3F80, 0x3F80, 0x0000,
};

namespace {

bool g_installed = false;
bool g_release_hook_added = false;
int g_probe_failures = 0;

// The probe makes a few attempts before it gives up; later installations
// continue the count, so they give up sooner.
constexpr int PROBE_ATTEMPTS = 3;

int16_t clamp_to_limits(int value, int16_t low, int16_t high) {
    if (value < low) value = low;
    if (value > high) value = high;
    return static_cast<int16_t>(value);
}

// Paints the set bits of one shape (masked by the column clip) in a colour.
void paint_shape(const uint16_t shape[16], uint16_t column_mask, int left, int top, int row_first,
                 int row_last, uint8_t colour) {
    uint8_t* page = draw_page_pixels();
    for (int r = 0; r < 16; ++r) {
        int y = top + r;
        if (y < row_first || y > row_last) continue;
        uint16_t bits = static_cast<uint16_t>(shape[r] & column_mask);
        if (bits == 0) continue;
        uint8_t* row = page + y * host::PAGE_WIDTH;
        for (int j = 0; j < 16; ++j)
            if (bits & (0x8000u >> j)) row[left + j] = colour;
    }
}

}  // namespace

void mouse_interrupt(int dx, int dy, bool left, bool right) {
    left_button = left ? 1 : 0;
    right_button = right ? 1 : 0;
    // Each count arrives as a signed byte: 0x80..0xFF move left or up.
    int count_x = static_cast<int8_t>(static_cast<uint8_t>(dx & 0xFF));
    int count_y = static_cast<int8_t>(static_cast<uint8_t>(dy & 0xFF));
    mouse_x = clamp_to_limits(mouse_x + count_x, limit_left, limit_right);
    mouse_y = clamp_to_limits(mouse_y + count_y, limit_top, limit_bottom);
}

int mouse_install() {
    // Buttons held before the driver was there are unknown to it; they are
    // read again at the first interrupt.
    left_button = 0;
    right_button = 0;
    while (!host::mouse_present()) {
        if (g_probe_failures < 0x7FFF) ++g_probe_failures;
        if (g_probe_failures > PROBE_ATTEMPTS) return -2;
    }
    if (!g_release_hook_added) {
        // A quit request from any screen must not leave the handler behind.
        add_release_hook(&mouse_remove);
        g_release_hook_added = true;
    }
    host::set_mouse_handler(&mouse_interrupt);
    g_installed = true;
    return 0;
}

void mouse_remove() {
    if (!g_installed) return;
    host::set_mouse_handler(nullptr);
    g_installed = false;
}

bool mouse_installed() { return g_installed; }

int mouse_probe_failures() { return g_probe_failures; }

void mouse_poll(int16_t& x, int16_t& y, uint16_t& left, uint16_t& right) {
    x = mouse_x;
    y = mouse_y;
    left = left_button;
    right = right_button;
    host::mouse_buttons_read();
}

void mouse_set_limits(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    limit_left = left;
    limit_top = top;
    limit_right = right;
    limit_bottom = bottom;
}

void draw_pointer(int16_t x, int16_t y) {
    int left = x - POINTER_HOT_X;
    int top = y - POINTER_HOT_Y;

    // Only the columns and rows inside both the limit rectangle and the
    // page are drawn.
    int column_first = limit_left > 0 ? limit_left : 0;
    int column_last = limit_right < host::PAGE_WIDTH - 1 ? limit_right : host::PAGE_WIDTH - 1;
    int row_first = limit_top > 0 ? limit_top : 0;
    int row_last = limit_bottom < host::PAGE_HEIGHT - 1 ? limit_bottom : host::PAGE_HEIGHT - 1;

    uint32_t column_mask = 0xFFFF;
    int d = column_first - left;
    if (d > 0) column_mask = d >= 16 ? 0 : column_mask >> d;
    d = left + 15 - column_last;
    if (d > 0) column_mask = d >= 16 ? 0 : (column_mask << d) & 0xFFFF;
    if (column_mask == 0) return;
    auto mask = static_cast<uint16_t>(column_mask);

    paint_shape(POINTER_MASK, mask, left, top, row_first, row_last, 0);
    paint_shape(POINTER_IMAGE, mask, left, top, row_first, row_last, POINTER_COLOUR);
}

}  // namespace kvr
