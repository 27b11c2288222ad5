/*
 * Saves, checks and loads course files, and remembers the name and bytes of the one loaded. A file
 * holds 16-bit words: heading, start x, y and z, and entry count, then the x, y and z arrays, each
 * closed by END_MARK. Loading runs parse_course for the layout and course_fit for the geometry
 * before install_course touches the track arrays. Saving starts from editor units and converts the
 * arrays to world units on the way.
 */
#include "game/course_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/course_edit.h"
#include "game/record_file.h"
#include "game/track.h"
#include "platform/dos_files.h"
#include "platform/file_name.h"

namespace kvr {

namespace {

constexpr int HEADER_BYTES = 10;
constexpr int MAX_FILE_BYTES = static_cast<int>(COURSE_FILE_MAX_BYTES);
constexpr int MATCH_TOLERANCE = 300;

int16_t scale_to_world(int16_t v) { return wrap16(static_cast<int32_t>(v) * WORLD_SCALE); }

bool entries_fit(int entries) {
    return entries >= COURSE_MIN_ENTRIES && entries <= COURSE_MAX_ENTRIES && entries % EDGES_PER_POINT == 0;
}

// Three two-byte words per entry, plus one entry of end marks: 60 entries make 10 + 6 * 61 = 376
// bytes, with the arrays at 10, 132 and 254.
int file_bytes_for(int entries) { return HEADER_BYTES + 6 * (entries + 1); }

// The file the course in the track arrays was loaded from, and its bytes.
struct LoadedCourse {
    std::string name;
    std::string bytes;
};
LoadedCourse& loaded_course() {
    static LoadedCourse loaded;
    return loaded;
}

// The heading word of the file: clockwise from +z, 1..360.
int16_t start_heading() {
    const int a = direction_to_heading(point_x[0], point_y[0], point_x[1], point_y[1]);
    // Turns an angle counterclockwise from +x into one clockwise from +z: 0 gives 450, which wraps
    // to 90, and 89 gives 361, which wraps to 1. An angle of 90 stays 360, so the result is not 0.
    int heading = 450 - a;
    if (heading < 0) heading += 360;
    if (heading > 360) heading -= 360;
    return static_cast<int16_t>(heading);
}

}  // namespace

int16_t direction_to_heading(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    const int16_t dx = wrap16(static_cast<int32_t>(x1) - x0);
    const int16_t dy = wrap16(static_cast<int32_t>(y1) - y0);
    const int32_t len = int_length(dx, dy);
    if (len == 0) return 360;  // no direction between equal points
    const int16_t c = wrap16(static_cast<int32_t>(dx) * 16384 / len);
    const int16_t s = wrap16(static_cast<int32_t>(dy) * 16384 / len);
    // The first angle within the tolerance wins, not the nearest, so the scan order is part of the
    // result. Straight up, c is 0 and the cosine of 89 degrees is about 286 of 16384, within 300,
    // so 89 is returned.
    for (int a = 0; a < 360; ++a) {
        const int dc = c - SineTable[a + 90];
        const int ds = s - SineTable[a];
        if (dc >= -MATCH_TOLERANCE && dc <= MATCH_TOLERANCE && ds >= -MATCH_TOLERANCE &&
            ds <= MATCH_TOLERANCE) {
            return static_cast<int16_t>(a);
        }
    }
    return 360;
}

int save_course(const char* name, int16_t entries) {
    if (!entries_fit(entries)) return -1;
    // Games saving into this directory take turns.
    SaveTurn turn;
    if (!turn.taken()) return -1;
    ReplacingFile out;
    if (!out.create(name)) return -1;

    // Taken before the scaling, which converts point 0 but not point 1; afterwards the two would
    // be in different units.
    const int16_t heading = start_heading();
    // Converted in place: after this the track arrays hold world units, and edge_y is written as
    // it stands.
    for (int i = 0; i < entries; ++i) {
        edge_x[i] = scale_to_world(edge_x[i]);
        edge_z[i] = scale_to_world(edge_z[i]);
    }
    point_x[0] = scale_to_world(point_x[0]);
    point_y[0] = scale_to_world(point_y[0]);

    std::array<uint8_t, MAX_FILE_BYTES> bytes{};
    put_word(&bytes[0], heading);
    put_word(&bytes[2], point_x[0]);
    put_word(&bytes[4], 0);
    put_word(&bytes[6], point_y[0]);
    put_word(&bytes[8], entries);

    edge_x[entries] = END_MARK;
    edge_y[entries] = END_MARK;
    edge_z[entries] = END_MARK;
    std::size_t at = HEADER_BYTES;
    for (const int16_t* array : {edge_x, edge_y, edge_z}) {
        for (int i = 0; i <= entries; ++i, at += 2) put_word(&bytes[at], array[i]);
    }
    out.write(bytes.data(), at);

    // The old course's ghosts go with it.
    const std::string written(reinterpret_cast<const char*>(bytes.data()), at);
    RetiredRecord retired;
    // Retired before the commit and put back if the commit fails, so a course that was not
    // replaced keeps its records.
    if (!retire_record_file(out.target(), written, retired)) return -1;
    if (out.commit() != 0) {
        restore_record_file(retired);
        return -1;
    }
    return 0;
}

// out is written only after every check has passed, so a refused file leaves it as it was.
bool parse_course(const uint8_t* bytes, std::size_t size, CourseData& out) {
    if (size < HEADER_BYTES) return false;
    const int16_t heading = get_word(&bytes[0]);
    const int16_t entries = get_word(&bytes[8]);
    if (!entries_fit(entries)) return false;
    // The exact size makes the word reads below stay inside bytes; entries must have been checked
    // first.
    if (size != static_cast<std::size_t>(file_bytes_for(entries))) return false;
    if (heading < 0 || heading > 360) return false;

    // Each array: E values that are not the end mark, then the end mark.
    for (int array = 0; array < 3; ++array) {
        const uint8_t* words = &bytes[HEADER_BYTES + 2 * array * (entries + 1)];
        for (int i = 0; i < entries; ++i) {
            if (get_word(&words[2 * i]) == END_MARK) return false;
        }
        if (get_word(&words[2 * entries]) != END_MARK) return false;
    }

    out.start.heading = heading;
    out.start.x = get_word(&bytes[2]);
    out.start.y = get_word(&bytes[4]);
    out.start.z = get_word(&bytes[6]);
    out.start.pitch = 0;
    out.start.lean = 0;
    out.entries = entries;
    int16_t* arrays[3] = {out.x, out.y, out.z};
    for (int array = 0; array < 3; ++array) {
        const uint8_t* words = &bytes[HEADER_BYTES + 2 * array * (entries + 1)];
        for (int i = 0; i <= entries; ++i) arrays[array][i] = get_word(&words[2 * i]);
    }
    return true;
}

// Checks nothing itself: entries must have passed parse_course. The extra word copied is the end
// mark, which cuts off what a longer course left behind it.
void install_course(const CourseData& course) {
    StartPose = course.start;
    const std::size_t words = static_cast<std::size_t>(course.entries) + 1;
    std::memcpy(edge_x, course.x, words * sizeof edge_x[0]);
    std::memcpy(edge_y, course.y, words * sizeof edge_y[0]);
    std::memcpy(edge_z, course.z, words * sizeof edge_z[0]);
}

int load_course() {
    // One zeroed byte longer than the name, so the copy is terminated even when the name fills its
    // array.
    char dos_name[sizeof course_file_name + 1] = {};
    std::memcpy(dos_name, course_file_name, sizeof course_file_name);
    // course_file_name holds the program's Shift-JIS name; files on this host
    // are named in UTF-8.
    const std::string name = resolve_dos_name(host_file_name(dos_name).c_str());
    if (name.empty()) return -1;
    // One byte more than the largest course, to see a file that is too long.
    std::string file;
    if (read_host_file(name, MAX_FILE_BYTES + 1, file) != ReadResult::Ok) return -1;
    static CourseData course;
    if (!parse_course(reinterpret_cast<const uint8_t*>(file.data()), file.size(), course)) return -1;
    if (course_fit(course).fit != CourseFit::Fits) return -1;
    install_course(course);
    // Recorded last, so a failed load leaves the previous course and its record in place.
    loaded_course() = {name, file};
    return 0;
}

const std::string& loaded_course_host_name() { return loaded_course().name; }

const std::string& loaded_course_bytes() { return loaded_course().bytes; }

void unload_course() {
    course_file_name[0] = 0;
    edge_x[0] = END_MARK;
    loaded_course() = {};
}

// With no course loaded there is nothing to compare, and the answer is true. A file that can no
// longer be read counts as changed.
bool loaded_course_unchanged() {
    const LoadedCourse& loaded = loaded_course();
    if (loaded.name.empty()) return true;
    std::string now;
    return read_host_file(loaded.name, MAX_FILE_BYTES + 1, now) == ReadResult::Ok && now == loaded.bytes;
}

}  // namespace kvr
