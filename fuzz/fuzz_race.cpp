// Whole races on courses as the editor makes them. The bytes place control
// points around a loop; the editor's own rules take or refuse each point
// and close the loop; the course is saved and loaded back (a course the
// editor made must always load). The sample builder's autopilot rides it
// with each machine in a riding style from the bytes; those rides, with
// bytes of their own mixed in, become the rivals' ghost runs in a record
// file and the player's controls. The race then runs frame by frame as the
// frame loop runs it (controls, dynamics, recording, the rivals, the end
// tests, the goal run-out, the ranking and the save offer), for up to
// several thousand frames, drawn now and then, with every bike kept on the
// course's sections and nothing drawn outside the page.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "game/controls.h"
#include "game/course_edit.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/program_options.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"

namespace {

constexpr int MAX_POINTS = 48;
constexpr int MAX_FRAMES = 4000;
constexpr int GOAL_FRAMES = 400;
constexpr int DRAW_EVERY = 64;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_race: %s\n", what);
        std::abort();
    }
}

// The input, read from the front; past its end it starts again.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return size == 0 ? 0 : data[at++ % size]; }
    uint16_t next16() { return static_cast<uint16_t>(next() | next() << 8); }
};

// Clicks of the editor at the points the bytes give, around a loop; true
// when the loop closed with at least three points.
bool draw_course(Bytes& in) {
    const int wanted = 3 + in.next() % (MAX_POINTS - 2);
    const int radius = 40 + in.next() % 150;
    kvr::point_count = 0;
    kvr::edge_count = 0;
    for (int k = 0; k < wanted; ++k) {
        const double a = 2 * 3.14159265358979 * k / wanted + (in.next() % 64 - 32) / 200.0;
        const int r = std::clamp(radius + (in.next() % 80 - 40), 5, 280);
        const int x = std::clamp(static_cast<int>(std::lround(r * std::cos(a))) + in.next() % 9 - 4,
                                 static_cast<int>(kvr::POINT_X_MIN), static_cast<int>(kvr::POINT_X_MAX));
        const int y = std::clamp(static_cast<int>(std::lround(r * std::sin(a))) + in.next() % 9 - 4,
                                 static_cast<int>(kvr::POINT_Y_MIN), static_cast<int>(kvr::POINT_Y_MAX));
        // The frame that shows the rubber band there, then the click on it.
        kvr::place_rubber_band_point(static_cast<int16_t>(x), static_cast<int16_t>(y));
        (void)kvr::add_point(kvr::tested_segment_fails(false));
    }
    // Right clicks: a loop that cannot close loses its last point, as a
    // player would take it back, until it closes or is too short.
    while (kvr::point_count > 2) {
        kvr::place_rubber_band_point(kvr::point_x[kvr::point_count - 1], kvr::point_y[kvr::point_count - 1]);
        kvr::close_course_loop();
        if (!kvr::tested_segment_fails(true)) return true;
        kvr::reopen_course_loop();
        kvr::point_count = static_cast<int16_t>(kvr::point_count - 1);
        kvr::edge_count = static_cast<int16_t>(kvr::edge_count - kvr::EDGES_PER_POINT);
    }
    return false;
}

// The autopilot's ride with `model`, in a style from the bytes, with some
// of its frames replaced by controls from the bytes (a player's slips).
std::vector<uint8_t> ride(kvr::autopilot::Autopilot& pilot, int model, Bytes& in) {
    kvr::autopilot::Style style;
    style.grip = 0.5 + in.next() % 45 / 100.0;
    style.line = 0.3 + in.next() % 50 / 100.0;
    style.lookahead = 4 + in.next() % 9;
    kvr::setup_race();
    std::vector<uint8_t> bytes = pilot.ride(model, 0, style, MAX_FRAMES).bytes;
    const int slips = in.next() % 16;  // in 256ths of the frames
    for (uint8_t& b : bytes) {
        if (in.next() < slips) b = static_cast<uint8_t>(in.next() & 0x3F);
    }
    return bytes;
}

// A record file of three blocks: the ghosts' runs for machines from the
// bytes, a run cut short now and then.
void write_record_file(kvr::autopilot::Autopilot& pilot, Bytes& in) {
    std::string file;
    for (int k = 0; k < 3; ++k) {
        const int model = in.next() % 3;
        std::vector<uint8_t> run = ride(pilot, model, in);
        if (in.next() < 32) run.resize(run.size() * in.next() / 256);
        const auto n = static_cast<int>(std::min<size_t>(run.size(), kvr::MAX_RUN_FRAMES));
        file += static_cast<char>(model);
        file += '\0';
        file += static_cast<char>(n & 0xFF);
        file += static_cast<char>(n >> 8);
        file.append(run.begin(), run.begin() + n);
        file += static_cast<char>(kvr::RUN_END);
    }
    std::FILE* f = std::fopen("RACE.rec", "wb");
    check(f != nullptr, "cannot write the record file");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

void check_bikes() {
    for (const kvr::BikeState& b : kvr::bikes) {
        check(b.section >= 0 && b.section <= kvr::last_section && b.section % kvr::EDGES_PER_POINT == 0,
              "a bike's section left the course");
        check(b.lap >= -3 && b.lap <= 6, "a lap count out of reach");
        check(b.ghost_pos >= 0 && b.ghost_pos <= kvr::MAX_RUN_FRAMES, "a ghost read beyond its run");
        check(b.heading >= 0 && b.heading <= 360, "a heading outside 0..360");
    }
}

void draw_frame() {
    kvr::set_draw_page(0);
    kvr::set_clip_window(0, 0, 639, 199);
    kvr::apply_colour_code(0);
    kvr::draw_race_frame();
    kvr::set_clip_window(0, 0, 639, 399);
}

// The race as the frame loop and the goal run-out run it, without the
// waits for the timer; the player holds `controls` frame by frame, then
// whatever the bytes give.
void run_race(const std::vector<uint8_t>& controls, Bytes& in) {
    kvr::setup_race();
    kvr::build_course_map(kvr::RACE_MAP_SCALE_X, kvr::RACE_MAP_SCALE_Z);
    kvr::frame_budget = static_cast<uint16_t>(kvr::ProgramOptions.pace_ticks + 1);
    kvr::race_clock = 0;
    const int frames = 60 + in.next16() % (MAX_FRAMES - 60);
    kvr::RaceEnd end = kvr::RaceEnd::None;
    for (int frame = 0; frame < frames && end == kvr::RaceEnd::None; ++frame) {
        if (frame % DRAW_EVERY == 0) draw_frame();
        kvr::race_clock = kvr::advance_race_clock(kvr::race_clock, kvr::frame_budget);
        kvr::current_slot = 0;
        const uint8_t held = static_cast<size_t>(frame) < controls.size()
                                 ? controls[static_cast<size_t>(frame)]
                                 : static_cast<uint8_t>(in.next() & 0x3F);
        kvr::control_word = kvr::filter_player_controls(held);
        kvr::update_bike();
        kvr::record_frame();
        kvr::step_rivals();
        check_bikes();
        end = kvr::race_end_test();
    }
    if (end == kvr::RaceEnd::Won) {
        for (int frame = 0; frame < GOAL_FRAMES && kvr::race_clock <= kvr::RACE_CLOCK_LIMIT; ++frame) {
            if (frame % DRAW_EVERY == 0) draw_frame();
            kvr::race_clock = kvr::advance_race_clock(kvr::race_clock, kvr::frame_budget);
            kvr::current_slot = 0;
            kvr::control_word =
                static_cast<uint16_t>(kvr::CTL_BRAKE | kvr::straighten_up(kvr::bikes[0].lean));
            kvr::update_bike();
            kvr::step_rivals();
            check_bikes();
        }
    }
    kvr::end_recording();
    check(kvr::run_frames(kvr::recording) <= kvr::MAX_RUN_FRAMES, "the recording ran past its buffer");
    check(end != kvr::RaceEnd::Won || kvr::results_due(), "a won race ends without its results");
    if (kvr::results_due()) {
        kvr::rank_bikes();
        if (kvr::save_offer_due()) kvr::store_recording();
    }
}

// The fuzzer's directory, emptied before each race (every course saved
// over another one keeps that one's record file as a backup) and removed
// at the end.
std::string& fuzz_dir() {
    static std::string dir;
    return dir;
}

void empty_fuzz_dir() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fuzz_dir(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Files live in the current directory: give the fuzzer one of its own,
    // in memory where there is room, since every save waits for its disk.
    char shm[] = "/dev/shm/kvr-fuzz-race-XXXXXX";
    char tmp[] = "/tmp/kvr-fuzz-race-XXXXXX";
    const char* dir = mkdtemp(shm);
    if (dir == nullptr) dir = mkdtemp(tmp);
    if (dir == nullptr || chdir(dir) != 0) std::abort();
    fuzz_dir() = dir;
    std::atexit([] {
        empty_fuzz_dir();
        std::error_code ec;
        std::filesystem::remove(fuzz_dir(), ec);
    });
    kvr::host::reset_page_guards();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    empty_fuzz_dir();
    kvr::reset_race_state();
    kvr::unload_course();
    if (!draw_course(in)) return 0;
    check(kvr::save_course("RACE.kvr", kvr::edge_count) == 0, "the editor's course could not be saved");
    std::strcpy(kvr::course_file_name, "RACE    .KVR");
    std::strcpy(kvr::record_file_name, "RACE    .rec");
    check(kvr::load_course() == 0, "a course the editor made was refused");
    kvr::ProgramOptions.rivals_shown = in.next() % 4;
    kvr::ProgramOptions.auto_centre = (in.next() & 1) != 0;
    const int model = in.next() % 3;
    kvr::autopilot::Autopilot pilot;
    write_record_file(pilot, in);
    const std::vector<uint8_t> controls = ride(pilot, model, in);
    kvr::reset_race_state();
    kvr::bikes[0].model = static_cast<int16_t>(model);
    check(kvr::load_record_file() == kvr::RECORD_FILE_OK, "a sound record file was refused");
    run_race(controls, in);
    check(kvr::host::page_guards_intact(), "a race frame wrote outside the page");
    return 0;
}
