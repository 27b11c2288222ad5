// The league's watch in the browser: the game's own layers compiled to
// WebAssembly behind a few C functions that the watch page calls. The
// page fetches the course and record files and hands over their bytes;
// they are outside input and pass the same checks as the game's loaders
// before anything uses them.
//
// The watch is the game's own: the set-up of the native watch (race mode,
// the course map, the timer, the countdown that measures the frame
// budget), then the ride stepped or reached again by riding from the
// start, and each frame's picture drawn by draw_watch_frame. The game's
// waits run on the browser backend's virtual clock, so nothing blocks:
// the page paces the frames by its animation frames.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "game/course_edit.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"
#include "game/watch.h"
#include "host/compose.h"
#include "host/machine.h"
#include "host/web/web_backend.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "screens/curtain.h"
#include "screens/race_run.h"
#include "screens/watch_screen.h"

namespace {

std::optional<kvr::WatchRide> ride;
int view = 0;

// The screen as RGBA, the canvas's ImageData.
std::vector<uint8_t> picture(static_cast<size_t>(kvr::host::SCREEN_WIDTH) * kvr::host::SCREEN_HEIGHT * 4);

}  // namespace

extern "C" {

// What kvr_web_load answers.
enum LoadResult {
    LOAD_OK = 0,
    LOAD_UNFIT_COURSE = 1,   // not a course file the game loads
    LOAD_UNMADE_COURSE = 2,  // one the editor could not have made
    LOAD_NO_RUN = 3,         // the record file has no sound run for the machine
    LOAD_BAD_MACHINE = 4,
};

EMSCRIPTEN_KEEPALIVE void* kvr_web_alloc(int size) {
    return size > 0 && size <= (1 << 20) ? std::malloc(size) : nullptr;
}
EMSCRIPTEN_KEEPALIVE void kvr_web_free(void* p) { std::free(p); }

// The machine as the program starts it, before any screen.
EMSCRIPTEN_KEEPALIVE int kvr_web_start() {
    kvr::host::install_backend(kvr::host::make_web_backend());
    kvr::graphics_start();
    kvr::hide_text_cursor();
    kvr::set_bios_flag();
    kvr::clear_text_screen();
    kvr::cover_screen();
    for (auto& run : kvr::ghost_runs) run[0] = kvr::RUN_END;
    kvr::edge_x[0] = kvr::END_MARK;
    return 0;
}

// The course file's and the record file's bytes, and the machine whose
// run is watched.
EMSCRIPTEN_KEEPALIVE int kvr_web_load(const uint8_t* course, int course_size, const uint8_t* record,
                                      int record_size, int machine) {
    if (machine < 0 || machine > 2) return LOAD_BAD_MACHINE;
    if (!course || course_size < 0 || !record || record_size < 0) return LOAD_UNFIT_COURSE;
    auto data = std::make_unique<kvr::CourseData>();
    if (!kvr::parse_course(course, static_cast<size_t>(course_size), *data)) return LOAD_UNFIT_COURSE;
    if (kvr::course_fit(*data).fit != kvr::CourseFit::Fits) return LOAD_UNMADE_COURSE;
    const kvr::RecordBlocks blocks = kvr::decode_record(record, static_cast<size_t>(record_size));
    const kvr::RecordBlock& watched = blocks[static_cast<size_t>(machine)];
    if (!watched.sound || watched.frames.empty()) return LOAD_NO_RUN;
    auto made = kvr::WatchRide::make(std::vector<uint8_t>(course, course + course_size), blocks, machine);
    if (!made) return LOAD_NO_RUN;
    ride.emplace(std::move(*made));
    view = 0;
    // The native watch's set-up, up to its first frame.
    kvr::enter_race_mode();
    ride->restart();
    kvr::build_course_map(kvr::RACE_MAP_SCALE_X, kvr::RACE_MAP_SCALE_Z);
    kvr::install_timer();
    kvr::countdown();
    ride->set_frame_budget(kvr::frame_budget);
    kvr::draw_watch_frame(*ride, view);
    return LOAD_OK;
}

// The frame reached (0: the first after the green light), and whether the
// ride goes on.
EMSCRIPTEN_KEEPALIVE int kvr_web_frame() { return ride ? ride->frame() : 0; }
EMSCRIPTEN_KEEPALIVE int kvr_web_over() { return !ride || ride->phase() == kvr::WatchPhase::Over; }
// Ticks a frame lasts: the frame budget and the Tick of reading controls.
EMSCRIPTEN_KEEPALIVE int kvr_web_frame_ticks() { return ride ? ride->frame_budget() + 1 : 6; }

// One frame on, drawn. 0 once the ride is over.
EMSCRIPTEN_KEEPALIVE int kvr_web_step() {
    if (!ride || ride->phase() == kvr::WatchPhase::Over) return 0;
    ride->step();
    kvr::draw_watch_frame(*ride, view);
    return ride->phase() != kvr::WatchPhase::Over;
}

// The ride at `frame`, reached by riding from the start, drawn.
EMSCRIPTEN_KEEPALIVE void kvr_web_seek(int frame) {
    if (!ride) return;
    ride->seek(frame < 0 ? 0 : frame);
    kvr::draw_watch_frame(*ride, view);
}

// Whose cockpit is shown: slot 0 (the run) or a rival that rides.
EMSCRIPTEN_KEEPALIVE int kvr_web_cockpit(int slot) {
    if (!ride || slot < 0 || slot > 3 || !ride->rides(slot)) return view;
    view = slot;
    kvr::draw_watch_frame(*ride, view);
    return view;
}
EMSCRIPTEN_KEEPALIVE int kvr_web_rides(int slot) {
    return ride && slot >= 0 && slot <= 3 && ride->rides(slot);
}

// The beeper's divisor for the engine note of the bike in view, as the
// native watch loads it after each frame (clock family 2.4576 MHz).
EMSCRIPTEN_KEEPALIVE int kvr_web_tone_divisor() {
    return ride ? kvr::engine_tone_divisor(kvr::bikes[view].rpm) : 0;
}

// The watched run's laps completed (0..3) and each one's time in Ticks as
// the game writes a player's lap times: the first from the start of the
// race, the others from the lap before.
EMSCRIPTEN_KEEPALIVE int kvr_web_laps_done() {
    if (!ride) return 0;
    const int lap = kvr::bikes[0].lap;
    return lap < 0 ? 0 : (lap > 3 ? 3 : lap);
}
EMSCRIPTEN_KEEPALIVE int kvr_web_lap_ticks(int lap) {
    if (lap < 0 || lap > 2 || kvr_web_laps_done() <= lap) return 0;
    const uint16_t* clock = kvr::bikes[0].lap_clock;
    return lap == 0 ? clock[1] : static_cast<uint16_t>(clock[lap + 1] - clock[lap]);
}

// The screen as the display shows it now, 640 x 400 RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t* kvr_web_picture() {
    kvr::host::compose_rgba(picture.data());
    return picture.data();
}

}  // extern "C"
