// Video modes, pages, palette, retrace and screen clearing.
#pragma once

#include <cstdint>

namespace kvr {

extern const uint8_t NORMAL_PALETTE[16][3];
extern const uint8_t INVERTED_PALETTE[16][3];

void graphics_start();
void graphics_shutdown();
void set_display_page(int page);
void set_draw_page(int page);
// Smooth motion, when the run asked for it: the painter of the window's
// pictures between two race frames (null: none).
bool smooth_motion_wanted();
void set_tween_painter(void (*painter)(double weight, uint8_t* page));
// Native resolution, when the run asked for it: the painter of the race
// picture at the window's own size (null: none).
bool native_render_wanted();
void set_native_painter(void (*painter)(double weight, int w, int h, uint8_t* out));
void enter_race_mode();
void enter_menu_mode();
void wait_vsync();
void wait_frames(int n);
void load_palette(const uint8_t table[16][3]);
void use_inverted_palette();
void clear_draw_page(uint8_t colour);
void clear_text_screen();
void hide_text_cursor();
void show_text_cursor();
void set_bios_flag();
void clear_bios_flag();

// The DrawPage's pixels (one byte per pixel, 640 per row).
uint8_t* draw_page_pixels();

}  // namespace kvr
