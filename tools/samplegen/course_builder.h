// Sample courses from their source text: control points in editor units,
// built into the track arrays exactly as the course editor builds a course
// that a user clicks point by point and closes with a right click, then
// checked for a road that looks right in a race.
#pragma once

#include <string>
#include <vector>

#include "game/edge_geometry.h"

namespace kvr::samples {

struct CourseSource {
    std::string name;                 // the file's base name: NAME.txt gives NAME
    std::vector<EditorPoint> points;  // control points in driving order
    std::vector<int> lines;           // source line of each point, for messages
};

// Reads "x y" lines (editor units, x -200..199, y -199..200); "#" starts a
// comment, blank lines are skipped. False with a message naming the line
// when the text is not a course.
bool read_course_source(const std::string& path, CourseSource& out, std::string& error);

// Builds the course in point_x/point_y and the track arrays as the editor
// does: for each point one frame with the pointer on it (rubber band,
// end-point and corner edges, the segment test of the redraw) and a left
// click that commits it; then a frame with the pointer on the first point
// and the right click that mitres the closing corners and tests them.
// Returns the committed entry count E, or -1 with a message when the
// editor would refuse a point or the closing.
int build_course(const CourseSource& source, std::string& error);

// Checks the course just built (editor units) for what the segment test
// does not see: barriers of different parts of the course crossing each
// other, a section whose two cross-section lines cross, and two parts of
// the course so close that their walls touch. Empty when the layout is
// sound, else one message per fault.
std::vector<std::string> check_layout(const CourseSource& source);

}  // namespace kvr::samples
