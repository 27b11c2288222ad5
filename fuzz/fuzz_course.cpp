// Course files from arbitrary bytes: load_course either takes a file whole
// (start pose, three arrays ended by their end marks) or refuses it and
// leaves everything as it was. A course it takes is then raced for a few
// frames, drawn and moved, since a loaded file is all a race trusts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/controls.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"

namespace {

constexpr char FILE_NAME[] = "FUZZ.KVR";
constexpr char DOS_NAME[] = "FUZZ    .KVR";

struct CourseState {
    int16_t x[kvr::TRACK_CAPACITY], y[kvr::TRACK_CAPACITY], z[kvr::TRACK_CAPACITY];
    kvr::StartPoseData pose;
};

CourseState snapshot() {
    CourseState s;
    std::memcpy(s.x, kvr::edge_x, sizeof s.x);
    std::memcpy(s.y, kvr::edge_y, sizeof s.y);
    std::memcpy(s.z, kvr::edge_z, sizeof s.z);
    s.pose = kvr::StartPose;
    return s;
}

bool same(const CourseState& a, const CourseState& b) {
    return std::memcmp(a.x, b.x, sizeof a.x) == 0 && std::memcmp(a.y, b.y, sizeof a.y) == 0 &&
           std::memcmp(a.z, b.z, sizeof a.z) == 0 && std::memcmp(&a.pose, &b.pose, sizeof a.pose) == 0;
}

// What the arrays hold before each load: a small earlier course, so that a
// refused file must leave something recognisable.
void put_previous_course() {
    for (int i = 0; i < kvr::TRACK_CAPACITY; ++i) {
        kvr::edge_x[i] = static_cast<int16_t>(i * 7);
        kvr::edge_y[i] = static_cast<int16_t>(i % 6 == 3 || i % 6 == 5 ? kvr::BARRIER_HEIGHT : 0);
        kvr::edge_z[i] = static_cast<int16_t>(-i * 5);
    }
    kvr::edge_x[18] = kvr::edge_y[18] = kvr::edge_z[18] = kvr::END_MARK;
    kvr::StartPose = {11, 0, 22, 3, 45, 4};
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_course: %s\n", what);
        std::abort();
    }
}

// A few frames of a race on the loaded course. The bikes stand wherever a
// race could have brought them: on the road of a cross-section chosen by
// the file's own bytes, heading anywhere, leaning within the lean range,
// at some speed in some gear; then they ride with controls from the same
// bytes.
void race_frames(const uint8_t* data, size_t size) {
    int s = 0;
    while (s + 2 * kvr::EDGES_PER_POINT < kvr::TRACK_CAPACITY &&
           kvr::edge_x[s + kvr::EDGES_PER_POINT] != kvr::END_MARK)
        s += kvr::EDGES_PER_POINT;
    kvr::last_section = static_cast<int16_t>(s);
    const int sections = s / kvr::EDGES_PER_POINT + 1;
    auto byte = [&](size_t i) { return data[i % size]; };
    for (int k = 0; k < kvr::BIKE_SLOTS; ++k) {
        kvr::BikeState& b = kvr::bikes[k];
        const int section = kvr::EDGES_PER_POINT * ((byte(3 * k) | byte(3 * k + 1) << 8) % sections);
        b.pos_x = static_cast<int16_t>((kvr::edge_x[section] + kvr::edge_x[section + 1]) / 2);
        b.pos_y = 0;
        b.pos_z = static_cast<int16_t>((kvr::edge_z[section] + kvr::edge_z[section + 1]) / 2);
        b.pitch = 0;
        b.heading = static_cast<int16_t>((byte(3 * k + 2) * 7 + k) % 360);
        b.heading_fine = static_cast<int16_t>(b.heading * 64);
        const int lean = byte(5 * k + 7) % 65;
        b.lean = static_cast<int16_t>(lean <= 32 ? lean : 360 - (lean - 32));
        b.section = static_cast<int16_t>(section);
        b.lap = 0;
        b.gear = static_cast<int16_t>(byte(5 * k + 8) % 6);
        b.speed = static_cast<int16_t>(byte(5 * k + 9) * 2);
        b.rpm = 0;
        b.hidden = 0;
    }
    kvr::build_course_map(kvr::RACE_MAP_SCALE_X, kvr::RACE_MAP_SCALE_Z);
    kvr::set_draw_page(0);
    kvr::set_clip_window(0, 0, 639, 199);
    kvr::apply_colour_code(0);
    for (int frame = 0; frame < 60; ++frame) {
        if (frame % 6 == 0) kvr::draw_race_frame();
        for (int k = 0; k < kvr::BIKE_SLOTS; ++k) {
            const uint8_t b = byte(static_cast<size_t>(frame * 4 + k) * 13 + 10);
            kvr::current_slot = k;
            kvr::control_word = static_cast<uint16_t>(b & 0x3F);
            kvr::update_bike();
        }
        kvr::race_clock = static_cast<uint16_t>(kvr::race_clock + 6);
    }
    kvr::set_clip_window(0, 0, 639, 399);
    check(kvr::host::page_guards_intact(), "a race frame wrote outside the page");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Files live in the current directory: give the fuzzer one of its own.
    char dir[] = "/tmp/kvr-fuzz-course-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    kvr::host::reset_page_guards();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(FILE_NAME, "wb");
    if (!f) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    kvr::reset_race_state();
    put_previous_course();
    std::memcpy(kvr::course_file_name, DOS_NAME, sizeof DOS_NAME);
    const CourseState before = snapshot();
    const int result = kvr::load_course();
    if (result != 0) {
        check(result == -1, "load_course gave neither 0 nor -1");
        check(same(before, snapshot()), "a refused file changed the course");
        return 0;
    }

    // Taken whole: the entry count and the end marks come from the file.
    const int entries = static_cast<int16_t>(data[8] | (data[9] << 8));
    check(entries >= kvr::COURSE_MIN_ENTRIES && entries <= kvr::COURSE_MAX_ENTRIES &&
              entries % kvr::EDGES_PER_POINT == 0,
          "an entry count outside the arrays was taken");
    check(size == static_cast<size_t>(10 + 6 * (entries + 1)), "a file of the wrong length was taken");
    for (int i = 0; i < entries; ++i) check(kvr::edge_x[i] != kvr::END_MARK, "an end mark inside edge_x");
    check(kvr::edge_x[entries] == kvr::END_MARK && kvr::edge_y[entries] == kvr::END_MARK &&
              kvr::edge_z[entries] == kvr::END_MARK,
          "an array lost its end mark");
    check(kvr::StartPose.heading >= 0 && kvr::StartPose.heading <= 360, "a start heading outside 0..360");
    check(kvr::StartPose.pitch == 0 && kvr::StartPose.lean == 0, "pitch or lean not reset");
    race_frames(data, size);
    return 0;
}
