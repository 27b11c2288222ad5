// The course file: the start pose and the three track arrays in world
// units, as little-endian 16-bit words:
//   start heading (1..360), start x, start y (0), start z, E (entries per
//   array, 6 per control point), then E + 1 words of edge_x, of edge_y and
//   of edge_z, each ended by the end mark 0x7FFF. 10 + 6 (E + 1) bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/track.h"

namespace kvr {

// The fewest control points a loadable course has. The editor closes a
// course only from three points on, and a race loop needs at least three
// sections to have a shape.
constexpr int COURSE_MIN_POINTS = 3;
// The largest E a file may hold: the arrays need room for the end mark, and
// E is a multiple of 6 (the editor itself stops at 165 points, E = 990).
constexpr int COURSE_MAX_ENTRIES = (TRACK_CAPACITY - 1) / EDGES_PER_POINT * EDGES_PER_POINT;
constexpr int COURSE_MIN_ENTRIES = COURSE_MIN_POINTS * EDGES_PER_POINT;

// The longest course file: the largest E.
constexpr std::size_t COURSE_FILE_MAX_BYTES = 10 + 6 * (COURSE_MAX_ENTRIES + 1);

// A course as its file holds it: the start pose (pitch and lean 0), E, and
// E + 1 words of each track array with their end marks.
struct CourseData {
    StartPoseData start{};
    int16_t entries = 0;
    int16_t x[TRACK_CAPACITY] = {};
    int16_t y[TRACK_CAPACITY] = {};
    int16_t z[TRACK_CAPACITY] = {};
};

// Reads the bytes of a course file. False, with `out` not to be used, when
// they are unfit: shorter or longer than their E says, E not a multiple of
// 6 within COURSE_MIN_ENTRIES..COURSE_MAX_ENTRIES, an end mark missing or
// one inside an array, or a start heading outside 0..360.
[[nodiscard]] bool parse_course(const uint8_t* bytes, std::size_t size, CourseData& out);

// Makes the course the loaded one: StartPose and the track arrays.
void install_course(const CourseData& course);

// The angle a, 0..359, of the direction (x0, y0) -> (x1, y1), counter-
// clockwise from +x with y up, found by comparing the scaled direction with
// the SineTable within 300; 360 when no angle matches (or the two points
// are the same).
int16_t direction_to_heading(int16_t x0, int16_t y0, int16_t x1, int16_t y1);

// Writes the course the editor has built (control points in point_x/point_y,
// `entries` = 6N track entries in editor units) to the file `name` (a host
// name, UTF-8) in the current directory, replacing any file of that name
// (matched without regard to case) only once the new one is complete.
// Scales edge_x, edge_z and point 0 by 52 in place and puts the end mark at
// entry `entries`.
// When it replaces a course file that held other bytes, that course's
// record file is kept under a backup name (retire_record_file), so that
// its ghosts never ride the new course.
// 0, or -1 when the file cannot be created or written, when it may not be
// replaced (it is not a regular file, or it is read-only), when the old
// record file cannot be moved aside, or when `entries` is not a multiple
// of 6 within COURSE_MIN_ENTRIES..COURSE_MAX_ENTRIES (then nothing is
// changed).
[[nodiscard]] int save_course(const char* name, int16_t entries);

// Reads the file named by course_file_name (Shift-JIS, filler spaces and
// case as the selection builds it; see resolve_dos_name) into StartPose
// (pitch and lean 0) and the track arrays. 0, or -1 when the file cannot be opened (it is
// missing, unreadable or not a regular file) or is unfit: shorter or longer
// than its E says, E not a multiple of 6 within
// COURSE_MIN_ENTRIES..COURSE_MAX_ENTRIES, an end mark missing or one inside
// an array, a start heading outside 0..360 (parse_course), or a course that
// the editor could never have made (course_fit). On -1 nothing changes.
[[nodiscard]] int load_course();

// False when the course loaded last came from a file that no longer holds
// the bytes it was loaded from (another game's editor replaced it): a run
// ridden on it must then not be stored beside the new one. True when the
// file is unchanged, and when no course was loaded from a file.
bool loaded_course_unchanged();

// The host name of the file the course in the track arrays was loaded
// from; empty when none was (at start-up, after the editor).
const std::string& loaded_course_host_name();
// The bytes of that file as they were loaded; empty when none was.
const std::string& loaded_course_bytes();

// No course loaded: course_file_name empty, the track arrays empty, no
// file remembered. The editor leaves this way, since it builds its course
// in the same arrays.
void unload_course();

}  // namespace kvr
