// The race picture at any size, for the window's native resolution only:
// the same scene (the camera, the bikes, the course sections, the same
// palette colours and painting order) projected in floating point and
// filled at the picture's own pixel size instead of the race screen's
// 640 x 200. The panels drawn over the world (cockpit, map, time panel)
// are the race screen's own pixels, each shown as a block of whole window
// pixels where the race screen has it. Presentation only: the exact
// picture, the race and its files are not touched.
#pragma once

#include <cstdint>
#include <vector>

#include "host/machine.h"
#include "platform/draw.h"

namespace kvr {

constexpr int NATIVE_MAX_WIDTH = host::NATIVE_MAX_WIDTH;
constexpr int NATIVE_MAX_HEIGHT = host::NATIVE_MAX_HEIGHT;

// A w x h picture of palette indices that shows the race screen's 640 x
// 200 rows: race screen point (x, y) is at ((x + 0.5) w / 640, (y + 0.5)
// h / 200).
class NativeCanvas {
public:
    NativeCanvas(uint8_t* pixels, int w, int h);
    int width() const { return w_; }
    int height() const { return h_; }
    // A convex polygon in race screen coordinates (fractions allowed),
    // covering what the race screen's fill covers: the pixels on its
    // outline included. The colour and tile as apply_colour_code leaves
    // them; the tile's columns are the race screen's.
    void fill(int n, const double* x, const double* y, uint8_t colour, const HalftoneState& tile);
    // A line two race screen pixels wide, as draw_thick_line draws it.
    void thick_line(double x0, double y0, double x1, double y1, uint8_t colour, const HalftoneState& tile);
    // One race screen pixel.
    void pixel(int x, int y, uint8_t colour);

private:
    // The row of pixels a half-toned colour gives, or null for a solid one.
    const uint8_t* pattern_row(uint8_t colour, const HalftoneState& tile);
    uint8_t* px_;
    int w_, h_;
    double sx_, sy_;
    std::vector<uint8_t> column8_;
    // The row of the last half-toned colour filled.
    std::vector<uint8_t> pattern_;
    uint8_t pattern_colour_ = 0;
    HalftoneState pattern_tile_;  // the race screen column of each canvas column, modulo 8
};

// The world (sky, panorama, road, walls and rivals) as draw_sky_and_scenery
// and draw_track paint it, from the current race state, onto `canvas`. It
// uses the exact path's transforms and orders, so the race state's
// ordering lists (bike_order, the models' group list) change as the exact
// drawing would change them.
void draw_native_world(NativeCanvas& canvas);

// The whole race picture with the race clock at t: the world natively,
// then every pixel the cockpit, map and time panel write on the race
// screen. Uses the page that is not shown as scratch and puts it back, and
// puts back every piece of race and drawing state it changes. w and h are
// held within 1..NATIVE_MAX_WIDTH and 1..NATIVE_MAX_HEIGHT; out holds w x h.
void draw_native_race_picture(uint16_t t, int w, int h, uint8_t* out);

}  // namespace kvr
