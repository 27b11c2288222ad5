// The panels over the race picture at a window's own size: the cockpit with
// its dials and needles, the course map with the bikes' markers, the time
// panel, the start lamps and the goal banner, drawn at the canvas's
// resolution with the same colours and in the same order as the race
// screen's. Shapes are filled at canvas resolution; the game's bitmap glyphs
// are its own, each glyph pixel a block of whole canvas pixels with the
// glyph's origin where the race screen has it. Presentation only: the pages,
// the race and the drawing state are as they were after each call.
#pragma once

#include <cstdint>

#include "scene/native_view.h"

namespace kvr {

// Canvas pixels per glyph pixel across and down: the whole numbers nearest
// to w / 640 and h / 200 that keep a glyph within the canvas pixels that its
// race screen pixels cover (so rounded down), at least 1.
struct GlyphScale {
    int x, y;
};
GlyphScale native_glyph_scale(int w, int h);

// The needles' end points in race screen coordinates, in fractions: the
// points speedometer_needle_end and tachometer_needle_end give, before
// their rounding.
struct NativePoint {
    double x, y;
};
NativePoint native_speedometer_end(int16_t speed);
NativePoint native_tachometer_end(int16_t rpm);

// The cockpit, the race map with its markers and the time panel with the
// clock showing t, over what the canvas holds, as draw_cockpit,
// draw_race_map, draw_map_markers and draw_time_panel draw them on the race
// screen. Sets clock_text as draw_time_panel does. The parts that change only
// with the canvas size, the course and the lap texts are prepared once per
// key and then copied.
void draw_native_panels(NativeCanvas& canvas, uint16_t t);

// The start picture's lamp housing and lamps (LAMPS_DARK, LAMPS_RED,
// LAMPS_GREEN) over a race picture, as draw_start_picture adds them.
void draw_native_start_lamps(NativeCanvas& canvas, int lamp_state);

// The goal banner over a race picture, as draw_goal_banner draws it.
void draw_native_goal_banner(NativeCanvas& canvas);

}  // namespace kvr
