/*
 * Turns a text list of control points into a closed course in the editor's track arrays and judges
 * the result. The steps run in a fixed order: read_course_source fills a CourseSource,
 * build_course feeds it point by point to the editor's functions, and check_layout measures the
 * edges this produced. The edge arrays and their counters are global state, so check_layout means
 * something only right after a successful build of the same source. The plane geometry helpers
 * serve check_layout, and faults found after reading are reported by the source line of the point
 * concerned.
 */
#include "samplegen/course_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "game/course_edit.h"
#include "game/track.h"
#include "screens/editor.h"

namespace kvr::samples {

namespace {

// Two parts of the course further apart along the road than this must keep
// their walls apart: centre lines at least WALL_CLEARANCE apart, so that
// 4 units of ground stay between the facing barriers.
constexpr double SAME_PART_DISTANCE = 70.0;
constexpr double WALL_CLEARANCE = 2.0 * BARRIER_OFFSET + 4.0;

std::string at_line(const CourseSource& s, int point) {
    const int n = static_cast<int>(s.points.size());
    // Wraps any index onto the loop, negative ones too: with 5 points, 5 gives 0 and -1 gives 4.
    // The source must hold at least one point, or this divides by zero.
    const int i = ((point % n) + n) % n;
    return s.name + ".txt:" + std::to_string(s.lines[static_cast<size_t>(i)]) + " (point " +
           std::to_string(i) + ")";
}

// The barrier feet of `count` cross-sections from entry `first`, for a
// message about a rejected segment.
std::string describe_sections(int first, int count) {
    std::string text;
    for (int s = first; s < first + count * EDGES_PER_POINT; s += EDGES_PER_POINT) {
        // The caller starts two sections before edge_count, which is below zero while the course
        // has fewer than two sections.
        if (s < 0) continue;
        text += " [" + std::to_string(edge_x[s + EDGE_BARRIER_RIGHT_FOOT]) + " " +
                std::to_string(edge_z[s + EDGE_BARRIER_RIGHT_FOOT]) + " | " +
                std::to_string(edge_x[s + EDGE_BARRIER_LEFT_FOOT]) + " " +
                std::to_string(edge_z[s + EDGE_BARRIER_LEFT_FOOT]) + "]";
    }
    return text;
}

struct Vec {
    double x, y;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Takes a section number, not an entry index, and puts the edge's z into Vec's y.
Vec edge_point(int section, int entry) {
    return {static_cast<double>(edge_x[section * EDGES_PER_POINT + entry]),
            static_cast<double>(edge_z[section * EDGES_PER_POINT + entry])};
}

// Side of the line a-b on which c lies, as 1, 0 or -1; 0 means the three are collinear. For a
// (0,0), b (1,0), c (0,1) the cross product is 1, so the result is 1.
int orientation(Vec a, Vec b, Vec c) {
    const double v = cross(b - a, c - a);
    return (v > 0) - (v < 0);
}

// Tests only the bounding box of a-b, so the answer holds only for a p already known to be
// collinear with a and b.
bool on_segment(Vec a, Vec b, Vec p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// True when the closed segments a1-a2 and b1-b2 share a point.
bool segments_meet(Vec a1, Vec a2, Vec b1, Vec b2) {
    const int o1 = orientation(a1, a2, b1), o2 = orientation(a1, a2, b2);
    const int o3 = orientation(b1, b2, a1), o4 = orientation(b1, b2, a2);
    // Each segment's ends lie on different sides of the other's line, or one end lies on it.
    // Collinear segments give four zeros and fall through to the overlap tests below.
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && on_segment(a1, a2, b1)) || (o2 == 0 && on_segment(a1, a2, b2)) ||
           (o3 == 0 && on_segment(b1, b2, a1)) || (o4 == 0 && on_segment(b1, b2, a2));
}

double point_segment_distance(Vec p, Vec a, Vec b) {
    const Vec ab = b - a;
    const double len2 = dot(ab, ab);
    // A segment of zero length has no direction, so t stays 0 and the distance is taken to a.
    double t = len2 > 0 ? dot(p - a, ab) / len2 : 0.0;
    // Keeps the nearest point within the segment: for p (5,3) and a-b from (0,0) to (4,0), t is
    // 20/16 and becomes 1, so q is (4,0).
    t = std::clamp(t, 0.0, 1.0);
    const Vec q{a.x + t * ab.x, a.y + t * ab.y};
    return std::sqrt(dot(p - q, p - q));
}

double segment_distance(Vec a1, Vec a2, Vec b1, Vec b2) {
    // Has to come first, since end-point distances miss a crossing: two 20-unit segments crossing
    // at their middles at right angles would give 10. Once they are known to be apart, the
    // shortest gap always involves an end point.
    if (segments_meet(a1, a2, b1, b2)) return 0.0;
    return std::min({point_segment_distance(a1, b1, b2), point_segment_distance(a2, b1, b2),
                     point_segment_distance(b1, a1, a2), point_segment_distance(b2, a1, a2)});
}

}  // namespace

bool read_course_source(const std::string& path, CourseSource& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    std::string base = path.substr(path.find_last_of('/') + 1);
    out.name = base.substr(0, base.rfind(".txt"));
    out.points.clear();
    out.lines.clear();
    // Eight characters plus ".kvr" or ".rec" make 12, which fits the 13-byte name fields of the
    // generator with their closing zero.
    if (out.name.empty() || out.name.size() > 8) {
        error = path + ": a course name has 1 to 8 characters";
        return false;
    }
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        text = text.substr(0, text.find('#'));
        std::istringstream words(text);
        long x = 0, y = 0;
        std::string rest;
        if (!(words >> x)) {
            // Nothing but blanks is left of an empty or comment-only line; the \r covers files
            // with CRLF line ends. Other text here is a malformed number.
            if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
            error = path + ":" + std::to_string(line) + ": expected \"x y\"";
            return false;
        }
        // The extra word also catches fractions: "10 20.5" reads y as 20 and leaves ".5" in rest.
        if (!(words >> y) || (words >> rest)) {
            error = path + ":" + std::to_string(line) + ": expected \"x y\"";
            return false;
        }
        // Checked while still long, before the values are narrowed to int16_t.
        if (x < POINT_X_MIN || x > POINT_X_MAX || y < POINT_Y_MIN || y > POINT_Y_MAX) {
            error = path + ":" + std::to_string(line) + ": point outside the drawing window";
            return false;
        }
        out.points.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
        out.lines.push_back(line);
    }
    // build_course reads points[0] without a check and relies on this minimum.
    if (out.points.size() < 3) {
        error = path + ": a course needs at least three points";
        return false;
    }
    return true;
}

int build_course(const CourseSource& source, std::string& error) {
    point_count = 0;
    edge_count = 0;
    for (size_t i = 0; i < source.points.size(); ++i) {
        // The frame before the click: the pointer on the point, and the
        // redraw's segment test.
        place_rubber_band_point(source.points[i].x, source.points[i].y);
        // The verdict is taken before the click because add_point needs it as its argument.
        const bool rejected = tested_segment_fails(false);
        const int at = static_cast<int>(i);
        const AddPoint added = add_point(rejected);
        if (added.full) {
            error = at_line(source, at) + ": more points than the editor takes";
            return -1;
        }
        if (added.repeated) {
            error = at_line(source, at) + ": the point repeats the one before it";
            return -1;
        }
        if (added.rejected) {
            error = at_line(source, at) + ": the editor rejects a segment around this point;" +
                    describe_sections(edge_count - 2 * EDGES_PER_POINT, 3);
            return -1;
        }
    }
    // The pointer goes back to the first point for the right click, whose
    // redraw tests the last two segments and the first one.
    place_rubber_band_point(source.points[0].x, source.points[0].y);
    // The closing corners must be in place before the final test, which looks at the segments they
    // change.
    close_course_loop();
    if (tested_segment_fails(true)) {
        error = at_line(source, 0) + ": the editor cannot close the course here";
        return -1;
    }
    return edge_count;
}

std::vector<std::string> check_layout(const CourseSource& source) {
    std::vector<std::string> faults;
    const int n = static_cast<int>(source.points.size());
    auto next = [n](int k) { return (k + 1) % n; };

    // Every segment of the closed loop passes the editor's segment test.
    for (int k = 0; k < n; ++k) {
        if (!segment_ok(k * EDGES_PER_POINT, next(k) * EDGES_PER_POINT))
            faults.push_back(at_line(source, k) + ": the segment test rejects the segment from here");
    }

    // Barrier walls: the right chain (entry 2) and the left chain (entry 4).
    struct Wall {
        // The wall runs from section k to the next one, so k also names the source point for
        // messages.
        int chain, k;
        Vec a, b;
    };
    std::vector<Wall> walls;
    for (int chain = 0; chain < 2; ++chain) {
        const int entry = chain == 0 ? EDGE_BARRIER_RIGHT_FOOT : EDGE_BARRIER_LEFT_FOOT;
        for (int k = 0; k < n; ++k)
            walls.push_back({chain, k, edge_point(k, entry), edge_point(next(k), entry)});
    }
    for (size_t i = 0; i < walls.size(); ++i) {
        for (size_t j = i + 1; j < walls.size(); ++j) {
            const Wall& a = walls[i];
            const Wall& b = walls[j];
            // Neighbours on one chain share a barrier foot and would always meet. Both directions
            // are needed because the loop wraps: with 5 points, walls 0 and 4 are neighbours
            // through next(4) = 0.
            if (a.chain == b.chain && (next(a.k) == b.k || next(b.k) == a.k)) continue;
            if (segments_meet(a.a, a.b, b.a, b.b)) {
                faults.push_back(at_line(source, a.k) + ": a barrier meets another one, near " +
                                 at_line(source, b.k));
            }
        }
    }

    // Each section: its two cross-section lines, barrier to barrier, apart.
    for (int k = 0; k < n; ++k) {
        const int m = next(k);
        if (segments_meet(edge_point(k, EDGE_BARRIER_RIGHT_FOOT), edge_point(k, EDGE_BARRIER_LEFT_FOOT),
                          edge_point(m, EDGE_BARRIER_RIGHT_FOOT), edge_point(m, EDGE_BARRIER_LEFT_FOOT))) {
            faults.push_back(at_line(source, k) + ": the cross-sections of this section cross");
        }
    }

    // Parts of the course that are far apart along the road are far apart
    // on the ground too.
    std::vector<double> along(static_cast<size_t>(n) + 1, 0.0);
    auto point = [&](int k) {
        return Vec{static_cast<double>(source.points[static_cast<size_t>(k)].x),
                   static_cast<double>(source.points[static_cast<size_t>(k)].y)};
    };
    // along[k] becomes the road length from point 0 to point k, and along[n] the whole loop with
    // its closing segment.
    for (int k = 0; k < n; ++k) {
        const Vec d = point(next(k)) - point(k);
        along[static_cast<size_t>(k) + 1] = along[static_cast<size_t>(k)] + std::sqrt(dot(d, d));
    }
    const double length = along[static_cast<size_t>(n)];
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // Road between the end of one segment and the start of the other,
            // whichever way round the loop is shorter.
            const double forward = along[static_cast<size_t>(j)] - along[static_cast<size_t>(i) + 1];
            // From the end of segment j past point 0 to the start of i. On a square with sides of
            // 100, segments 0 and 2 get 100 both ways and are compared; 0 and 3 get 0 here and are
            // skipped as neighbours.
            const double backward =
                length - along[static_cast<size_t>(j) + 1] + along[static_cast<size_t>(i)];
            if (std::min(forward, backward) < SAME_PART_DISTANCE) continue;
            const double d = segment_distance(point(i), point(next(i)), point(j), point(next(j)));
            if (d < WALL_CLEARANCE) {
                faults.push_back(at_line(source, i) + ": the road passes within " +
                                 std::to_string(static_cast<int>(d)) + " units of " + at_line(source, j));
            }
        }
    }
    return faults;
}

}  // namespace kvr::samples
