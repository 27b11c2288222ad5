#include "scene/world.h"

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "platform/draw.h"
#include "scene/model_data.h"
#include "scene/model_pipeline.h"

namespace kvr {

// clang-format off
const int16_t SceneryTable[SCENERY_WORDS] = {
    // Mountains in half-toned colours.
    5, 0x99, 350, 0, 420, -70, 476, -100, 516, -86, 640, 0,
    4, 0x07, 420, -70, 432, -82, 476, -100, 516, -86,
    4, 0x99, 1016, 0, 1092, -52, 1132, -34, 1186, 0,
    5, 0x9D, 18, 0, 68, -40, 112, -50, 152, -40, 204, 0,
    4, 0x9D, 568, 0, 628, -16, 706, -20, 794, 0,
    5, 0x9D, 1072, 0, 1162, -26, 1260, -44, 1348, -34, 1412, 0,
    4, 0x44, 744, 0, 832, -30, 880, -18, 922, 0,
    // Clouds.
    3, 0x07, 0, -142, 36, -156, 82, -142,
    3, 0x07, 854, -112, 902, -100, 942, -112,
    3, 0x07, 1170, -142, 1222, -132, 1148, -116,
    // The grandstand and its dark window slits.
    4, 0x07, 180, -21, 180, -38, 200, -38, 200, -21,
    4, 0x0F, 195, -21, 195, -38, 200, -38, 200, -21,
    4, 0x07, 150, -6, 150, -22, 300, -22, 300, -6,
    4, 0x0F, 290, -6, 290, -22, 300, -22, 300, -6,
    4, 0x07, 100, 0, 100, -8, 550, -8, 550, 0,
    2, 0x00, 152, -18, 167, -18,
    2, 0x00, 182, -18, 197, -18,
    2, 0x00, 212, -18, 227, -18,
    2, 0x00, 242, -18, 257, -18,
    2, 0x00, 272, -18, 287, -18,
    // Five flag poles with pennants.
    2, 0x07, 420, -37, 420, 0,
    3, 0x01, 420, -40, 430, -35, 420, -30,
    2, 0x07, 440, -35, 440, 0,
    3, 0x02, 440, -40, 450, -35, 440, -30,
    2, 0x07, 460, -35, 460, 0,
    3, 0x04, 460, -40, 470, -35, 460, -30,
    2, 0x07, 480, -35, 480, 0,
    3, 0x05, 480, -40, 490, -35, 480, -30,
    2, 0x07, 500, -35, 500, 0,
    3, 0x06, 500, -40, 510, -35, 500, -30,
    // The balloon.
    4, 0x01, 1200, -104, 1208, -111, 1216, -111, 1224, -104,
    4, 0x04, 1200, -104, 1200, -99, 1224, -99, 1224, -104,
    4, 0x06, 1200, -99, 1200, -95, 1224, -95, 1224, -99,
    4, 0x02, 1200, -95, 1208, -85, 1216, -85, 1224, -95,
    4, 0x0F, 1208, -82, 1208, -76, 1216, -76, 1216, -82,
    0x7FFF,
};
// clang-format on

int16_t track_view_x[TRACK_CAPACITY];
int16_t track_view_y[TRACK_CAPACITY];
int16_t track_view_z[TRACK_CAPACITY];
int16_t rival_view_z[BIKE_SLOTS];

namespace {

// The horizon's two end points for lean l: far enough out to leave the
// screen on both sides, the vertical component halved for the race screen.
void horizon_ends(int16_t l, Point& left, Point& right) {
    const int16_t hx = mul_cos(800, l);
    const int16_t hy = mul_sin(400, l);
    left = {wrap16(320 - hx), wrap16(100 - hy)};
    right = {wrap16(320 + hx), wrap16(100 + hy)};
}

}  // namespace

int16_t scenery_wrap(int16_t first_x, int16_t h4) {
    const int16_t d = wrap16(first_x - h4);
    if (d < -1080) return 1440;
    if (d > 360) return -1440;
    return 0;
}

Point scenery_point(int16_t x, int16_t y, int16_t h4, int16_t shift, int16_t lean) {
    const int16_t u = wrap16(x - h4 + shift);
    return {wrap16(mul_cos(u, lean) - mul_sin(y, lean) + 320),
            wrap16((mul_sin(u, lean) + mul_cos(y, lean)) / 2 + 100 + 1)};
}

void draw_sky_and_scenery() {
    const BikeState& me = bikes[0];
    const int16_t l = me.lean;
    Point left, right;
    horizon_ends(l, left, right);

    fill_polygon(SKY_COLOUR, {left, right, {639, 0}, {0, 0}});

    const int16_t h4 = wrap16(4 * me.heading);
    Point points[8];
    int w = 0;
    while (SceneryTable[w] != 0x7FFF) {
        const int n = SceneryTable[w];
        const uint8_t p = apply_colour_code(static_cast<uint8_t>(SceneryTable[w + 1]));
        const int16_t* xy = &SceneryTable[w + 2];
        const int16_t shift = scenery_wrap(xy[0], h4);
        for (int i = 0; i < n; ++i) points[i] = scenery_point(xy[2 * i], xy[2 * i + 1], h4, shift, l);
        if (n >= 3) {
            fill_vertex_list(n, p, points);
        } else if (n == 2) {
            draw_thick_line(points[0].x, points[0].y, points[1].x, points[1].y, p);
        } else {
            plot_pixel(points[0].x, points[0].y, p);
        }
        w += 2 + 2 * n;
    }

    fill_polygon(GROUND_COLOUR, {left, right, {639, 399}, {0, 399}});
}

namespace {

ViewPoint track_point(int i) { return {track_view_x[i], track_view_y[i], track_view_z[i]}; }

// The group after group n: n + 6, or 0 after the course's last group.
int16_t next_group(int16_t n) {
    const int next = n + EDGES_PER_POINT;
    if (next + 5 >= TRACK_CAPACITY || edge_x[next] == END_MARK) return 0;
    return wrap16(next);
}

// Group n as a safe index: the groups the window and the sections name
// always lie within the loaded course, but nothing may read past the
// arrays even if they were handed something else.
bool group_in_arrays(int n) { return n >= 0 && n + EDGES_PER_POINT <= TRACK_CAPACITY; }

}  // namespace

void transform_track_window() {
    const BikeState& me = bikes[0];
    int i = me.section - EDGES_PER_POINT;
    if (i < 0) i += last_section + EDGES_PER_POINT;
    for (int count = 0; count < 6 * EDGES_PER_POINT; ++count) {
        if (i < 0 || i >= TRACK_CAPACITY || edge_x[i] == END_MARK) i = 0;
        const ViewPoint v = view_transform(wrap16(edge_x[i] - me.pos_x), wrap16(me.pos_y - edge_y[i]),
                                           wrap16(edge_z[i] - me.pos_z), me.heading, me.lean);
        track_view_x[i] = v.x;
        track_view_y[i] = v.y;
        track_view_z[i] = v.z;
        ++i;
    }
}

void place_rivals() {
    const BikeState& me = bikes[0];
    const int16_t h = me.heading;
    int end = 1;
    while (end <= BIKE_SLOTS - 1 && bike_order[end] != BIKE_ORDER_END) {
        const int16_t s = bike_order[end];
        if (s >= 0 && s < BIKE_SLOTS) {
            const int16_t dx = wrap16(bikes[s].pos_x - me.pos_x);
            const int16_t dz = wrap16(bikes[s].pos_z - me.pos_z);
            rival_view_z[s] = wrap16(mul_sin(dx, h) + mul_cos(dz, h) + CAMERA_OFFSET.z);
        }
        ++end;
    }
    auto depth = [](int16_t s) -> int16_t {
        return (s >= 0 && s < BIKE_SLOTS) ? rival_view_z[s] : int16_t{0};
    };
    // Exchange sort, deepest first; entry 0 (the player) stays.
    for (int i = 1; i < end; ++i) {
        for (int j = i + 1; j < end; ++j) {
            if (depth(bike_order[i]) < depth(bike_order[j])) swap16(bike_order[i], bike_order[j]);
        }
    }
}

void draw_rival(int j) {
    if (j < 1 || j >= BIKE_SLOTS) return;
    const int16_t s = bike_order[j];
    if (s < 1 || s >= BIKE_SLOTS) return;
    const BikeState& b = bikes[s];
    if (b.hidden) return;
    select_model(b.model);
    transform_model(b.pos_x, wrap16(-b.pos_y), b.pos_z, wrap16(360 - b.heading), wrap16(360 - b.lean));
    view_transform_model();
    // One point decides: a rival whose position is not well in front of the
    // camera is not drawn at all (its vertices are never clipped).
    if (rival_view_z[s] > RIVAL_MIN_DEPTH) {
        if (project_model()) {
            sort_groups();
            draw_faces();
        }
    }
}

void draw_strip(int16_t n, int16_t k, uint8_t colour_code) {
    if (!group_in_arrays(n) || k < 0 || k > 4) return;
    const int16_t m = next_group(n);
    const ViewPoint a = track_point(n + k);
    const ViewPoint b = track_point(n + k + 1);
    const ViewPoint c = track_point(m + k + 1);
    const ViewPoint d = track_point(m + k);
    poly_count = 0;
    clip_edge(a, b);
    clip_edge(b, c);
    clip_edge(c, d);
    clip_edge(d, a);
    if (poly_count > 0) {
        const uint8_t p = apply_colour_code(colour_code);
        fill_vertex_list(poly_count, p, poly_buffer);
    }
}

void draw_start_line() {
    const ViewPoint e0 = track_point(EDGE_ROAD_RIGHT);
    const ViewPoint e1 = track_point(EDGE_ROAD_LEFT);
    poly_count = 0;
    clip_edge(e0, e0);
    clip_edge(e0, e1);
    if (poly_count >= 2) {
        draw_thick_line(poly_buffer[0].x, poly_buffer[0].y, poly_buffer[1].x, poly_buffer[1].y,
                        START_LINE_COLOUR);
    }
}

void section_window(int16_t groups[5]) {
    const int span = last_section + EDGES_PER_POINT;
    int n = bikes[0].section + 3 * EDGES_PER_POINT;
    // One subtraction suffices on any course of three or more groups; the
    // loop keeps a shorter one inside the course as well.
    if (span > 0) {
        while (n > last_section) n -= span;
    }
    for (int pass = 0; pass < 5; ++pass, n -= EDGES_PER_POINT) {
        if (n < 0) n = last_section;
        groups[pass] = wrap16(n);
    }
}

void draw_sections() {
    place_rivals();
    if (last_section < 0 || edge_x[0] == END_MARK) return;  // no course loaded
    const BikeState& me = bikes[0];

    const int16_t px = me.pos_x;
    const int16_t pz = me.pos_z;
    auto rivals_on = [](int16_t group) {
        for (int j = 1; j < BIKE_SLOTS && bike_order[j] != BIKE_ORDER_END; ++j) {
            const int16_t s = bike_order[j];
            if (s >= 1 && s < BIKE_SLOTS && bikes[s].section == group) draw_rival(j);
        }
    };

    int16_t groups[5];
    section_window(groups);
    for (const int16_t g : groups) {
        if (!group_in_arrays(g)) continue;
        int m = g + EDGES_PER_POINT;
        if (m > last_section || !group_in_arrays(m)) m = 0;

        const int t_right = turn_sign(edge_x[g + 2], edge_z[g + 2], edge_x[m + 2], edge_z[m + 2], px, pz);
        int t_left = 1;
        if (t_right == 1) {
            t_left = turn_sign(edge_x[g + 4], edge_z[g + 4], edge_x[m + 4], edge_z[m + 4], px, pz);
        }

        draw_strip(g, EDGE_ROAD_RIGHT, ROAD_COLOUR);
        if (g == last_section) draw_start_line();
        if (t_right == -1) {
            // Outside the right wall: it stands between the camera and the
            // road, so it covers the rivals.
            draw_strip(g, EDGE_BARRIER_LEFT_FOOT, WALL_COLOUR);
            rivals_on(g);
            draw_strip(g, EDGE_BARRIER_RIGHT_FOOT, WALL_COLOUR);
        } else if (t_left == 1) {
            // Outside the left wall: the same from the other side.
            draw_strip(g, EDGE_BARRIER_RIGHT_FOOT, WALL_COLOUR);
            rivals_on(g);
            draw_strip(g, EDGE_BARRIER_LEFT_FOOT, WALL_COLOUR);
        } else {
            // Between the walls: both lie behind anything on the road.
            draw_strip(g, EDGE_BARRIER_RIGHT_FOOT, WALL_COLOUR);
            draw_strip(g, EDGE_BARRIER_LEFT_FOOT, WALL_COLOUR);
            rivals_on(g);
        }
    }
}

void draw_track() {
    transform_track_window();
    draw_sections();
}

}  // namespace kvr
