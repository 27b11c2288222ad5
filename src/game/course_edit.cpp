#include "game/course_edit.h"

#include <algorithm>
#include <iterator>

#include "game/course_file.h"
#include "game/edge_geometry.h"
#include "game/track.h"

namespace kvr {

int16_t point_count = 0;
int16_t edge_count = 0;

namespace {

bool same_point(int a, int b) { return point_x[a] == point_x[b] && point_y[a] == point_y[b]; }

void uncommit_point() {
    point_count = static_cast<int16_t>(point_count - 1);
    edge_count = static_cast<int16_t>(edge_count - EDGES_PER_POINT);
}

}  // namespace

void place_rubber_band_point(int16_t x, int16_t y) {
    const int n = point_count;
    const int e = edge_count;
    point_x[n] = x;
    point_y[n] = y;
    static constexpr int16_t heights[EDGES_PER_POINT] = {0, 0, 0, BARRIER_HEIGHT, 0, BARRIER_HEIGHT};
    for (int k = 0; k < EDGES_PER_POINT; ++k) {
        edge_x[e + k] = x;
        edge_z[e + k] = y;
        edge_y[e + k] = heights[k];
    }
    edge_x[e + 6] = END_MARK;
    edge_y[e + 6] = END_MARK;
    edge_z[e + 6] = END_MARK;
    if (n > 0) last_point_edges(n, e);
    if (n == 1) first_point_edges();
    if (n >= 2) corner_edges(n - 2, n - 1, n);
}

bool segment_tested(int i, bool closing) {
    return edge_count - i <= EDGES_PER_POINT || (closing && i == EDGES_PER_POINT);
}

bool tested_segment_fails(bool closing) {
    bool failed = false;
    for (int i = EDGES_PER_POINT; i <= edge_count; i += EDGES_PER_POINT) {
        if (segment_tested(i, closing) && !segment_ok(i - EDGES_PER_POINT, i)) failed = true;
    }
    return failed;
}

AddPoint add_point(bool rejected) {
    AddPoint result;
    if (edge_count >= EDGE_LIMIT) {
        result.full = true;
        return result;
    }
    point_count = static_cast<int16_t>(point_count + 1);
    edge_count = static_cast<int16_t>(edge_count + EDGES_PER_POINT);
    if (point_count > 1 && same_point(point_count - 1, point_count - 2)) {
        uncommit_point();
        result.repeated = true;
    }
    if (point_count > 2 && rejected) {
        uncommit_point();
        result.rejected = true;
    }
    return result;
}

void close_course_loop() {
    const int n = point_count;
    point_x[n] = point_x[0];
    point_y[n] = point_y[0];
    corner_edges(n - 2, n - 1, n);
    corner_edges(n - 1, n, 1);
    corner_edges(n - 1, 0, 1);
}

void reopen_course_loop() { first_point_edges(); }

CourseFitResult editor_course_fit(const CourseData& course) {
    const int e = course.entries;
    auto on_grid = [](int16_t v) { return v % WORLD_SCALE == 0; };
    if (course.start.y != 0 || !on_grid(course.start.x) || !on_grid(course.start.z) ||
        course.start.heading < 1)
        return {CourseFit::BadStart, -1};
    for (int i = 0; i < e; ++i) {
        if (!on_grid(course.x[i]) || !on_grid(course.z[i])) return {CourseFit::OffGrid, -1};
    }

    // The segment test reads the track arrays in editor units.
    int16_t saved_x[TRACK_CAPACITY], saved_z[TRACK_CAPACITY];
    std::copy(std::begin(edge_x), std::end(edge_x), saved_x);
    std::copy(std::begin(edge_z), std::end(edge_z), saved_z);
    for (int i = 0; i < e; ++i) {
        edge_x[i] = static_cast<int16_t>(course.x[i] / WORLD_SCALE);
        edge_z[i] = static_cast<int16_t>(course.z[i] / WORLD_SCALE);
    }
    CourseFitResult result;
    for (int p = 0; p < e; p += EDGES_PER_POINT) {
        const int q = p + EDGES_PER_POINT < e ? p + EDGES_PER_POINT : 0;
        if (!segment_ok(p, q)) {
            result = {CourseFit::RejectedSegment, p / EDGES_PER_POINT};
            break;
        }
    }
    std::copy(saved_x, saved_x + TRACK_CAPACITY, edge_x);
    std::copy(saved_z, saved_z + TRACK_CAPACITY, edge_z);
    return result;
}

}  // namespace kvr
