// Raster drawing primitives on the DrawPage: pixels, lines, boxes,
// polygons and circles, all clipped to one ClipWindow, all but the single
// pixel under one HalftoneState.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kvr {

struct ClipWindow {
    int16_t xmin = 0, ymin = 0, xmax = 639, ymax = 399;
    int32_t first_row_offset = 0;     // ymin x 80
    int32_t last_row_offset = 31999;  // ymax x 80 + 79
};
extern ClipWindow clip_window;

// Tile bytes per plane B, R, G, I: 0xFF solid, 0xAA half-tone.
struct HalftoneState {
    uint8_t tile[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};
extern HalftoneState halftone_state;

// The two edge chains of a polygon fill, one x per row from the polygon's
// top row after clipping: column A for the chain that walks forward through
// the vertex list, column B for the one that walks backward. The tallest
// clip window (400 rows) fits.
constexpr int EDGE_TABLE_ROWS = 415;
struct EdgeTable {
    int16_t x[EDGE_TABLE_ROWS][2] = {};
};
extern EdgeTable edge_table;

struct Point {
    int16_t x, y;
};

void set_clip_window(int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax);
// Sets the HalftoneState from bits 4..7; returns bits 0..3.
uint8_t apply_colour_code(uint8_t colour_code);
void plot_pixel(int16_t x, int16_t y, uint8_t colour);
void draw_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void draw_thick_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void fill_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void draw_box_outline(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void draw_framed_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t frame_colour,
                     uint8_t fill_colour);
// Vertices in the order received (the variable argument list of the
// original); count >= 1.
void fill_polygon(int count, uint8_t colour, const Point* vertices);
inline void fill_polygon(uint8_t colour, std::initializer_list<Point> vertices) {
    fill_polygon(static_cast<int>(vertices.size()), colour, vertices.begin());
}
// A circle of horizontal radius r - 1 and vertical radius (r - 1) / 2: an
// outline in colour bits 0..3 when bits 4..7 are all clear, else a filled
// disc (the usual disc flag is CIRCLE_FILLED).
constexpr uint8_t CIRCLE_FILL_BITS = 0xF0;
constexpr uint8_t CIRCLE_FILLED = 0x10;
void draw_circle(int16_t cx, int16_t cy, int16_t r, uint8_t colour);

// Writes the covered pixels of one row span left..right (already clipped)
// with the colour and the HalftoneState: the shared write rule.
void fill_span(int16_t y, int16_t left, int16_t right, uint8_t colour);

}  // namespace kvr
