#include "game/course_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/course_edit.h"
#include "game/edge_geometry.h"
#include "game/record_file.h"
#include "game/track.h"
#include "platform/dos_files.h"
#include "platform/file_name.h"

namespace kvr {

namespace {

constexpr int HEADER_BYTES = 10;
constexpr int MAX_FILE_BYTES = HEADER_BYTES + 6 * (COURSE_MAX_ENTRIES + 1);
constexpr int MATCH_TOLERANCE = 300;

int16_t scale_to_world(int16_t v) { return wrap16(static_cast<int32_t>(v) * WORLD_SCALE); }

bool entries_fit(int entries) {
    return entries >= COURSE_MIN_ENTRIES && entries <= COURSE_MAX_ENTRIES && entries % EDGES_PER_POINT == 0;
}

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

    const int16_t heading = start_heading();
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
    if (!retire_record_file(out.target(), written, retired)) return -1;
    if (out.commit() != 0) {
        restore_record_file(retired);
        return -1;
    }
    return 0;
}

bool course_editor_could_make(const int16_t* xs, const int16_t* ys, const int16_t* zs, int entries,
                              const StartPoseData& start) {
    if (entries < COURSE_MIN_ENTRIES || entries % EDGES_PER_POINT != 0) return false;
    auto editor_unit = [](int16_t world, int16_t& unit) {
        if (world % WORLD_SCALE != 0) return false;
        unit = static_cast<int16_t>(world / WORLD_SCALE);
        return true;
    };
    static constexpr int16_t HEIGHTS[EDGES_PER_POINT] = {0, 0, 0, BARRIER_HEIGHT, 0, BARRIER_HEIGHT};
    // Twice a control point's coordinates, as the sum of its road edges:
    // the mitred edges lie symmetric about it to within the truncation of
    // each coordinate.
    auto in_window = [](int twice_x, int twice_y) {
        return twice_x >= 2 * (POINT_X_MIN - 1) && twice_x <= 2 * (POINT_X_MAX + 1) &&
               twice_y >= 2 * (POINT_Y_MIN - 1) && twice_y <= 2 * (POINT_Y_MAX + 1);
    };
    const int sections = entries / EDGES_PER_POINT;
    std::array<EditorPoint, COURSE_MAX_ENTRIES> units{};
    for (int i = 0; i < entries; ++i) {
        if (ys[i] != HEIGHTS[i % EDGES_PER_POINT]) return false;
        if (!editor_unit(xs[i], units[i].x) || !editor_unit(zs[i], units[i].y)) return false;
    }
    for (int s = 0; s < sections; ++s) {
        const EditorPoint* e = &units[EDGES_PER_POINT * s];
        if (e[EDGE_BARRIER_RIGHT_TOP] != e[EDGE_BARRIER_RIGHT_FOOT]) return false;
        if (e[EDGE_BARRIER_LEFT_TOP] != e[EDGE_BARRIER_LEFT_FOOT]) return false;
        if (!in_window(e[EDGE_ROAD_RIGHT].x + e[EDGE_ROAD_LEFT].x,
                       e[EDGE_ROAD_RIGHT].y + e[EDGE_ROAD_LEFT].y))
            return false;
        const EditorPoint* f = &units[EDGES_PER_POINT * ((s + 1) % sections)];
        if (!barriers_ok(e[EDGE_BARRIER_RIGHT_FOOT], f[EDGE_BARRIER_RIGHT_FOOT], e[EDGE_BARRIER_LEFT_FOOT],
                         f[EDGE_BARRIER_LEFT_FOOT]))
            return false;
    }
    // The start is the first control point, on the ground.
    EditorPoint first{};
    if (start.y != 0 || !editor_unit(start.x, first.x) || !editor_unit(start.z, first.y)) return false;
    if (first.x < POINT_X_MIN || first.x > POINT_X_MAX || first.y < POINT_Y_MIN || first.y > POINT_Y_MAX)
        return false;
    const int dx = units[EDGE_ROAD_RIGHT].x + units[EDGE_ROAD_LEFT].x - 2 * first.x;
    const int dy = units[EDGE_ROAD_RIGHT].y + units[EDGE_ROAD_LEFT].y - 2 * first.y;
    return dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2;
}

int load_course() {
    char dos_name[sizeof course_file_name + 1] = {};
    std::memcpy(dos_name, course_file_name, sizeof course_file_name);
    // course_file_name holds the program's Shift-JIS name; files on this host
    // are named in UTF-8.
    const std::string name = resolve_dos_name(host_file_name(dos_name).c_str());
    if (name.empty()) return -1;
    // One byte more than the largest course, to see a file that is too long.
    std::string file;
    const ReadResult read = read_host_file(name, MAX_FILE_BYTES + 1, file);
    if (read != ReadResult::Ok) return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    const std::size_t size = file.size();

    if (size < HEADER_BYTES) return -1;
    const int16_t heading = get_word(&bytes[0]);
    const int16_t entries = get_word(&bytes[8]);
    if (!entries_fit(entries)) return -1;
    if (size != static_cast<std::size_t>(file_bytes_for(entries))) return -1;
    if (heading < 0 || heading > 360) return -1;

    // Each array: E values that are not the end mark, then the end mark.
    static std::array<int16_t, TRACK_CAPACITY> arrays[3];
    for (int array = 0; array < 3; ++array) {
        const uint8_t* words = &bytes[HEADER_BYTES + 2 * array * (entries + 1)];
        for (int i = 0; i <= entries; ++i) arrays[array][i] = get_word(&words[2 * i]);
        for (int i = 0; i < entries; ++i) {
            if (arrays[array][i] == END_MARK) return -1;
        }
        if (arrays[array][entries] != END_MARK) return -1;
    }
    const StartPoseData start{get_word(&bytes[2]), get_word(&bytes[4]), get_word(&bytes[6]), 0, heading, 0};
    if (!course_editor_could_make(arrays[0].data(), arrays[1].data(), arrays[2].data(), entries, start))
        return -1;

    StartPose = start;
    int16_t* targets[3] = {edge_x, edge_y, edge_z};
    for (int array = 0; array < 3; ++array)
        std::copy(arrays[array].begin(), arrays[array].begin() + entries + 1, targets[array]);
    loaded_course() = {name, file};
    return 0;
}

const std::string& loaded_course_host_name() { return loaded_course().name; }

void unload_course() {
    course_file_name[0] = 0;
    edge_x[0] = END_MARK;
    loaded_course() = {};
}

bool loaded_course_unchanged() {
    const LoadedCourse& loaded = loaded_course();
    if (loaded.name.empty()) return true;
    std::string now;
    return read_host_file(loaded.name, MAX_FILE_BYTES + 1, now) == ReadResult::Ok && now == loaded.bytes;
}

}  // namespace kvr
