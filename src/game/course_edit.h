// The course editor's rules for building a course point by point in the
// track arrays (editor units): the rubber-band point under the pointer, the
// segments a redraw tests, adding a point and closing the loop. The editor
// screen and the sample-course builder both build courses through these.
#pragma once

#include <cstdint>

namespace kvr {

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

// Whether a loaded course is one the editor could have saved: every edge
// point on the editor's grid (a whole number of editor units, 52 world
// units each), the start on that grid at height 0, and every segment of
// the closed loop, the last one back to cross-section 0 included, passing
// the editor's segment test. The track arrays are used for the test and
// left as they were.
enum class CourseFit { Fits, OffGrid, BadStart, RejectedSegment };
struct CourseFitResult {
    CourseFit fit = CourseFit::Fits;
    int segment = -1;  // the first rejected segment's control point
};
CourseFitResult editor_course_fit(const CourseData& course);

}  // namespace kvr
