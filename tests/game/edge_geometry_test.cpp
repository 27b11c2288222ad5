/*
 * Checks how a polyline of editor control points becomes the track's road edges and barriers. The
 * offset of a segment feeds the line intersection that mitres a corner, end points get plain
 * perpendicular offsets, and the segment test then judges the result between two cross-sections.
 * Points and edges live in global arrays, so the fixture refills them before each test, and
 * looping tests refill them again for each case. A cross-section takes six consecutive entries, so
 * control point k starts at entry 6 * k.
 */
#include "game/edge_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/track.h"

using namespace kvr;

namespace {

// Marks entries nothing has written. It must stay away from every coordinate the tests expect, the
// largest of which is 333.
constexpr int16_t UNTOUCHED = 4321;

// Control points in point_x/point_y; every track entry starts as UNTOUCHED.
class EdgeGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        std::fill(std::begin(edge_x), std::end(edge_x), UNTOUCHED);
        std::fill(std::begin(edge_y), std::end(edge_y), UNTOUCHED);
        std::fill(std::begin(edge_z), std::end(edge_z), UNTOUCHED);
        std::fill(std::begin(point_x), std::end(point_x), 0);
        std::fill(std::begin(point_y), std::end(point_y), 0);
    }

    // Fills only the first points.size() entries; later ones keep what they held.
    static void set_points(const std::vector<EditorPoint>& points) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            point_x[i] = points[i].x;
            point_y[i] = points[i].y;
        }
    }

    // Entries 0..5 of the cross-section of control point k, as (x, z).
    static std::vector<EditorPoint> section(int k) {
        // The editor's y coordinate ends up in edge_z; edge_y is not part of the pair.
        std::vector<EditorPoint> out;
        for (int i = 0; i < EDGES_PER_POINT; ++i) out.push_back({edge_x[6 * k + i], edge_z[6 * k + i]});
        return out;
    }

    // The three-point polyline A, B, C as the editor builds it: ends
    // perpendicular, the corner at B mitred.
    static void build_polyline(EditorPoint a, EditorPoint b, EditorPoint c) {
        // corner_edges takes the previous, current and next point and writes the section of the
        // middle one. last_point_edges takes the point and its first track entry, here 12 = 6 * 2.
        set_points({a, b, c});
        first_point_edges();
        corner_edges(0, 1, 2);
        last_point_edges(2, 12);
    }
};

std::vector<EditorPoint> cross_section(EditorPoint right_road, EditorPoint left_road,
                                       EditorPoint right_barrier, EditorPoint left_barrier) {
    // Each barrier point fills two entries, so index 2 of a section is the right barrier and index
    // 4 the left one.
    return {right_road, left_road, right_barrier, right_barrier, left_barrier, left_barrier};
}

}  // namespace

TEST(EdgeOffset, PointsRightAndTruncatesSymmetrically) {
    struct Case {
        EditorPoint a, b;
        int16_t w;
        EditorPoint expected;
    };
    const Case cases[] = {
        {{0, 0}, {100, 0}, 9, {0, -9}},   {{0, 0}, {0, 100}, 9, {9, 0}}, {{0, 0}, {30, 40}, 15, {12, -9}},
        {{30, 40}, {0, 0}, 15, {-12, 9}}, {{0, 0}, {2, 1}, 9, {4, -9}},  // len 2 (int_sqrt(5)): 9/2 and 18/2
        {{0, 0}, {-2, -1}, 9, {-4, 9}},                                  // -9/2 truncates toward zero to -4
        {{5, 5}, {6, 6}, 15, {7, -7}},                                   // len int_length(1, 1) = 2
    };
    for (const Case& c : cases) {
        EditorPoint out{UNTOUCHED, UNTOUCHED};
        ASSERT_TRUE(edge_offset(c.a, c.b, c.w, out));
        EXPECT_EQ(out, c.expected) << "(" << c.a.x << "," << c.a.y << ")->(" << c.b.x << "," << c.b.y << ")";
    }
}

TEST(EdgeOffset, FailsForEqualPointsAndNonPositiveLength) {
    // The second call below spans 32768 units on both axes, a length of about 46341. The marker
    // values show that a failed call leaves the output alone.
    EditorPoint out{UNTOUCHED, UNTOUCHED};
    EXPECT_FALSE(edge_offset({7, -3}, {7, -3}, 9, out));
    // A length that comes out above 32767 counts as not positive.
    EXPECT_FALSE(edge_offset({-32768, -32768}, {0, 0}, 9, out));
    EXPECT_EQ(out, (EditorPoint{UNTOUCHED, UNTOUCHED}));
}

TEST(IntersectLines, ParallelLinesGiveTheSecondPoint) {
    // Straight on, and reversed onto the same line.
    EXPECT_EQ(intersect_lines({0, 0}, {100, 0}, {0, -9}, {100, 0}, {200, 0}, {100, -9}),
              (EditorPoint{100, -9}));
    EXPECT_EQ(intersect_lines({0, 0}, {100, 0}, {0, -9}, {100, 0}, {0, 0}, {100, 9}), (EditorPoint{100, 9}));
    // Extreme coordinates: the products wrap modulo 2^32 instead of overflowing.
    EXPECT_EQ(intersect_lines({-32768, -32768}, {32767, 32767}, {-32768, 32767}, {32767, -32768},
                              {-32768, 32767}, {32767, 32767}),
              (EditorPoint{0, -2}));
}

// In the left turn the right road edge runs along y = -9 before the corner and x = 109 after it,
// which meet at (109, -9). Straight on and reversed, the lines are parallel and the corner takes
// the offset of the outgoing segment, which is why a reversal swaps the sides.
TEST_F(EdgeGeometry, MitredCorners) {
    struct Case {
        EditorPoint a, b, c;
        std::vector<EditorPoint> expected;
    };
    const Case cases[] = {
        // Left turn through a right angle.
        {{0, 0}, {100, 0}, {100, 100}, cross_section({109, -9}, {91, 9}, {115, -15}, {85, 15})},
        // Straight continuation: plain offsets.
        {{0, 0}, {100, 0}, {200, 0}, cross_section({100, -9}, {100, 9}, {100, -15}, {100, 15})},
        // Reversal: the sides swap.
        {{0, 0}, {100, 0}, {0, 0}, cross_section({100, 9}, {100, -9}, {100, 15}, {100, -15})},
    };
    for (const Case& c : cases) {
        // Without a fresh fill, a section left by the previous case could hide a missing write.
        SetUp();
        set_points({c.a, c.b, c.c});
        EXPECT_TRUE(corner_edges(0, 1, 2));
        EXPECT_EQ(section(1), c.expected)
            << "corner at (" << c.b.x << "," << c.b.y << ") towards (" << c.c.x << "," << c.c.y << ")";
        // Only edge_x and edge_z of that cross-section are written.
        EXPECT_EQ(section(0), std::vector<EditorPoint>(6, {UNTOUCHED, UNTOUCHED}));
        EXPECT_EQ(edge_x[12], UNTOUCHED);
        for (int i = 6; i < 12; ++i) EXPECT_EQ(edge_y[i], UNTOUCHED);
    }
}

TEST_F(EdgeGeometry, SharpCornerMitresFarOut) {
    // Leaving B towards C, with the length taken as 81, the right barrier offset is (1, 14). The
    // outgoing line passes through (101, 14) and moves 8 in x for each unit of y, so it meets y =
    // -15 at 101 + 29 * 8 = 333.
    build_polyline({0, 0}, {100, 0}, {20, 10});
    EXPECT_EQ(section(1)[2], (EditorPoint{333, -15}));
    EXPECT_EQ(section(1)[4], (EditorPoint{-133, 15}));
}

TEST_F(EdgeGeometry, CornerWithEqualNeighbourWritesNothing) {
    const std::vector<EditorPoint> untouched(6, {UNTOUCHED, UNTOUCHED});
    set_points({{10, 10}, {10, 10}, {50, 10}});
    EXPECT_FALSE(corner_edges(0, 1, 2));
    EXPECT_EQ(section(1), untouched);
    set_points({{0, 0}, {10, 10}, {10, 10}});
    EXPECT_FALSE(corner_edges(0, 1, 2));
    EXPECT_EQ(section(1), untouched);
}

TEST_F(EdgeGeometry, EndPointsArePerpendicular) {
    // The first point looks only at the segment to point 1, the last only at the one arriving from
    // point 1.
    set_points({{0, 0}, {0, 100}, {30, 140}});
    first_point_edges();
    EXPECT_EQ(section(0), cross_section({9, 0}, {-9, 0}, {15, 0}, {-15, 0}));
    last_point_edges(2, 12);  // direction (0,100) -> (30,140): offsets (7,-5) and (12,-9)
    EXPECT_EQ(section(2), cross_section({37, 135}, {23, 145}, {42, 131}, {18, 149}));
    for (int i = 0; i < 18; ++i) EXPECT_EQ(edge_y[i], UNTOUCHED);

    // Equal points: nothing is written.
    SetUp();
    set_points({{4, 4}, {4, 4}});
    first_point_edges();
    last_point_edges(1, 6);
    EXPECT_EQ(section(0), std::vector<EditorPoint>(6, {UNTOUCHED, UNTOUCHED}));
    EXPECT_EQ(section(1), std::vector<EditorPoint>(6, {UNTOUCHED, UNTOUCHED}));
}

TEST_F(EdgeGeometry, SegmentTestOnThreePointPolylines) {
    struct Case {
        EditorPoint c;
        bool first_ok, second_ok;
    };
    // For C = (20, 10) the left barrier corner lies at x = -133, behind A at x = 0, so that side
    // runs backwards along A to B.
    const Case cases[] = {
        {{0, 0}, false, true},  // reversal: A->B folds, B->C passes
        {{20, 10}, false, false}, {{20, 30}, true, false}, {{20, 60}, true, true}, {{100, 100}, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        build_polyline({0, 0}, {100, 0}, c.c);
        EXPECT_EQ(segment_ok(0, 6), c.first_ok) << "C = (" << c.c.x << "," << c.c.y << ")";
        EXPECT_EQ(segment_ok(6, 12), c.second_ok) << "C = (" << c.c.x << "," << c.c.y << ")";
    }
}

TEST_F(EdgeGeometry, SegmentTestRejectsShortSegments) {
    struct Case {
        EditorPoint b;
        bool ok;
    };
    // Both ends take their offset from the same two points, so the edges stay parallel and only
    // the length matters. Three units along an axis pass, while (-2, -2), about 2.8 long, does
    // not.
    const Case cases[] = {
        {{2, 1}, false}, {{3, 0}, true}, {{0, 2}, false}, {{-2, -2}, false}, {{0, -3}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        set_points({{0, 0}, c.b});
        first_point_edges();
        last_point_edges(1, 6);
        EXPECT_EQ(segment_ok(0, 6), c.ok) << "to (" << c.b.x << "," << c.b.y << ")";
    }
}

TEST_F(EdgeGeometry, IndicesOutsideTheArraysAreRefused) {
    set_points({{0, 0}, {100, 0}, {100, 100}});
    EXPECT_FALSE(corner_edges(0, 1, POINT_CAPACITY));
    EXPECT_FALSE(corner_edges(-1, 1, 2));
    EXPECT_FALSE(corner_edges(0, 170, 2));  // cross-section 170 lies past the arrays
    last_point_edges(0, 12);                // no point before point 0
    // Six entries from here would end at index TRACK_CAPACITY, one past the last valid entry.
    last_point_edges(2, TRACK_CAPACITY - 5);
    last_point_edges(2, -6);
    // Entries 12 to 17 are where the call with point 0 would have written.
    EXPECT_EQ(section(2), std::vector<EditorPoint>(6, {UNTOUCHED, UNTOUCHED}));
    EXPECT_EQ(edge_x[TRACK_CAPACITY - 1], UNTOUCHED);
    EXPECT_FALSE(segment_ok(-6, 0));
    // The second section would again run past the end, although its first entry is inside the
    // arrays.
    EXPECT_FALSE(segment_ok(990, TRACK_CAPACITY - 4));
}
