#include "scene/native_panels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/wrap16.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/cockpit_shapes.h"
#include "scene/glyphs.h"

namespace kvr {

using namespace cockpit_shapes;

namespace {

constexpr double RACE_W = 640;
constexpr double RACE_H = 200;
constexpr double PI = 3.14159265358979323846;

const HalftoneState SOLID{};

// A canvas byte no drawing writes: drawing writes palette indices 0..15.
constexpr uint8_t UNWRITTEN = 0xF0;

// The first canvas column (row) of race screen column (row) c on a canvas
// `size` wide (high) showing `race` of them: the canvas pixels whose
// centres lie in the race pixel, as NativeCanvas::fill covers them.
int first_canvas(int c, int size, double race) {
    return std::clamp(static_cast<int>(std::ceil(c * (size / race) - 0.5)), 0, size);
}

// Drawing on a canvas in race screen coordinates, the shapes the panels
// are made of.
class Painter {
public:
    explicit Painter(NativeCanvas& c) : c_(c), sx_(c.width() / RACE_W), sy_(c.height() / RACE_H) {}

    // The pixels fill_box(x0, y0, x1, y1) covers.
    void box(double x0, double y0, double x1, double y1, uint8_t colour) {
        const double xs[4] = {x0, x1, x1, x0};
        const double ys[4] = {y0, y0, y1, y1};
        c_.fill(4, xs, ys, colour, SOLID);
    }

    // A one-pixel frame, as draw_box_outline draws it.
    void outline(double x0, double y0, double x1, double y1, uint8_t colour) {
        box(x0, y0, x1, y0, colour);
        box(x0, y0, x0, y1, colour);
        box(x1, y0, x1, y1, colour);
        box(x0, y1, x1, y1, colour);
    }

    void polygon(const Point* p, int n, uint8_t colour) {
        double xs[16], ys[16];
        n = std::min(n, 16);
        for (int i = 0; i < n; ++i) {
            xs[i] = p[i].x;
            ys[i] = p[i].y;
        }
        c_.fill(n, xs, ys, colour, SOLID);
    }

    // A line two race screen pixels wide centred on the line from
    // (x0, y0) to (x1, y1), one row high where it runs across: what
    // draw_thick_line covers, without its steps of two columns. x0 and x1
    // are the centres of the line's ends.
    void line(double x0, double y0, double x1, double y1, uint8_t colour) {
        const double xs[4] = {x0 - 0.5, x1 - 0.5, x1 + 0.5, x0 + 0.5};
        const double ys[4] = {y0, y1, y1, y0};
        c_.fill(4, xs, ys, colour, SOLID);
    }

    // draw_circle(cx, cy, r, colour) at canvas resolution: an ellipse of
    // horizontal radius r - 1 and vertical radius (r - 1) / 2 race screen
    // pixels around the centre pixel, filled, or its outline one race
    // screen pixel thick when `filled` is false.
    void ellipse(double cx, double cy, int r, uint8_t colour, bool filled) {
        if (r < 1) return;
        // The race screen halves the radius in whole rows.
        const int rows = (r - 1) / 2;
        const double a = (r - 1) + 0.5, b = rows + 0.5;
        const int w = c_.width(), h = c_.height();
        const int top = std::max(0, static_cast<int>(std::ceil((cy - b + 0.5) * sy_ - 0.5)));
        const int bottom = std::min(h - 1, static_cast<int>(std::ceil((cy + b + 0.5) * sy_ - 0.5)) - 1);
        uint8_t* px = c_.pixels();
        const uint8_t value = colour & 0x0F;
        // The columns whose centres lie within half-width hw of the centre.
        auto span = [&](double hw, int& left, int& right) {
            left = std::max(0, static_cast<int>(std::ceil((cx - hw + 0.5) * sx_ - 0.5)));
            right = std::min(w - 1, static_cast<int>(std::ceil((cx + hw + 0.5) * sx_ - 0.5)) - 1);
        };
        for (int y = top; y <= bottom; ++y) {
            const double v = (y + 0.5) / sy_ - 0.5 - cy;
            const double q = 1 - (v / b) * (v / b);
            if (q < 0) continue;
            int left, right;
            span(a * std::sqrt(q), left, right);
            if (left > right) continue;
            uint8_t* row = px + static_cast<size_t>(y) * static_cast<size_t>(w);
            const double ib = b - 1, ia = a - 1;
            const double qi = ib > 0 ? 1 - (v / ib) * (v / ib) : -1;
            if (filled || qi <= 0 || ia <= 0) {
                std::memset(row + left, value, static_cast<size_t>(right - left + 1));
                continue;
            }
            int inner_left, inner_right;
            span(ia * std::sqrt(qi), inner_left, inner_right);
            if (inner_left > inner_right) {
                std::memset(row + left, value, static_cast<size_t>(right - left + 1));
                continue;
            }
            std::memset(row + left, value, static_cast<size_t>(std::max(0, inner_left - left)));
            if (right > inner_right)
                std::memset(row + inner_right + 1, value, static_cast<size_t>(right - inner_right));
        }
    }

    // What draw_thick_line covers: pairs of columns 2P, 2P + 1 from the
    // pair of one end to the pair of the other, filled smoothly between.
    void thick_line(double x0, double y0, double x1, double y1, uint8_t colour) {
        c_.thick_line(x0, y0, x1, y1, colour, SOLID);
    }

    void pixel(int x, int y, uint8_t colour) { c_.pixel(x, y, colour); }

    NativeCanvas& canvas() { return c_; }

private:
    NativeCanvas& c_;
    double sx_, sy_;
};

// Glyphs: the exact glyph routine draws onto a cleared part of the page
// that is not shown, and each pixel it writes becomes a block of
// scale.x x scale.y canvas pixels, the block of the glyph's origin (ox, oy)
// at the first canvas pixel of race screen pixel (ox, oy). The part of the
// page is put back after.
class GlyphStamp {
public:
    explicit GlyphStamp(NativeCanvas& c) : c_(c), scale_(native_glyph_scale(c.width(), c.height())) {}

    // draw() writes within columns x0..x1 and rows y0..y1 of the race
    // screen.
    template <typename Draw>
    void stamp(int ox, int oy, int x0, int y0, int x1, int y1, Draw draw) {
        x0 = std::clamp(x0, 0, 639);
        x1 = std::clamp(x1, 0, 639);
        y0 = std::clamp(y0, 0, static_cast<int>(RACE_H) - 1);
        y1 = std::clamp(y1, 0, static_cast<int>(RACE_H) - 1);
        if (x0 > x1 || y0 > y1) return;
        host::VideoState& v = host::video();
        const int page = 1 - v.display_page;
        uint8_t* pixels = v.pages[page].pixels;
        const size_t width = static_cast<size_t>(x1 - x0 + 1);
        kept_.resize(width * static_cast<size_t>(y1 - y0 + 1));
        for (int y = y0; y <= y1; ++y) {
            uint8_t* row = pixels + y * 640 + x0;
            std::memcpy(kept_.data() + static_cast<size_t>(y - y0) * width, row, width);
            std::memset(row, UNWRITTEN, width);
        }
        const int draw_page = v.draw_page;
        const HalftoneState tile = halftone_state;
        set_draw_page(page);
        draw();
        set_draw_page(draw_page);
        halftone_state = tile;

        const int w = c_.width(), h = c_.height();
        const int cx0 = first_canvas(ox, w, RACE_W), cy0 = first_canvas(oy, h, RACE_H);
        uint8_t* out = c_.pixels();
        for (int y = y0; y <= y1; ++y) {
            uint8_t* row = pixels + y * 640;
            const int top = cy0 + (y - oy) * scale_.y;
            const int rows_top = std::max(top, 0), rows_end = std::min(top + scale_.y, h);
            for (int x = x0; x <= x1;) {
                if (row[x] == UNWRITTEN) {
                    ++x;
                    continue;
                }
                // A run of written pixels: widened once, then copied to
                // each canvas row of the race screen row.
                const int left = std::max(cx0 + (x - ox) * scale_.x, 0);
                int end = left;
                for (; x <= x1 && row[x] != UNWRITTEN; ++x) {
                    const int a = std::max(cx0 + (x - ox) * scale_.x, 0);
                    const int b = std::min(cx0 + (x - ox + 1) * scale_.x, w);
                    if (a >= b) continue;
                    if (wide_.size() < static_cast<size_t>(b)) wide_.resize(static_cast<size_t>(w));
                    std::memset(wide_.data() + a, row[x], static_cast<size_t>(b - a));
                    end = b;
                }
                if (left >= end) continue;
                for (int cy = rows_top; cy < rows_end; ++cy)
                    std::memcpy(out + static_cast<size_t>(cy) * static_cast<size_t>(w) + left,
                                wide_.data() + left, static_cast<size_t>(end - left));
            }
            std::memcpy(row + x0, kept_.data() + static_cast<size_t>(y - y0) * width, width);
        }
    }

    void small_number(int16_t x, int16_t y, uint8_t colour, uint8_t value) {
        stamp(x, y, x, y, x + 15, y + 4, [=] { draw_small_number(x, y, colour, value); });
    }
    void big_digit(int16_t x, int16_t y, uint8_t colour, uint8_t glyph) {
        const int16_t left = static_cast<int16_t>(x & ~7);
        stamp(left, y, left, y, left + 15, y + 20, [=] { draw_big_digit(x, y, colour, glyph); });
    }
    // A string of at most `cells` half-width cells, 16 rows high at most.
    void text(int16_t x, int16_t y, uint16_t style, const char* s) {
        const int cells = static_cast<int>(std::strlen(s));
        stamp(x, y, x, y, x + 8 * cells + 7, y + 15, [=] { draw_text(x, y, style, s); });
    }
    void big_text(int16_t x, int16_t y, uint8_t scale, uint8_t style, const char* s) {
        const int cells = static_cast<int>(std::strlen(s));
        stamp(x, y, x, y, x + 8 * scale * cells + 7, y + 16 * scale - 1,
              [=] { draw_big_text(x, y, scale, style, s); });
    }

private:
    NativeCanvas& c_;
    GlyphScale scale_;
    std::vector<uint8_t> kept_;
    std::vector<uint8_t> wide_;  // a canvas row, where runs are widened
};

// A part of the panels that stays the same while its key does: drawn once
// onto a canvas-sized scratch picture and kept as runs of written pixels,
// then copied into each canvas.
class NativeLayer {
public:
    template <typename Draw>
    void prepare(int w, int h, Draw draw) {
        scratch_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), UNWRITTEN);
        NativeCanvas c(scratch_.data(), w, h);
        draw(c);
        runs_.clear();
        pixels_.clear();
        const size_t n = scratch_.size();
        const uint8_t* p = scratch_.data();
        for (size_t i = 0; i < n;) {
            if (p[i] == UNWRITTEN) {
                // Eight at a time through the unwritten stretches.
                uint64_t eight = 0;
                if (i + 8 <= n) std::memcpy(&eight, p + i, 8);
                i += eight == 0x0101010101010101ull * UNWRITTEN ? 8 : 1;
                continue;
            }
            // A run ends at the row's end, so that a run is one memcpy.
            const size_t row_end = (i / static_cast<size_t>(w) + 1) * static_cast<size_t>(w);
            size_t j = i;
            while (j < row_end && p[j] != UNWRITTEN) ++j;
            runs_.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)});
            pixels_.insert(pixels_.end(), p + i, p + j);
            i = j;
        }
        scratch_.clear();
        scratch_.shrink_to_fit();
        prepared_ = true;
    }

    void put(uint8_t* out) const {
        const uint8_t* src = pixels_.data();
        for (const Run& r : runs_) {
            std::memcpy(out + r.offset, src, r.length);
            src += r.length;
        }
    }

    bool prepared() const { return prepared_; }

private:
    struct Run {
        uint32_t offset, length;
    };
    std::vector<Run> runs_;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> scratch_;
    bool prepared_ = false;
};

// What the fixed cockpit and the map show: the canvas size and the map's
// outline.
struct FixedKey {
    int w = 0, h = 0;
    int points = 0;
    int16_t x[POINT_CAPACITY] = {}, y[POINT_CAPACITY] = {};
    bool operator==(const FixedKey& o) const {
        return w == o.w && h == o.h && points == o.points &&
               std::memcmp(x, o.x, sizeof x[0] * static_cast<size_t>(points)) == 0 &&
               std::memcmp(y, o.y, sizeof y[0] * static_cast<size_t>(points)) == 0;
    }
};

struct TextKey {
    int w = 0, h = 0;
    char laps[3][LAP_TEXT_BYTES] = {};
    bool operator==(const TextKey& o) const {
        return w == o.w && h == o.h && std::memcmp(laps, o.laps, sizeof laps) == 0;
    }
};

NativeLayer g_fixed, g_texts;
FixedKey g_fixed_key;
TextKey g_texts_key;

// Dashboard, fairings, panel, windscreen edge, the dial faces with their
// scales, the small dial, the gear frame and labels, then the race map
// with its caption, outline and frame.
void draw_fixed_parts(NativeCanvas& c) {
    Painter p(c);
    GlyphStamp glyphs(c);
    p.polygon(DASHBOARD, static_cast<int>(std::size(DASHBOARD)), DASHBOARD_COLOUR);
    p.polygon(LEFT_FAIRING, static_cast<int>(std::size(LEFT_FAIRING)), DASHBOARD_COLOUR);
    p.polygon(RIGHT_FAIRING, static_cast<int>(std::size(RIGHT_FAIRING)), DASHBOARD_COLOUR);
    p.polygon(PANEL, static_cast<int>(std::size(PANEL)), PANEL_COLOUR);
    for (size_t i = 0; i + 1 < std::size(WINDSCREEN); ++i)
        p.thick_line(WINDSCREEN[i].x, WINDSCREEN[i].y, WINDSCREEN[i + 1].x, WINDSCREEN[i + 1].y, 7);
    for (const Dial& d : DIALS) {
        p.ellipse(d.cx, d.cy, d.r, 0, true);
        p.ellipse(d.cx, d.cy, d.r, 7, false);
    }
    for (const ScaleLabel& label : SPEED_LABELS)
        glyphs.small_number(label.x, label.y, SCALE_COLOUR, label.value);
    for (const ScaleLabel& label : REV_LABELS)
        glyphs.small_number(label.x, label.y, SCALE_COLOUR, label.value);
    for (const Point& m : SMALL_DIAL_MARKS) p.pixel(m.x, m.y, 7);
    p.thick_line(SMALL_DIAL_NEEDLE[0].x, SMALL_DIAL_NEEDLE[0].y, SMALL_DIAL_NEEDLE[1].x,
                 SMALL_DIAL_NEEDLE[1].y, NEEDLE_COLOUR);
    p.box(GEAR_FRAME[0], GEAR_FRAME[1], GEAR_FRAME[2], GEAR_FRAME[3], 0);
    p.outline(GEAR_FRAME[0], GEAR_FRAME[1], GEAR_FRAME[2], GEAR_FRAME[3], 7);
    for (int i = 1; i <= GEAR_LABELS; ++i)
        glyphs.small_number(GEAR_LABEL_X, wrap16(GEAR_LABEL_ROW - 6 * i), GEAR_LABEL_COLOUR,
                            static_cast<uint8_t>(i));

    p.box(MAP_BOX[0], MAP_BOX[1], MAP_BOX[2], MAP_BOX[3], MAP_BOX_COLOUR);
    glyphs.text(MAP_CAPTION_X, MAP_CAPTION_Y, CAPTION_STYLE, "Map");
    if (point_x[0] != END_MARK) {
        // The closed outline through the map points, lines two pixels wide
        // as the race screen's.
        auto at = [](int i) {
            return NativePoint{static_cast<double>(wrap16(point_x[i] + RACE_MAP_X)),
                               static_cast<double>(wrap16(point_y[i] + RACE_MAP_Y))};
        };
        NativePoint previous = at(0);
        const NativePoint first = previous;
        for (int i = 0; i < POINT_CAPACITY && point_x[i] != END_MARK; ++i) {
            const NativePoint q = at(i);
            p.thick_line(previous.x, previous.y, q.x, q.y, MAP_LINE_COLOUR);
            previous = q;
        }
        p.thick_line(previous.x, previous.y, first.x, first.y, MAP_LINE_COLOUR);
    }
    for (const auto& l : MAP_FRAME) p.thick_line(l[0].x, l[0].y, l[1].x, l[1].y, MAP_LINE_COLOUR);
}

// "Time" over the black clock field, "Lap Time" and the player's three
// lap strings.
void draw_panel_texts(NativeCanvas& c) {
    Painter p(c);
    GlyphStamp glyphs(c);
    glyphs.text(TIME_CAPTION_X, TIME_CAPTION_Y, CAPTION_STYLE, "Time");
    p.box(CLOCK_FIELD[0], CLOCK_FIELD[1], CLOCK_FIELD[2], CLOCK_FIELD[3], 0);
    glyphs.text(LAP_CAPTION_X, LAP_CAPTION_Y, CAPTION_STYLE, "Lap Time");
    for (int i = 0; i < 3; ++i) {
        char s[LAP_TEXT_BYTES + 1] = {};
        std::memcpy(s, lap_time_text[i], LAP_TEXT_BYTES);
        glyphs.text(LAP_TEXTS[i].x, LAP_TEXTS[i].y, LAP_STYLE, s);
    }
}

// A needle's end from its pivot: angle 0 points straight down and the
// angle, in degrees, turns it clockwise on the screen; rows are halved.
NativePoint needle_end(const Dial& d, double angle) {
    const double a = angle * PI / 180;
    return {d.cx - d.r * std::sin(a), d.r * std::cos(a) / 2 + d.cy};
}

}  // namespace

GlyphScale native_glyph_scale(int w, int h) { return {std::max(1, w / 640), std::max(1, h / 200)}; }

NativePoint native_speedometer_end(int16_t speed) {
    // The exact angle is speed x 3 / 2 / 4 degrees with each quotient
    // dropping its fraction; out of its 16 bits it is taken as it is.
    const int a3 = speed * 3;
    if (a3 < -32768 || a3 > 32767) {
        const Point e = speedometer_needle_end(speed);
        return {static_cast<double>(e.x), static_cast<double>(e.y)};
    }
    return needle_end(SPEEDOMETER_NEEDLE, speed * 3.0 / 8.0);
}

NativePoint native_tachometer_end(int16_t rpm) {
    const double t = std::min(rpm / 10.0 + 10, 280.0);
    return needle_end(TACHOMETER_NEEDLE, t);
}

void draw_native_panels(NativeCanvas& canvas, uint16_t t) {
    const int w = canvas.width(), h = canvas.height();
    uint8_t* out = canvas.pixels();
    Painter p(canvas);
    GlyphStamp glyphs(canvas);

    FixedKey fixed{w, h, 0, {}, {}};
    for (int i = 0; i < POINT_CAPACITY; ++i) {
        fixed.x[i] = point_x[i];
        fixed.y[i] = point_y[i];
        ++fixed.points;
        if (point_x[i] == END_MARK) break;
    }
    if (!g_fixed.prepared() || !(fixed == g_fixed_key)) {
        g_fixed_key = fixed;
        g_fixed.prepare(w, h, draw_fixed_parts);
    }
    g_fixed.put(out);

    // The needles, smooth from the pair of columns the race screen's start
    // at to their tips, then the red box of the gear and its label over it.
    const BikeState& me = bikes[0];
    auto pivot = [](int16_t x) { return 2 * std::floor(x / 2.0) + 0.5; };
    const NativePoint speed = native_speedometer_end(me.speed);
    p.line(pivot(SPEEDOMETER_NEEDLE.cx), SPEEDOMETER_NEEDLE.cy, speed.x, speed.y, NEEDLE_COLOUR);
    const NativePoint rev = native_tachometer_end(me.rpm);
    p.line(pivot(TACHOMETER_NEEDLE.cx), TACHOMETER_NEEDLE.cy, rev.x, rev.y, NEEDLE_COLOUR);
    const int16_t g = me.gear;
    p.box(GEAR_BOX_LEFT, GEAR_BOX_BOTTOM - 4 - 6 * g, GEAR_BOX_RIGHT, GEAR_BOX_BOTTOM - 6 * g,
          GEAR_BOX_COLOUR);
    if (g >= 0 && g < GEAR_LABELS)
        glyphs.small_number(GEAR_LABEL_X, wrap16(GEAR_LABEL_ROW - 6 * (g + 1)), GEAR_LABEL_COLOUR,
                            static_cast<uint8_t>(g + 1));

    // A disc per shown bike, the player's last and larger, where the
    // bike is on the map, in fractions of a race screen pixel.
    for (int s = BIKE_SLOTS - 1; s >= 0; --s) {
        const BikeState& b = bikes[s];
        if (b.hidden) continue;
        // The exact quotients drop their fractions; half a pixel towards
        // the map's origin keeps the disc where they put it on average.
        auto toward_zero = [](double v) { return v > 0.5 ? v - 0.5 : (v < -0.5 ? v + 0.5 : 0.0); };
        const double x = RACE_MAP_X + toward_zero(b.pos_x / double{RACE_MAP_SCALE_X});
        const double y = RACE_MAP_Y + toward_zero(wrap16(-b.pos_z) / double{RACE_MAP_SCALE_Z});
        const int m = is_model(b.model) ? b.model : 0;
        p.ellipse(x, y, s == 0 ? 6 : 3, MarkerColour[m] & 0x0F, true);
    }

    TextKey texts{w, h, {}};
    std::memcpy(texts.laps, lap_time_text, sizeof texts.laps);
    if (!g_texts.prepared() || !(texts == g_texts_key)) {
        g_texts_key = texts;
        g_texts.prepare(w, h, draw_panel_texts);
    }
    g_texts.put(out);

    // The clock: minutes, mark, seconds, mark, hundredths; glyph 10 is the
    // mark, and a minutes character past '9' shows it too.
    format_time(clock_text, t);
    for (int i = 0; i < 7; ++i) {
        const bool mark = i == 1 || i == 4;
        const uint8_t glyph = mark ? 10 : static_cast<uint8_t>(clock_text[i] - '0');
        glyphs.big_digit(wrap16(CLOCK_X + CLOCK_PITCH * i), CLOCK_Y, CLOCK_COLOUR, glyph);
    }
}

void draw_native_start_lamps(NativeCanvas& canvas, int lamp_state) {
    Painter p(canvas);
    p.polygon(LAMP_HOUSING, static_cast<int>(std::size(LAMP_HOUSING)), LAMP_HOUSING_COLOUR);
    const uint8_t lamp_colours[3] = {
        static_cast<uint8_t>(lamp_state == LAMPS_RED ? RED_LAMP_COLOUR : 0),
        0,
        static_cast<uint8_t>(lamp_state == LAMPS_GREEN ? GREEN_LAMP_COLOUR : 0),
    };
    for (int row = 0; row < 3; ++row) {
        const int y = LAMP_TOP_Y + LAMP_ROW_PITCH * row;
        for (const int16_t x : LAMP_X) {
            p.ellipse(x, y, LAMP_R, 15, true);
            p.ellipse(x, y + 1, LAMP_R, lamp_colours[row], true);
        }
    }
}

void draw_native_goal_banner(NativeCanvas& canvas) {
    Painter p(canvas);
    p.box(GOAL_BOX[0], GOAL_BOX[1], GOAL_BOX[2], GOAL_BOX[3], 0);
    for_each_goal_check([&p](int x0, int y0, int x1, int y1) { p.box(x0, y0, x1, y1, GOAL_CHECK_COLOUR); });
    GlyphStamp glyphs(canvas);
    glyphs.big_text(GOAL_TEXT_X, GOAL_TEXT_Y, GOAL_TEXT_SCALE, GOAL_TEXT_STYLE, GOAL_TEXT);
}

}  // namespace kvr
