/*
 * Sets up the emulated display by writing the shared state behind host::video(), calling
 * host::screen_changed() after changes to the mode, palette, text or cursor. Drawing goes to the
 * page chosen by set_draw_page, while set_display_page flips independently, so a picture can be
 * built out of sight. A mode change also resets the clip window.
 */
#include "platform/video.h"

#include <cstring>

#include "host/machine.h"
#include "platform/draw.h"
#include "platform/draw_internal.h"

namespace kvr {

// Red, green and blue levels from 0 to 15; entry 2, {15, 0, 0}, is full red.
const uint8_t NORMAL_PALETTE[16][3] = {
    {0, 0, 0}, {0, 0, 15}, {15, 0, 0}, {15, 0, 15}, {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
    {7, 7, 7}, {0, 0, 12}, {12, 0, 0}, {12, 0, 12}, {0, 12, 0}, {0, 12, 12}, {12, 12, 0}, {12, 12, 12},
};

// Entries 8 to 15 repeat 0 to 7, so the dimmer colours merge with the bright ones: 1 and 9 both
// become {15, 15, 0}.
const uint8_t INVERTED_PALETTE[16][3] = {
    {15, 15, 15}, {15, 15, 0}, {0, 15, 15}, {0, 15, 0}, {15, 0, 15}, {15, 0, 0}, {0, 0, 15}, {0, 0, 0},
    {15, 15, 15}, {15, 15, 0}, {0, 15, 15}, {0, 15, 0}, {15, 0, 15}, {15, 0, 0}, {0, 0, 15}, {0, 0, 0},
};

namespace {

void console_clear_screen() {
    auto& v = host::video();
    for (int i = 0; i < host::TEXT_CELLS; ++i) {
        v.text_code[i] = 0x0020;
        v.text_attr[i] = 0xE1;
    }
    host::screen_changed();
}

}  // namespace

void graphics_start() {
    load_palette(NORMAL_PALETTE);
    enter_menu_mode();
    clear_draw_page(0);
    console_clear_screen();
    host::video().graphics_shown = true;
    host::screen_changed();
}

// A clear reaches one page only, so each is selected in turn; page 0 comes last and stays selected
// for graphics_start.
void graphics_shutdown() {
    set_draw_page(1);
    clear_draw_page(0);
    set_draw_page(0);
    clear_draw_page(0);
    set_display_page(0);
    graphics_start();
}

void set_display_page(int page) { host::flip_to(page & 1); }

void set_draw_page(int page) { host::video().draw_page = page & 1; }

bool smooth_motion_wanted() { return host::machine_setup().smooth; }

void set_tween_painter(void (*painter)(double weight, uint8_t* page)) { host::set_tween_painter(painter); }

bool native_render_wanted() { return host::machine_setup().render_native; }

void set_native_painter(void (*painter)(double weight, int w, int h, uint8_t* out)) {
    host::set_native_painter(painter);
}

void enter_race_mode() {
    host::video().lines200 = true;
    host::screen_changed();
    set_clip_window(0, 0, 639, 199);
}

void enter_menu_mode() {
    host::video().lines200 = false;
    host::screen_changed();
    set_clip_window(0, 0, 639, 399);
}

void wait_vsync() {
    uint64_t start = host::retrace_count();
    while (host::retrace_count() == start) host::idle();
}

// The first wait may begin mid-frame, so n = 3 can last little more than two full periods; zero or
// less returns at once.
void wait_frames(int n) {
    for (int i = 0; i < n; ++i) wait_vsync();
}

void load_palette(const uint8_t table[16][3]) {
    // The parameter is really a pointer, so the size must come from the destination array.
    std::memcpy(host::video().palette, table, sizeof host::video().palette);
    host::screen_changed();
}

void use_inverted_palette() { load_palette(INVERTED_PALETTE); }

void clear_draw_page(uint8_t colour) { std::memset(draw_page_pixels(), colour & 15, host::PAGE_PIXELS); }

void clear_text_screen() { console_clear_screen(); }

void hide_text_cursor() {
    host::video().text_cursor_shown = false;
    host::screen_changed();
}

void show_text_cursor() {
    host::video().text_cursor_shown = true;
    host::screen_changed();
}

void set_bios_flag() { host::video().bios_flag_0500 |= 0x20; }

void clear_bios_flag() { host::video().bios_flag_0500 &= 0xDF; }

uint8_t* draw_page_pixels() {
    // A layer being prepared draws off the screen (platform/layer.h).
    if (draw_detail::offscreen_pixels) return draw_detail::offscreen_pixels;
    auto& v = host::video();
    return v.pages[v.draw_page & 1].pixels;
}

}  // namespace kvr
