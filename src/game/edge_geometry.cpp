/*
 * Turns control points into the road and barrier edges of each cross-section. Edges run parallel
 * to the line between two control points at a fixed offset; at a corner the two offset lines of
 * one side are intersected, while the first and last points get edges square to a single segment.
 * Results go straight into edge_x and edge_z, and segment_ok reads the barrier feet of two
 * finished cross-sections back from there to judge the piece between them.
 */
#include "game/edge_geometry.h"

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/track.h"

namespace kvr {

namespace {

int16_t add16(int16_t a, int16_t b) { return wrap16(static_cast<int32_t>(a) + b); }
int16_t sub16(int16_t a, int16_t b) { return wrap16(static_cast<int32_t>(a) - b); }

// 32-bit signed arithmetic that wraps modulo 2^32 instead of overflowing.
int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t div32(int32_t a, int32_t b) {
    if (b == -1) return sub32(0, a);  // INT32_MIN / -1 wraps to INT32_MIN
    return a / b;
}

EditorPoint control_point(int i) { return {point_x[i], point_y[i]}; }

bool point_index_ok(int i) { return i >= 0 && i < POINT_CAPACITY; }

// True when the six entries from e lie inside the track arrays.
bool section_fits(int e) { return e >= 0 && e + EDGES_PER_POINT <= TRACK_CAPACITY; }

// The editor's y is stored as z, the second ground axis.
void set_edge(int entry, EditorPoint p) {
    edge_x[entry] = p.x;
    edge_z[entry] = p.y;
}

EditorPoint plus(EditorPoint a, EditorPoint b) { return {add16(a.x, b.x), add16(a.y, b.y)}; }
EditorPoint minus(EditorPoint a, EditorPoint b) { return {sub16(a.x, b.x), sub16(a.y, b.y)}; }

// Perpendicular edges at point p for the direction from -> to, written to
// the cross-section starting at entry e.
void end_point_edges(EditorPoint from, EditorPoint to, EditorPoint p, int e) {
    EditorPoint n{};
    if (edge_offset(from, to, ROAD_HALF_WIDTH, n)) {
        set_edge(e + EDGE_ROAD_RIGHT, plus(p, n));
        set_edge(e + EDGE_ROAD_LEFT, minus(p, n));
    }
    if (edge_offset(from, to, BARRIER_OFFSET, n)) {
        set_edge(e + EDGE_BARRIER_RIGHT_FOOT, plus(p, n));
        set_edge(e + EDGE_BARRIER_RIGHT_TOP, plus(p, n));
        set_edge(e + EDGE_BARRIER_LEFT_FOOT, minus(p, n));
        set_edge(e + EDGE_BARRIER_LEFT_TOP, minus(p, n));
    }
}

bool in_tolerance(int16_t v) { return v >= -2 && v <= 2; }

}  // namespace

bool edge_offset(EditorPoint a, EditorPoint b, int16_t w, EditorPoint& out) {
    if (a == b) return false;
    const int16_t dx = sub16(b.x, a.x);
    const int16_t dy = sub16(b.y, a.y);
    // A length above 32767 turns negative in this cast and is refused below together with zero.
    const auto len = static_cast<int16_t>(int_length(dx, dy));
    if (len <= 0) return false;
    // For (0, 0) -> (100, 0) and w = 10, wx is 1000 and the offset (0, -10), to the right with y
    // up. The product wraps once it passes 32767, so a wider offset allows only shorter segments.
    const int16_t wy = wrap16(static_cast<int32_t>(w) * dy);
    const int16_t wx = wrap16(static_cast<int32_t>(w) * dx);
    out.x = wrap16(wy / len);
    out.y = wrap16(-(wx / len));
    return true;
}

EditorPoint intersect_lines(EditorPoint a1, EditorPoint a2, EditorPoint p1, EditorPoint b1, EditorPoint b2,
                            EditorPoint p2) {
    // Each line is A x + B y + C = 0, with A and B from its direction and C from the point it
    // passes through. Segments (0, 0) -> (100, 0) -> (100, 100) with right offsets of 10 pass
    // through (0, -10) and (110, 0): C1 = 1000, C2 = 11000 and D = 10000, which gives x = 110 and
    // y = -10.
    const int32_t A1 = static_cast<int32_t>(a1.y) - a2.y;
    const int32_t B1 = static_cast<int32_t>(a2.x) - a1.x;
    const int32_t C1 = sub32(0, add32(mul32(A1, p1.x), mul32(B1, p1.y)));
    const int32_t A2 = static_cast<int32_t>(b1.y) - b2.y;
    const int32_t B2 = static_cast<int32_t>(b2.x) - b1.x;
    const int32_t C2 = sub32(0, add32(mul32(A2, p2.x), mul32(B2, p2.y)));
    const int32_t D = sub32(mul32(A1, B2), mul32(A2, B1));
    // Where the track runs straight on, p2 is already the square offset at the control point. The
    // return also keeps both divisors below, D and -D, from being zero.
    if (D == 0) return p2;
    const int32_t x = div32(sub32(mul32(B1, C2), mul32(B2, C1)), D);
    const int32_t y = div32(sub32(mul32(A1, C2), mul32(A2, C1)), sub32(mul32(A2, B1), mul32(A1, B2)));
    return {wrap16(x), wrap16(y)};
}

bool corner_edges(int prev, int cur, int next) {
    if (!point_index_ok(prev) || !point_index_ok(cur) || !point_index_ok(next)) return false;
    const int e = cur * EDGES_PER_POINT;
    if (!section_fits(e)) return false;
    const EditorPoint a = control_point(prev);
    const EditorPoint b = control_point(cur);
    const EditorPoint c = control_point(next);

    EditorPoint u{}, v{};
    if (!edge_offset(a, b, ROAD_HALF_WIDTH, u)) return false;
    if (!edge_offset(b, c, ROAD_HALF_WIDTH, v)) return false;
    set_edge(e + EDGE_ROAD_RIGHT, intersect_lines(a, b, plus(a, u), b, c, plus(b, v)));
    set_edge(e + EDGE_ROAD_LEFT, intersect_lines(a, b, minus(a, u), b, c, minus(b, v)));

    // These results can be ignored: success depends on the two points and not on the width, and
    // both pairs passed above.
    edge_offset(a, b, BARRIER_OFFSET, u);
    edge_offset(b, c, BARRIER_OFFSET, v);
    const EditorPoint right = intersect_lines(a, b, plus(a, u), b, c, plus(b, v));
    const EditorPoint left = intersect_lines(a, b, minus(a, u), b, c, minus(b, v));
    set_edge(e + EDGE_BARRIER_RIGHT_FOOT, right);
    set_edge(e + EDGE_BARRIER_RIGHT_TOP, right);
    set_edge(e + EDGE_BARRIER_LEFT_FOOT, left);
    set_edge(e + EDGE_BARRIER_LEFT_TOP, left);
    return true;
}

void first_point_edges() { end_point_edges(control_point(0), control_point(1), control_point(0), 0); }

void last_point_edges(int n, int e) {
    // n must be at least 1 because point n - 1 gives the direction.
    if (n < 1 || n >= POINT_CAPACITY || !section_fits(e)) return;
    end_point_edges(control_point(n - 1), control_point(n), control_point(n), e);
}

bool barriers_ok(EditorPoint p_right, EditorPoint q_right, EditorPoint p_left, EditorPoint q_left) {
    const int16_t d2x = sub16(p_right.x, q_right.x);
    const int16_t d2y = sub16(p_right.y, q_right.y);
    const int16_t d4x = sub16(p_left.x, q_left.x);
    const int16_t d4y = sub16(p_left.y, q_left.y);
    if (in_tolerance(d2x) && in_tolerance(d2y)) return false;
    if (in_tolerance(d4x) && in_tolerance(d4y)) return false;
    // A negative product means the barriers run opposite ways on this axis: right +40 and left -5
    // give -200. A zero on either side passes.
    if (static_cast<int32_t>(d2x) * d4x < 0) return false;
    if (static_cast<int32_t>(d2y) * d4y < 0) return false;
    return true;
}

bool segment_ok(int p, int q) {
    // Serves as the highest offset read below, so the right foot's offset must not exceed it.
    const int last = EDGE_BARRIER_LEFT_FOOT;
    if (p < 0 || q < 0 || p + last >= TRACK_CAPACITY || q + last >= TRACK_CAPACITY) return false;
    auto at = [](int entry) { return EditorPoint{edge_x[entry], edge_z[entry]}; };
    return barriers_ok(at(p + EDGE_BARRIER_RIGHT_FOOT), at(q + EDGE_BARRIER_RIGHT_FOOT),
                       at(p + EDGE_BARRIER_LEFT_FOOT), at(q + EDGE_BARRIER_LEFT_FOOT));
}

}  // namespace kvr
