#include "scene/cockpit.h"

#include <cstring>
#include <iterator>

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/track.h"
#include "platform/layer.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/cockpit_shapes.h"
#include "scene/glyphs.h"
#include "scene/world.h"

namespace kvr {

char clock_text[8] = "-\"--\"--";
const uint8_t MarkerColour[3] = {CIRCLE_FILLED | 7, CIRCLE_FILLED | 4, CIRCLE_FILLED | 2};

namespace {

using namespace cockpit_shapes;

// A needle from the dial centre; angle 0 points straight down and the
// angle turns it clockwise on the screen. Rows are halved for the race
// screen.
Point needle_end(int16_t cx, int16_t cy, int16_t length, int16_t angle) {
    return {wrap16(cx - mul_sin(length, angle)), wrap16(mul_cos(length, angle) / 2 + cy)};
}

void draw_dial(int16_t cx, int16_t cy, int16_t r) {
    draw_circle(cx, cy, r, CIRCLE_FILLED | 0);  // black face
    draw_circle(cx, cy, r, 7);                  // white rim
}

Point map_point(int i, int16_t ox, int16_t oy) { return {wrap16(point_x[i] + ox), wrap16(point_y[i] + oy)}; }

// The closed outline through the map points, with the given line routine.
template <typename Line>
void draw_outline(int16_t ox, int16_t oy, Line line) {
    if (point_x[0] == END_MARK) return;  // no course: no outline
    Point previous = map_point(0, ox, oy);
    const Point first = previous;
    for (int i = 0; i < POINT_CAPACITY && point_x[i] != END_MARK; ++i) {
        const Point p = map_point(i, ox, oy);
        line(previous.x, previous.y, p.x, p.y, 7);
        previous = p;
    }
    line(previous.x, previous.y, first.x, first.y, 7);
}

// The state a prepared part depends on besides its own inputs: the clip
// window, and the half-tone state for the parts that do not set their own.
struct ClipKey {
    int16_t xmin, ymin, xmax, ymax;
    uint8_t tile[4];
    bool operator==(const ClipKey&) const = default;
};

ClipKey clip_key(bool with_halftone = true) {
    ClipKey k{clip_window.xmin, clip_window.ymin, clip_window.xmax, clip_window.ymax, {}};
    if (with_halftone) std::memcpy(k.tile, halftone_state.tile, sizeof k.tile);
    return k;
}

bool g_use_prepared = true;

// A part of the race picture that is the same in every frame while its
// key stays the same: prepared once per key, then put in every frame.
template <typename Key>
class CachedPart {
public:
    template <typename Draw>
    void put_or_prepare(const Key& key, Draw draw) {
        if (!layer_.prepared() || !(key == key_)) {
            key_ = key;
            layer_.prepare(draw);
        }
        layer_.put();
    }

private:
    PreparedLayer layer_;
    Key key_{};
};

struct MapKey {
    ClipKey clip;
    int16_t ox, oy;
    int points;  // entries of x and y in use, the end mark included
    int16_t x[POINT_CAPACITY], y[POINT_CAPACITY];
    bool operator==(const MapKey& o) const {
        return clip == o.clip && ox == o.ox && oy == o.oy && points == o.points &&
               std::memcmp(x, o.x, sizeof x[0] * points) == 0 &&
               std::memcmp(y, o.y, sizeof y[0] * points) == 0;
    }
};

struct PanelKey {
    ClipKey clip;
    char laps[3][LAP_TEXT_BYTES];
    bool operator==(const PanelKey& o) const {
        return clip == o.clip && std::memcmp(laps, o.laps, sizeof laps) == 0;
    }
};

// Dashboard, fairing, panel, windscreen edge, the dial faces with their
// scales and the small dial: the cockpit up to its moving needles.
void draw_dashboard() {
    apply_colour_code(0);
    fill_polygon(static_cast<int>(std::size(DASHBOARD)), DASHBOARD_COLOUR, DASHBOARD);
    fill_polygon(static_cast<int>(std::size(LEFT_FAIRING)), DASHBOARD_COLOUR, LEFT_FAIRING);
    fill_polygon(static_cast<int>(std::size(RIGHT_FAIRING)), DASHBOARD_COLOUR, RIGHT_FAIRING);
    fill_polygon(static_cast<int>(std::size(PANEL)), PANEL_COLOUR, PANEL);
    for (size_t i = 0; i + 1 < std::size(WINDSCREEN); ++i) {
        draw_thick_line(WINDSCREEN[i].x, WINDSCREEN[i].y, WINDSCREEN[i + 1].x, WINDSCREEN[i + 1].y, 7);
    }
    for (const Dial& d : DIALS) draw_dial(d.cx, d.cy, d.r);
    for (const ScaleLabel& label : SPEED_LABELS)
        draw_small_number(label.x, label.y, SCALE_COLOUR, label.value);
    for (const ScaleLabel& label : REV_LABELS) draw_small_number(label.x, label.y, SCALE_COLOUR, label.value);
    for (const Point& p : SMALL_DIAL_MARKS) plot_pixel(p.x, p.y, 7);
    draw_thick_line(SMALL_DIAL_NEEDLE[0].x, SMALL_DIAL_NEEDLE[0].y, SMALL_DIAL_NEEDLE[1].x,
                    SMALL_DIAL_NEEDLE[1].y, NEEDLE_COLOUR);
}

void draw_needles() {
    const BikeState& me = bikes[0];
    const Point speed_end = speedometer_needle_end(me.speed);
    draw_thick_line(SPEEDOMETER_NEEDLE.cx, SPEEDOMETER_NEEDLE.cy, speed_end.x, speed_end.y, NEEDLE_COLOUR);
    const Point rev_end = tachometer_needle_end(me.rpm);
    draw_thick_line(TACHOMETER_NEEDLE.cx, TACHOMETER_NEEDLE.cy, rev_end.x, rev_end.y, NEEDLE_COLOUR);
}

void draw_gear_frame() { draw_framed_box(GEAR_FRAME[0], GEAR_FRAME[1], GEAR_FRAME[2], GEAR_FRAME[3], 7, 0); }

// The red box beside the label of the current gear.
void draw_gear_box() {
    const int16_t g = bikes[0].gear;
    fill_box(GEAR_BOX_LEFT, wrap16(GEAR_BOX_BOTTOM - 4 - 6 * g), GEAR_BOX_RIGHT,
             wrap16(GEAR_BOX_BOTTOM - 6 * g), GEAR_BOX_COLOUR);
}

// The label of gear i - 1 (1..6) beside the gear indicator.
void draw_gear_label(int i) {
    draw_small_number(GEAR_LABEL_X, wrap16(GEAR_LABEL_ROW - 6 * i), GEAR_LABEL_COLOUR,
                      static_cast<uint8_t>(i));
}

void draw_gear_labels() {
    for (int i = 1; i <= GEAR_LABELS; ++i) draw_gear_label(i);
}

// "Time" and the black field behind the clock digits.
void draw_clock_field() {
    draw_text(TIME_CAPTION_X, TIME_CAPTION_Y, CAPTION_STYLE, "Time");
    fill_box(CLOCK_FIELD[0], CLOCK_FIELD[1], CLOCK_FIELD[2], CLOCK_FIELD[3], 0);
}

// Minutes, mark, seconds, mark, hundredths; glyph 10 is the mark, and a
// minutes character past '9' shows it too.
void draw_clock_digits() {
    for (int i = 0; i < 7; ++i) {
        const bool mark = i == 1 || i == 4;
        const uint8_t glyph = mark ? 10 : static_cast<uint8_t>(clock_text[i] - '0');
        draw_big_digit(wrap16(CLOCK_X + CLOCK_PITCH * i), CLOCK_Y, CLOCK_COLOUR, glyph);
    }
}

// "Lap Time" and the player's three lap strings.
void draw_lap_texts() {
    draw_text(LAP_CAPTION_X, LAP_CAPTION_Y, CAPTION_STYLE, "Lap Time");
    for (int i = 0; i < 3; ++i) draw_text(LAP_TEXTS[i].x, LAP_TEXTS[i].y, LAP_STYLE, lap_time_text[i]);
}

void draw_race_map_panel(int16_t ox, int16_t oy) {
    fill_box(MAP_BOX[0], MAP_BOX[1], MAP_BOX[2], MAP_BOX[3], MAP_BOX_COLOUR);
    draw_text(MAP_CAPTION_X, MAP_CAPTION_Y, CAPTION_STYLE, "Map");
    draw_outline(ox, oy, draw_thick_line);
    for (const auto& line : MAP_FRAME)
        draw_thick_line(line[0].x, line[0].y, line[1].x, line[1].y, MAP_LINE_COLOUR);
}

CachedPart<ClipKey> cockpit_fixed_parts;
CachedPart<PanelKey> time_panel_texts;
CachedPart<MapKey> race_map;

}  // namespace

void use_prepared_race_parts(bool on) { g_use_prepared = on; }

Point speedometer_needle_end(int16_t speed) {
    const int16_t a = wrap16(wrap16(wrap16(speed * 3) / 2) / 4);
    return needle_end(SPEEDOMETER_NEEDLE.cx, SPEEDOMETER_NEEDLE.cy, SPEEDOMETER_NEEDLE.r, a);
}

Point tachometer_needle_end(int16_t rpm) {
    int16_t t = wrap16(rpm / 10 + 10);
    if (t > 280) t = 280;
    return needle_end(TACHOMETER_NEEDLE.cx, TACHOMETER_NEEDLE.cy, TACHOMETER_NEEDLE.r, t);
}

void draw_cockpit_fixed_parts() {
    draw_dashboard();
    draw_gear_frame();
    draw_gear_labels();
}

void draw_cockpit() {
    if (!g_use_prepared) {
        draw_dashboard();
        draw_needles();
        draw_gear_frame();
        draw_gear_box();
        draw_gear_labels();
        return;
    }
    // The fixed parts come from a layer. They set solid colours first, so
    // the half-tone state before them does not matter. The needles never
    // reach the gear indicator, so its frame and labels may go first; the
    // red box covers the rows of its own gear's label only, which is drawn
    // again over it.
    cockpit_fixed_parts.put_or_prepare(clip_key(false), [] { draw_cockpit_fixed_parts(); });
    apply_colour_code(0);  // as the fixed parts leave it
    draw_needles();
    draw_gear_box();
    const int16_t g = bikes[0].gear;
    if (g >= 0 && g < GEAR_LABELS) draw_gear_label(g + 1);
}

void draw_time_panel(uint16_t t) {
    format_time(clock_text, t);
    if (!g_use_prepared) {
        draw_clock_field();
        draw_clock_digits();
        draw_lap_texts();
        return;
    }
    // The texts lie beside the clock digits: they come from a layer first,
    // and the digits are drawn over the black field after them.
    PanelKey key{clip_key(), {}};
    std::memcpy(key.laps, lap_time_text, sizeof key.laps);
    time_panel_texts.put_or_prepare(key, [] {
        draw_clock_field();
        draw_lap_texts();
    });
    draw_clock_digits();
}

void build_course_map(int16_t sx, int16_t sy) {
    int g = 0;
    // A course has at most 166 groups; the outline arrays keep room for
    // the end mark whatever the track arrays hold.
    for (int j = 0; g < POINT_CAPACITY - 1 && j + 1 < TRACK_CAPACITY && edge_x[j] != END_MARK;
         j += EDGES_PER_POINT, ++g) {
        const int16_t sum_x = wrap16(edge_x[j] + edge_x[j + 1]);
        const int16_t sum_z = wrap16(edge_z[j] + edge_z[j + 1]);
        point_x[g] = sx != 0 ? wrap16((sum_x / 2) / sx) : 0;
        point_y[g] = sy != 0 ? wrap16((wrap16(-sum_z) / 2) / sy) : 0;
    }
    point_x[g] = END_MARK;
    point_y[g] = END_MARK;
}

void draw_map_outline(int16_t ox, int16_t oy) { draw_outline(ox, oy, draw_line); }

void draw_race_map(int16_t ox, int16_t oy) {
    if (!g_use_prepared) {
        draw_race_map_panel(ox, oy);
        return;
    }
    MapKey key{clip_key(), ox, oy, 0, {}, {}};
    for (int i = 0; i < POINT_CAPACITY; ++i) {
        key.x[i] = point_x[i];
        key.y[i] = point_y[i];
        ++key.points;
        if (point_x[i] == END_MARK) break;
    }
    race_map.put_or_prepare(key, [ox, oy] { draw_race_map_panel(ox, oy); });
}

void draw_map_markers(int16_t ox, int16_t oy) {
    for (int s = BIKE_SLOTS - 1; s >= 0; --s) {
        const BikeState& b = bikes[s];
        if (b.hidden) continue;
        const int16_t x = wrap16(ox + b.pos_x / RACE_MAP_SCALE_X);
        const int16_t y = wrap16(oy + wrap16(-b.pos_z) / RACE_MAP_SCALE_Z);
        const int m = is_model(b.model) ? b.model : 0;
        draw_circle(x, y, s == 0 ? 6 : 3, MarkerColour[m]);
    }
}

void draw_race_picture(uint16_t t) {
    draw_sky_and_scenery();
    draw_track();
    draw_cockpit();
    draw_race_map(RACE_MAP_X, RACE_MAP_Y);
    draw_map_markers(RACE_MAP_X, RACE_MAP_Y);
    draw_time_panel(t);
}

void draw_race_frame() { draw_race_picture(race_clock); }

void draw_start_picture(int lamp_state) {
    draw_race_picture(0);
    // Lamp housing and three rows of two lamps; each lamp is a white disc
    // with the lamp's disc one row lower, leaving a white crescent on top.
    fill_polygon(static_cast<int>(std::size(LAMP_HOUSING)), LAMP_HOUSING_COLOUR, LAMP_HOUSING);
    const uint8_t lamp_codes[3] = {
        static_cast<uint8_t>(CIRCLE_FILLED | (lamp_state == LAMPS_RED ? RED_LAMP_COLOUR : 0)),
        CIRCLE_FILLED | 0,
        static_cast<uint8_t>(CIRCLE_FILLED | (lamp_state == LAMPS_GREEN ? GREEN_LAMP_COLOUR : 0)),
    };
    for (int row = 0; row < 3; ++row) {
        const int16_t y = wrap16(LAMP_TOP_Y + LAMP_ROW_PITCH * row);
        for (int16_t x : LAMP_X) {
            draw_circle(x, y, LAMP_R, CIRCLE_FILLED | 15);
            draw_circle(x, wrap16(y + 1), LAMP_R, lamp_codes[row]);
        }
    }
}

}  // namespace kvr
