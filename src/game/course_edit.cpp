/*
 * Builds a course in the shared track arrays and checks finished courses against the editor's
 * rules. The next point is written just past the committed ones, at point_count and from
 * edge_count on; committing it only advances the two counts and taking it back only lowers them,
 * so the next placement reuses the slot. A caller therefore places the point and tests its
 * segments before it hands that verdict to add_point. course_fit works on a local array of editor
 * units instead and reports the first rule that a course breaks.
 */
#include "game/course_edit.h"

#include <array>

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

// Leaves both counts alone, so repeated calls overwrite the same slot. The arrays need room for
// seven entries from edge_count: six for the point and one for the end mark.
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
    // The new point gives point n - 1 its second neighbour, so that corner can only be mitred now.
    if (n >= 2) corner_edges(n - 2, n - 1, n);
}

bool segment_tested(int i, bool closing) {
    // With edge_count 24 this tests the segments ending at 18 and 24, the last committed one and
    // the one to the rubber-band point.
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
    // Counts grow in steps of 6, so 984 still passes and becomes 990; the next click reports full.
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
    // Uses the count left by the repeat test. From 3 points, a repeated click on a rejected
    // picture goes 4, 3, 2 and so loses an older point; from 2 it goes 3, 2 and stops.
    if (point_count > 2 && rejected) {
        uncommit_point();
        result.rejected = true;
    }
    return result;
}

// Slot n becomes a copy of point 0 without being counted. The corner is worked out at both n and 0
// from the same neighbours, n - 1 and 1, so the ends of the loop meet.
void close_course_loop() {
    const int n = point_count;
    point_x[n] = point_x[0];
    point_y[n] = point_y[0];
    corner_edges(n - 2, n - 1, n);
    corner_edges(n - 1, n, 1);
    corner_edges(n - 1, 0, 1);
}

// Only point 0 needs restoring here: the next place_rubber_band_point rewrites slot n and the
// corner at n - 1.
void reopen_course_loop() { first_point_edges(); }

CourseFitResult course_fit(const CourseData& course) {
    const int entries = course.entries;
    if (entries < COURSE_MIN_ENTRIES || entries % EDGES_PER_POINT != 0) return {CourseFit::OffGrid, -1};
    auto editor_unit = [](int16_t world, int16_t& unit) {
        // Refuses a remainder instead of rounding: with 52 world units to one editor unit, 104
        // gives 2 and 100 fails.
        if (world % WORLD_SCALE != 0) return false;
        unit = static_cast<int16_t>(world / WORLD_SCALE);
        return true;
    };
    static constexpr int16_t HEIGHTS[EDGES_PER_POINT] = {0, 0, 0, BARRIER_HEIGHT, 0, BARRIER_HEIGHT};
    // Twice a control point's coordinates, as the sum of its road edges:
    // the mitred edges lie symmetric about it to within the truncation of
    // each coordinate.
    auto in_window = [](int twice_x, int twice_y) {
        // Working with doubled values avoids halves. One unit of slack on each side lets the sum
        // for x run from -402 to 400.
        return twice_x >= 2 * (POINT_X_MIN - 1) && twice_x <= 2 * (POINT_X_MAX + 1) &&
               twice_y >= 2 * (POINT_Y_MIN - 1) && twice_y <= 2 * (POINT_Y_MAX + 1);
    };
    std::array<EditorPoint, TRACK_CAPACITY> units{};
    for (int i = 0; i < entries; ++i) {
        if (!editor_unit(course.x[i], units[i].x) || !editor_unit(course.z[i], units[i].y))
            return {CourseFit::OffGrid, -1};
        if (course.y[i] != HEIGHTS[i % EDGES_PER_POINT]) return {CourseFit::BadHeights, -1};
    }
    const int sections = entries / EDGES_PER_POINT;
    for (int s = 0; s < sections; ++s) {
        const EditorPoint* e = &units[EDGES_PER_POINT * s];
        if (e[EDGE_BARRIER_RIGHT_TOP] != e[EDGE_BARRIER_RIGHT_FOOT] ||
            e[EDGE_BARRIER_LEFT_TOP] != e[EDGE_BARRIER_LEFT_FOOT])
            return {CourseFit::BadHeights, -1};
        if (!in_window(e[EDGE_ROAD_RIGHT].x + e[EDGE_ROAD_LEFT].x,
                       e[EDGE_ROAD_RIGHT].y + e[EDGE_ROAD_LEFT].y))
            return {CourseFit::OutsideWindow, -1};
    }
    // The start is the first control point, on the ground, facing the way
    // the editor wrote it.
    const StartPoseData& start = course.start;
    EditorPoint first{};
    // The tests run left to right, so first.x and first.y are both set once this condition is
    // passed.
    if (start.heading < 1 || start.heading > 360 || start.y != 0 || !editor_unit(start.x, first.x) ||
        !editor_unit(start.z, first.y))
        return {CourseFit::BadStart, -1};
    if (first.x < POINT_X_MIN || first.x > POINT_X_MAX || first.y < POINT_Y_MIN || first.y > POINT_Y_MAX)
        return {CourseFit::BadStart, -1};
    const int dx = units[EDGE_ROAD_RIGHT].x + units[EDGE_ROAD_LEFT].x - 2 * first.x;
    const int dy = units[EDGE_ROAD_RIGHT].y + units[EDGE_ROAD_LEFT].y - 2 * first.y;
    // A doubled difference of 2 is one editor unit: road edges at 10 and 31 sum to 41, so a start
    // at 20 (difference 1) passes and one at 22 (-3) fails.
    if (dx < -2 || dx > 2 || dy < -2 || dy > 2) return {CourseFit::BadStart, -1};
    for (int s = 0; s < sections; ++s) {
        const EditorPoint* e = &units[EDGES_PER_POINT * s];
        // The remainder pairs the last section with section 0, so the closing segment is tested
        // like the others.
        const EditorPoint* f = &units[EDGES_PER_POINT * ((s + 1) % sections)];
        if (!barriers_ok(e[EDGE_BARRIER_RIGHT_FOOT], f[EDGE_BARRIER_RIGHT_FOOT], e[EDGE_BARRIER_LEFT_FOOT],
                         f[EDGE_BARRIER_LEFT_FOOT]))
            return {CourseFit::RejectedSegment, s};
    }
    return {};
}

}  // namespace kvr
