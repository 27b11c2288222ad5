// The course the race benchmarks ride: a sample course with its record
// file when the build has generated them (KVR_SAMPLES_DIR), else a rounded
// rectangle built in-process with three ghost runs ridden by the test
// rider. Also places the four bikes at a chosen point of the course.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/race_course.h"
#include "game/course_file.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"
#include "screens/race_run.h"

namespace kvr::bench {

// The sample the benchmarks prefer, then any other.
constexpr const char* PREFERRED_SAMPLE = "BAYSIDE";

// The directory and base name of the sample course to use, or false when
// the build has none.
inline bool find_sample(std::string& dir, std::string& name) {
#ifdef KVR_SAMPLES_DIR
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR, ec)) {
        const fs::path p = e.path();
        if (p.extension() == ".kvr" && fs::exists(fs::path(p).replace_extension(".rec")))
            names.push_back(p.stem().string());
    }
    if (names.empty()) return false;
    std::sort(names.begin(), names.end());
    dir = KVR_SAMPLES_DIR;
    name = names[0];
    for (const std::string& n : names)
        if (n == PREFERRED_SAMPLE) name = n;
    return name.size() <= 8;
#else
    (void)dir;
    (void)name;
    return false;
#endif
}

// Three laps of the test rider with machine `model` from the start pose;
// the control bytes of every frame.
inline std::vector<uint8_t> ride_three_laps(int model, bool wander) {
    setup_race();
    bikes[0].model = static_cast<int16_t>(model);
    test::Rider rider(wander);
    std::vector<uint8_t> bytes;
    while (static_cast<int>(bytes.size()) < MAX_RUN_FRAMES && bikes[0].lap < 3) {
        current_slot = 0;
        control_word = filter_player_controls(rider.controls(0));
        bytes.push_back(static_cast<uint8_t>(control_word));
        update_bike();
    }
    return bytes;
}

// The player's three laps with machine `model` on the loaded course: the
// ghost run of that machine when the course came with one (a sample's
// ghosts ride three clean laps), else the test rider's ride. The bytes are
// the controls as the frame loop applies them.
inline std::vector<uint8_t> player_plan(int model) {
    for (int k = 0; k < 3; ++k) {
        const int n = run_frames(ghost_runs[k]);
        if (bikes[k + 1].model == model && n > 0)
            return std::vector<uint8_t>(ghost_runs[k], ghost_runs[k] + n);
    }
    return ride_three_laps(model, false);
}

// Loads the benchmark course into the track arrays and its three ghost
// runs; returns a description for the benchmark's label.
inline std::string load_bench_course() {
    reset_race_state();
    std::string dir, name;
    if (find_sample(dir, name)) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) && chdir(dir.c_str()) == 0) {
            std::string padded = name + std::string(8 - std::min<size_t>(name.size(), 8), ' ');
            std::snprintf(course_file_name, sizeof course_file_name, "%.8s.KVR", padded.c_str());
            std::snprintf(record_file_name, sizeof record_file_name, "%.8s.rec", padded.c_str());
            const bool ok = load_course() == 0 && load_record_file() == RECORD_FILE_OK;
            if (chdir(cwd) != 0) return "cannot return to the working directory";
            if (ok) return "sample " + name;
        }
    }
    test::build_loop_course(test::rounded_rectangle(6000, 12000, 3000, 1500, 6), 0);
    for (int k = 0; k < 3; ++k) {
        const std::vector<uint8_t> run = ride_three_laps(k, k == 2);
        std::memcpy(ghost_runs[k], run.data(), run.size());
        ghost_runs[k][run.size()] = RUN_END;
        bikes[k + 1].model = static_cast<int16_t>(k);
    }
    return "in-process rounded rectangle";
}

// Number of cross-sections of the loaded course.
inline int course_sections() {
    int n = 0;
    while (n < TRACK_CAPACITY / EDGES_PER_POINT && edge_x[EDGES_PER_POINT * n] != END_MARK) ++n;
    return n;
}

// Puts bike `slot` on the road of cross-section `s`, `side` of the way from
// the centre to the right edge, heading along the road.
inline void place_on_course(int slot, int s, double side, int16_t lean) {
    const int n = course_sections();
    const int a = EDGES_PER_POINT * (s % n), b = EDGES_PER_POINT * ((s + 1) % n);
    const test::WorldPoint c0 = test::section_centre(a), c1 = test::section_centre(b);
    const double rx = edge_x[a + EDGE_ROAD_RIGHT] - c0.x, rz = edge_z[a + EDGE_ROAD_RIGHT] - c0.z;
    BikeState& bike = bikes[slot];
    bike.pos_x = static_cast<int16_t>(std::lround(c0.x + side * rx));
    bike.pos_z = static_cast<int16_t>(std::lround(c0.z + side * rz));
    int heading = static_cast<int>(std::lround(std::atan2(c1.x - c0.x, c1.z - c0.z) * 180.0 / M_PI));
    heading = (heading + 360) % 360;
    bike.heading = static_cast<int16_t>(heading);
    bike.heading_fine = static_cast<int16_t>(heading * 64);
    bike.lean = lean;
    bike.section = static_cast<int16_t>(a);
    bike.hidden = 0;
}

// The race view of the frame benchmarks: the benchmark course loaded, the
// player with some lean at place 0..COURSE_PLACES - 1, a quarter of the
// course apart, and the three rivals a few sections ahead on both sides of
// the road; the race map built and the race clip window set. Returns a
// label naming the course and the section.
constexpr int COURSE_PLACES = 4;
std::string set_up_course_view(int place);
// Draws `frames` race frames at each place, clearing the page after each:
// what an instruction count of the frame runs (kvr_bench --draw_race_frames=N).
void draw_course_frames(int frames);

}  // namespace kvr::bench
