// Course files as bytes, for tests that need files the editor would make
// and files it never could: the loop of a list of control points built in
// the track arrays with the editor's own edge geometry, and its words as
// save_course would write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/edge_geometry.h"
#include "game/track.h"
#include "support/editor_loop.h"

namespace kvr::test {

using Bytes = std::vector<uint8_t>;

inline void push_word(Bytes& b, int v) {
    const auto u = static_cast<uint16_t>(v);
    b.push_back(static_cast<uint8_t>(u & 0xFF));
    b.push_back(static_cast<uint8_t>(u >> 8));
}

// A course file put together word by word: header, then the three arrays
// (each given with its end mark or whatever should stand in its place).
inline Bytes course_bytes(int heading, int x, int y, int z, int entries, const std::vector<int>& xs,
                          const std::vector<int>& ys, const std::vector<int>& zs) {
    Bytes b;
    for (int w : {heading, x, y, z, entries}) push_word(b, w);
    for (const auto* array : {&xs, &ys, &zs})
        for (int w : *array) push_word(b, w);
    return b;
}

// The words of the course in the track arrays (editor units, E entries),
// scaled to world units as save_course writes them, with the start at
// control point 0.
inline Bytes saved_words(int heading, int entries) {
    std::vector<int> xs, ys, zs;
    for (int i = 0; i < entries; ++i) {
        xs.push_back(static_cast<int16_t>(edge_x[i] * 52));
        ys.push_back(edge_y[i]);
        zs.push_back(static_cast<int16_t>(edge_z[i] * 52));
    }
    xs.push_back(END_MARK);
    ys.push_back(END_MARK);
    zs.push_back(END_MARK);
    return course_bytes(heading, point_x[0] * 52, 0, point_y[0] * 52, entries, xs, ys, zs);
}

// Builds the closed loop of `pts` in the track arrays as the editor does:
// the corners mitred, the closing corner at point 0, flat-road heights.
// Nothing is tested: the loop may be one the editor would refuse.
inline void build_editor_loop(const std::vector<EditorPoint>& pts) {
    lay_editor_loop(pts);
    set_editor_heights(static_cast<int>(pts.size()));
}

// The file of that loop with the start heading `heading`.
inline std::string loop_course_file(const std::vector<EditorPoint>& pts, int heading = 90) {
    build_editor_loop(pts);
    const Bytes b = saved_words(heading, 6 * static_cast<int>(pts.size()));
    return std::string(b.begin(), b.end());
}

}  // namespace kvr::test
