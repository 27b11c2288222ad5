// The course editor's rules for building a course point by point in the
// track arrays (editor units): the rubber-band point under the pointer, the
// segments a redraw tests, adding a point and closing the loop. The editor
// screen and the sample-course builder both build courses through these.
#pragma once

#include <cstdint>

namespace kvr {

// The editor's drawing window in editor units (x = screen x - 320,
// y = 200 - screen y): every control point lies inside it.
constexpr int16_t POINT_X_MIN = -200;
constexpr int16_t POINT_X_MAX = 199;
constexpr int16_t POINT_Y_MIN = -199;
constexpr int16_t POINT_Y_MAX = 200;

// A left click adds a point only while edge_count is below this.
constexpr int16_t EDGE_LIMIT = 987;

// Committed control points (N) and committed track entries (E = 6N).
extern int16_t point_count;
extern int16_t edge_count;

// Puts the rubber-band point, control point point_count, at (x, y) in
// editor units: its six entries at edge_count with the heights of a flat
// road and its barriers, the end mark after them, and the mitred edges
// that join it to the committed points.
void place_rubber_band_point(int16_t x, int16_t y);

// True when the redraw tests the segment that ends at entry i (a multiple
// of 6): the segments that the last click can change, and while closing
// the first segment too.
bool segment_tested(int i, bool closing);
// True when one of the segments that the redraw tests cannot be raced.
bool tested_segment_fails(bool closing);

// What a left click did besides committing the point.
struct AddPoint {
    bool full = false;      // the course is full: nothing was committed
    bool repeated = false;  // the point repeated the one before: taken back
    bool rejected = false;  // the picture clicked on showed a rejected
                            // segment: one more commit taken back (beeps)
};
// A left click: commits the rubber-band point. A point on the one before
// it is taken back; then, from three points on, a click on a picture that
// showed a rejected segment (`rejected`) takes back one commit more.
AddPoint add_point(bool rejected);

// A right click with at least three points: the loop is closed at point 0
// and its last corner and the corner at point 0 are mitred.
void close_course_loop();
// After a failed closing: point 0's cross-section is perpendicular again.
void reopen_course_loop();

struct CourseData;

// Whether a course (as a file holds it) is one the editor could have saved;
// the loader refuses any other, and so does the league. A course fits when
// - its start heading is 1..360, as the editor writes it;
// - every coordinate is a whole number of editor units (52 world units
//   each), every height is that of a flat road (entries 0, 1, 2 and 4 at
//   0, 3 and 5 at 120) and each barrier top stands on its foot;
// - the middle of every cross-section's road (its control point) lies in
//   the editor's drawing window, and the start position is the first of
//   them, at height 0;
// - every segment of the closed loop, the last one back to cross-section 0
//   included, passes the editor's segment test (barriers_ok).
// So courses of points that coincide, lie on one line or lie far outside
// the window never reach a race.
enum class CourseFit { Fits, OffGrid, BadHeights, OutsideWindow, BadStart, RejectedSegment };
struct CourseFitResult {
    CourseFit fit = CourseFit::Fits;
    int segment = -1;  // RejectedSegment: the rejected segment's first control point
};
CourseFitResult course_fit(const CourseData& course);

}  // namespace kvr
