// Track edge geometry: turns the editor's control points (point_x/point_y)
// into the cross-sections of the track arrays (edge_x and edge_z, in editor
// units), with mitred corners, perpendicular ends and the test that rejects
// segments whose barriers fold over. Heights (edge_y) are not touched here.
#pragma once

#include <cstdint>

namespace kvr {

// A point in editor units, y up the editor screen.
struct EditorPoint {
    int16_t x;
    int16_t y;
    bool operator==(const EditorPoint&) const = default;
};

// The offset of width w to the right of the direction a -> b:
// (w (b.y - a.y) / len, -w (b.x - a.x) / len), len = int_length(b - a), the
// products 16-bit and the divisions truncated toward zero. False (and out
// untouched) when a equals b or len comes out as 0 or less.
bool edge_offset(EditorPoint a, EditorPoint b, int16_t w, EditorPoint& out);

// The intersection of the line through p1 parallel to a2 - a1 with the line
// through p2 parallel to b2 - b1, in 32-bit arithmetic; p2 when the lines
// are parallel.
EditorPoint intersect_lines(EditorPoint a1, EditorPoint a2, EditorPoint p1, EditorPoint b1, EditorPoint b2,
                            EditorPoint p2);

// Fills the cross-section of control point cur with the mitred edge points
// of the corner prev -> cur -> next. False, with nothing written, when a
// neighbouring point equals cur (or an index lies outside the arrays).
bool corner_edges(int prev, int cur, int next);

// Cross-section 0: perpendicular edges at control point 0 for the direction
// from point 0 to point 1. A width whose offset fails leaves its entries.
void first_point_edges();

// The cross-section starting at entry e: perpendicular edges at control
// point n for the direction from point n - 1 to point n.
void last_point_edges(int n, int e);

// Accepts the segment between the cross-sections at entries p and q unless
// a barrier is shorter than 3 units in both axes or the two barriers run in
// opposite directions along an axis. Indices outside the arrays reject.
bool segment_ok(int p, int q);
// The same test on the barrier feet of the two cross-sections: the right
// barrier runs from p_right to q_right, the left one from p_left to q_left.
bool barriers_ok(EditorPoint p_right, EditorPoint q_right, EditorPoint p_left, EditorPoint q_left);

}  // namespace kvr
