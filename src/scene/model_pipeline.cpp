#include "scene/model_pipeline.h"

#include <cstdint>

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/race_state.h"

namespace kvr {

int16_t view_x[VIEW_CAPACITY];
int16_t view_y[VIEW_CAPACITY];
int16_t view_z[VIEW_CAPACITY];
int32_t group_keys[GROUP_CAPACITY];
Point poly_buffer[POLY_BUFFER_SIZE];
int poly_count = 0;
ModelRefs current_model = ModelTable[0];

namespace {

// Set by the last projection that found a vertex at or behind the eye;
// draw_faces then draws nothing.
bool projection_refused = false;

// 16-bit wrap-around, as the original's 16-bit registers do it.
int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int16_t saturate16(int32_t v) { return static_cast<int16_t>(clamp32(v, INT16_MIN, INT16_MAX)); }

// v x FOCAL_LENGTH / z (z >= 1) as mul_div gives it, held within
// +-MODEL_COORD_LIMIT where the quotient would leave that range.
int16_t project_coordinate(int16_t v, int16_t z) {
    const int32_t q = static_cast<int32_t>(v) * FOCAL_LENGTH / z;
    if (q > MODEL_COORD_LIMIT) return MODEL_COORD_LIMIT;
    if (q < -MODEL_COORD_LIMIT) return -MODEL_COORD_LIMIT;
    return mul_div(v, FOCAL_LENGTH, z);
}

// Number of vertices of the current model, found by its end mark.
int vertex_count() {
    int n = 0;
    while (n < VIEW_CAPACITY && current_model.x[n] != MODEL_END) ++n;
    return n;
}

int group_count() {
    int n = 0;
    while (n < GROUP_CAPACITY && current_model.group_list[n] != MODEL_END) ++n;
    return n;
}

void append_point(int16_t x, int16_t y) {
    if (poly_count < 0 || poly_count >= POLY_BUFFER_SIZE) return;
    poly_buffer[poly_count] = Point{x, y};
    ++poly_count;
}

}  // namespace

void select_model(int m) {
    if (!is_model(m)) return;
    current_model = ModelTable[m];
}

void transform_model(int16_t tx, int16_t ty, int16_t tz, int16_t h, int16_t l) {
    const int n = vertex_count();
    for (int i = 0; i < n; ++i) {
        const int16_t x0 = current_model.x[i];
        const int16_t y0 = wrap16(-static_cast<int32_t>(current_model.y[i]));
        const int16_t z0 = current_model.z[i];
        // Roll about the length axis.
        const int16_t x1 = wrap16(mul_cos(x0, l) - mul_sin(y0, l));
        const int16_t y1 = wrap16(mul_cos(y0, l) + mul_sin(x0, l));
        // Turn about the vertical axis; model rear becomes world -z.
        const int16_t x2 = wrap16(mul_cos(x1, h) + mul_sin(z0, h));
        const int16_t z2 = wrap16(mul_sin(x1, h) - mul_cos(z0, h));
        view_x[i] = wrap16(x2 + tx);
        view_y[i] = wrap16(y1 + ty);
        view_z[i] = wrap16(z2 + tz);
    }
}

ViewPoint view_transform(int16_t dx, int16_t dy, int16_t dz, int16_t heading, int16_t lean) {
    const int16_t x1 = wrap16(mul_cos(dx, heading) - mul_sin(dz, heading));
    const int16_t z1 = wrap16(mul_sin(dx, heading) + mul_cos(dz, heading));
    const int16_t x2 = wrap16(mul_cos(x1, lean) - mul_sin(dy, lean));
    const int16_t y2 = wrap16(mul_cos(dy, lean) + mul_sin(x1, lean));
    return ViewPoint{wrap16(x2 + CAMERA_OFFSET.x), wrap16(y2 + CAMERA_OFFSET.y),
                     wrap16(z1 + CAMERA_OFFSET.z)};
}

void view_transform_model() {
    const BikeState& eye = bikes[0];
    const int n = vertex_count();
    for (int i = 0; i < n; ++i) {
        // World y points down while pos_y is a height.
        const ViewPoint v = view_transform(wrap16(view_x[i] - eye.pos_x), wrap16(view_y[i] + eye.pos_y),
                                           wrap16(view_z[i] - eye.pos_z), eye.heading, eye.lean);
        view_x[i] = v.x;
        view_y[i] = v.y;
        view_z[i] = v.z;
    }
}

bool project_model() {
    const int n = vertex_count();
    for (int i = 0; i < n; ++i) {
        if (view_z[i] < 1) {
            projection_refused = true;
            return false;
        }
    }
    for (int i = 0; i < n; ++i) {
        view_x[i] = project_coordinate(view_x[i], view_z[i]);
        // The race screen's pixels are twice as tall as wide.
        view_y[i] = static_cast<int16_t>(project_coordinate(view_y[i], view_z[i]) / 2);
    }
    projection_refused = false;
    return true;
}

void sort_groups() {
    const int n = group_count();
    int16_t* list = current_model.group_list;
    for (int g = 0; g < n; ++g) {
        const int16_t r = current_model.face_data[list[g] + 1];
        length_squared(view_x[r], view_y[r], view_z[r], group_keys[g]);
    }
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (group_keys[i] < group_keys[j]) {
                swap16(list[i], list[j]);
                swap32(group_keys[i], group_keys[j]);
            }
        }
    }
}

void draw_faces() {
    if (projection_refused) return;
    const int n = group_count();
    for (int g = 0; g < n; ++g) {
        const int16_t* p = current_model.face_data + current_model.group_list[g];
        const int faces = p[0];
        p += 2;
        for (int f = 0; f < faces; ++f) {
            const int k = p[0];
            const uint8_t colour = apply_colour_code(static_cast<uint8_t>(p[1]));
            const int16_t* vertices = p + 2;
            p += 2 + k;
            if (k < 3 || k > POLY_BUFFER_SIZE) continue;
            poly_count = 0;
            for (int j = 0; j < k; ++j) {
                const int16_t v = vertices[j];
                append_point(wrap16(view_x[v] + SCREEN_CX), wrap16(view_y[v] + SCREEN_CY));
            }
            // A face turned away from the viewer runs anticlockwise.
            if (turn_sign(poly_buffer[0].x, poly_buffer[0].y, poly_buffer[1].x, poly_buffer[1].y,
                          poly_buffer[2].x, poly_buffer[2].y) == 1) {
                fill_vertex_list(poly_count, colour, poly_buffer);
            }
        }
    }
}

void fill_vertex_list(int n, uint8_t colour, const Point* points) {
    if (n < 1 || n > POLY_BUFFER_SIZE) return;
    Point reversed[POLY_BUFFER_SIZE];
    for (int i = 0; i < n; ++i) reversed[i] = points[n - 1 - i];
    fill_polygon(n, colour, reversed);
}

void draw_model_at(int16_t sx, int16_t sy, int16_t depth, int m, int16_t angle) {
    select_model(m);
    transform_model(0, 0, 0, angle, 0);
    if (depth < 1) {
        projection_refused = true;
    } else {
        const int n = vertex_count();
        for (int i = 0; i < n; ++i) {
            // The menu screens are 640 x 400: no halving of y. The centre
            // taken off here is the one draw_faces adds back.
            const int32_t x =
                clamp32(project_coordinate(view_x[i], depth) + sx, -MODEL_COORD_LIMIT, MODEL_COORD_LIMIT);
            const int32_t y =
                clamp32(project_coordinate(view_y[i], depth) + sy, -MODEL_COORD_LIMIT, MODEL_COORD_LIMIT);
            view_x[i] = static_cast<int16_t>(x - SCREEN_CX);
            view_y[i] = static_cast<int16_t>(y - SCREEN_CY);
            view_z[i] = wrap16(view_z[i] + depth);
        }
        projection_refused = false;
        sort_groups();
        draw_faces();
    }
    apply_colour_code(0);
}

void project_point(int16_t& out_x, int16_t& out_y, int16_t x, int16_t y, int16_t z) {
    if (z < NEAR_Z) z = NEAR_Z;
    out_x = saturate16(mul_div(x, FOCAL_LENGTH, z) + SCREEN_CX);
    out_y = saturate16(mul_div(y, FOCAL_LENGTH, z) / 2 + SCREEN_CY);
}

void project_crossing(int16_t& out_x, int16_t& out_y, const ViewPoint& a, const ViewPoint& b) {
    // c / d is the fraction of the way from a to b at which the edge meets
    // the near plane; held within 0..1 should a caller pass two points on
    // the same side.
    const int32_t d = static_cast<int32_t>(b.z) - a.z;
    const int32_t c = d > 0 ? clamp32(NEAR_Z - static_cast<int32_t>(a.z), 0, d) : 0;
    int32_t x = a.x;
    int32_t y = a.y;
    if (d > 0) {
        // The products can exceed 32 bits only for points near the 16-bit
        // limits; the quotient always lies between a and b.
        x += static_cast<int32_t>((static_cast<int64_t>(b.x) - a.x) * c / d);
        y += static_cast<int32_t>((static_cast<int64_t>(b.y) - a.y) * c / d);
    }
    if (x >= -8191 && x <= 8191) {
        x *= 2;
        y = saturate16(y * 2);
    }
    y >>= 1;  // arithmetic: rounds toward minus infinity
    out_x = saturate16(x + SCREEN_CX);
    out_y = saturate16(y + SCREEN_CY);
}

void clip_edge(const ViewPoint& p1, const ViewPoint& p2) {
    int16_t x = 0;
    int16_t y = 0;
    const bool front1 = p1.z >= NEAR_Z;
    const bool front2 = p2.z >= NEAR_Z;
    if (front1 && front2) {
        project_point(x, y, p2.x, p2.y, p2.z);
        append_point(x, y);
    } else if (!front1 && front2) {
        project_crossing(x, y, p1, p2);
        append_point(x, y);
        project_point(x, y, p2.x, p2.y, p2.z);
        append_point(x, y);
    } else if (front1 && !front2) {
        project_crossing(x, y, p2, p1);
        append_point(x, y);
    }
}

}  // namespace kvr
