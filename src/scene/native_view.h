// The race picture at any size, for the window's native resolution only:
// the same scene (the camera, the bikes, the course sections, the same
// palette colours and painting order) projected in floating point and
// filled at the picture's own pixel size instead of the race screen's
// 640 x 200, and the panels over it (cockpit, map, time panel) drawn at
// that size too (scene/native_panels.h). Presentation only: the exact
// picture, the race and its files are not touched.
#pragma once

#include <cstdint>
#include <vector>

#include "host/machine.h"
#include "platform/draw.h"

namespace kvr {

constexpr int NATIVE_MAX_WIDTH = host::NATIVE_MAX_WIDTH;
constexpr int NATIVE_MAX_HEIGHT = host::NATIVE_MAX_HEIGHT;

// The canvas pixels that the cockpit's fixed parts (the black dashboard and
// fairings, the grey panel, the dial faces) paint in every race picture of
// a w x h canvas, whatever lies under them: in canvas row y, the columns
// [left[y], right[y]) (none where left[y] >= right[y]). They are the pixels
// the race screen's drawing of those parts writes, less one whole race
// screen pixel around, so that a finer drawing of the same shapes paints
// them too. World fills leave them alone; the panels drawn over the world
// must paint every one of them.
struct NativeCover {
    int w = 0, h = 0;
    std::vector<int> left, right;
    long pixels() const;
};
const NativeCover& native_panel_cover(int w, int h);

// A w x h picture of palette indices that shows the race screen's 640 x
// 200 rows: race screen point (x, y) is at ((x + 0.5) w / 640, (y + 0.5)
// h / 200).
class NativeCanvas {
public:
    NativeCanvas(uint8_t* pixels, int w, int h);
    // The same canvas drawing into another picture, keeping what it has
    // worked out for its size when the size is the same.
    void retarget(uint8_t* pixels, int w, int h);
    int width() const { return w_; }
    int height() const { return h_; }
    uint8_t* pixels() const { return px_; }
    // A convex polygon in race screen coordinates (fractions allowed),
    // covering what the race screen's fill covers: the pixels on its
    // outline included. The colour and tile as apply_colour_code leaves
    // them; the tile's columns are the race screen's.
    void fill(int n, const double* x, const double* y, uint8_t colour, const HalftoneState& tile);
    // A line two race screen pixels wide, as draw_thick_line draws it.
    void thick_line(double x0, double y0, double x1, double y1, uint8_t colour, const HalftoneState& tile);
    // One race screen pixel.
    void pixel(int x, int y, uint8_t colour);

    // From here to paint_layered(), fills are only noted; paint_layered()
    // then paints them with the same result as painting them in order, but
    // each row from the last fill to the first, so that every pixel is
    // written once, by the last fill that covers it. Pixels of `skip` (of
    // this canvas's size, or null) are left as they are.
    void begin_layered(const NativeCover* skip);
    void paint_layered();

private:
    struct Span {
        uint16_t row, left, end;
        uint16_t paint;  // a solid colour 0..15, or 16 + a pattern's index
    };
    // The paint of a colour and tile: the colour itself when solid, else
    // 16 + the index of its row of pixels in patterns_, made once.
    uint16_t paint_of(uint8_t colour, const HalftoneState& tile);
    void put(int row, int left, int end, uint16_t paint);

    uint8_t* px_ = nullptr;
    int w_ = 0, h_ = 0;
    double sx_ = 0, sy_ = 0;
    std::vector<uint8_t> column8_;    // the race screen column of each canvas column, modulo 8
    std::vector<double> row_centre_;  // (row + 0.5) / sy: the race screen height of a row's centre
    // A fill's outline extents (least and most x) at the lower and upper
    // ends of each row's band, and the band ends' heights.
    std::vector<double> extent_[5];
    std::vector<int> columns_[2];  // a fill's columns in each of its rows: the first, and past the last
    // The rows of pixels of the half-toned colours filled, and their keys
    // (colour, then the tile's four bytes).
    std::vector<std::vector<uint8_t>> patterns_;
    std::vector<uint64_t> pattern_keys_;
    // Layered painting: the noted spans in the order noted, the count of
    // each row's, the pixels to leave alone; then the spans row by row.
    bool layered_ = false;
    std::vector<Span> spans_;
    std::vector<int> row_spans_;
    const NativeCover* skip_ = nullptr;
    std::vector<Span> by_row_;
};

// The world (sky, panorama, road, walls and rivals) as draw_sky_and_scenery
// and draw_track paint it, from the current race state, onto `canvas`. It
// uses the exact path's transforms and orders, so the race state's
// ordering lists (bike_order, the models' group list) change as the exact
// drawing would change them. The pixels of `skip` (if given) are left as
// they are.
void draw_native_world(NativeCanvas& canvas, const NativeCover* skip = nullptr);

// The whole race picture with the race clock at t: the world natively
// (but for native_panel_cover's pixels), then the cockpit, map and time
// panel. Uses part of the page that is not shown as scratch for the glyphs
// and puts it back, and puts back every piece of race and drawing state it
// changes. w and h are
// held within 1..NATIVE_MAX_WIDTH and 1..NATIVE_MAX_HEIGHT; out holds w x h.
void draw_native_race_picture(uint16_t t, int w, int h, uint8_t* out);
// The start picture (draw_start_picture) with the lamps in lamp_state.
void draw_native_start_picture(int lamp_state, int w, int h, uint8_t* out);
// A frame of the goal run-out: the race picture at t with the goal banner.
void draw_native_goal_picture(uint16_t t, int w, int h, uint8_t* out);

}  // namespace kvr
