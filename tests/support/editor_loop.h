// A closed loop of control points laid into the track arrays the way the
// course editor closes a course, with its own edge geometry.
#pragma once

#include <vector>

#include "game/edge_geometry.h"
#include "game/track.h"

namespace kvr::test {

// The points (editor units) with point 0 again after the last, each
// cross-section first on its own point (as the rubber-band point leaves
// it), then the first point's section and every corner mitred, the closing
// corner at point 0. True when the editor takes every corner; the arrays
// hold the loop either way.
inline bool lay_editor_loop(const std::vector<EditorPoint>& pts) {
    const int n = static_cast<int>(pts.size());
    for (int i = 0; i < n; ++i) {
        point_x[i] = pts[static_cast<size_t>(i)].x;
        point_y[i] = pts[static_cast<size_t>(i)].y;
    }
    point_x[n] = pts[0].x;
    point_y[n] = pts[0].y;
    for (int i = 0; i < EDGES_PER_POINT * n; ++i) {
        edge_x[i] = pts[static_cast<size_t>(i / EDGES_PER_POINT)].x;
        edge_z[i] = pts[static_cast<size_t>(i / EDGES_PER_POINT)].y;
    }
    first_point_edges();
    bool ok = true;
    for (int cur = 1; cur < n; ++cur) ok = corner_edges(cur - 1, cur, cur + 1) && ok;
    ok = corner_edges(n - 1, n, 1) && ok;
    ok = corner_edges(n - 1, 0, 1) && ok;
    return ok;
}

// The heights of `sections` cross-sections as the editor leaves them: the
// road flat, the two barriers standing.
inline void set_editor_heights(int sections) {
    for (int i = 0; i < EDGES_PER_POINT * sections; ++i) {
        const int k = i % EDGES_PER_POINT;
        edge_y[i] = static_cast<int16_t>(k == 3 || k == 5 ? BARRIER_HEIGHT : 0);
    }
}

// The editor's segment test over every segment of a loop of n points.
inline bool loop_segments_ok(int n) {
    for (int s = 0; s < n; ++s)
        if (!segment_ok(EDGES_PER_POINT * s, EDGES_PER_POINT * ((s + 1) % n))) return false;
    return true;
}

}  // namespace kvr::test
