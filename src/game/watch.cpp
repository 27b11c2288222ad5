/*
 * Replays a stored run as a race of four bikes. WatchRide::make checks the course and the record
 * block and copies what the ride needs into the object; restart writes that copy into the global
 * race tables, and step advances them by one frame. Because the tables are shared, a ride needs
 * restart or seek before its first step, and no other race may use them in between.
 * RaceTablesKeeper saves the tables when built and writes them back when destroyed, so it must
 * enclose the whole watch.
 */
#include "game/watch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/course_edit.h"
#include "game/course_file.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/program_options.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"

namespace kvr {

namespace {

const char* const MACHINE_NAMES[3] = {"Model A", "Model B", "Model C"};

// An unsound block gives the terminator alone, so the result is never empty and a size of 1 means
// no frames, which rides() relies on.
std::vector<uint8_t> run_of(const RecordBlock& b) {
    std::vector<uint8_t> run;
    if (b.sound) run = b.frames;
    run.push_back(RUN_END);
    return run;
}

}  // namespace

Result<WatchRide> WatchRide::make(const std::vector<uint8_t>& course_bytes, const RecordBlocks& record,
                                  int machine) {
    // Checked first because the number indexes both the record and MACHINE_NAMES below.
    if (!is_model(machine)) return fail("no such machine");
    auto course = std::make_shared<CourseData>();
    if (!parse_course(course_bytes.data(), course_bytes.size(), *course) ||
        course_fit(*course).fit != CourseFit::Fits)
        return fail("the course does not load");
    const RecordBlock& watched = record[static_cast<std::size_t>(machine)];
    if (!watched.sound || watched.frames.empty())
        return fail(std::string(MACHINE_NAMES[machine]) + " has no stored run on this course");

    WatchRide ride;
    ride.course_ = std::move(course);
    ride.machine_ = machine;
    ride.watched_ = run_of(watched);
    ride.models_[0] = static_cast<int16_t>(watched.model);
    // Slot k + 1 belongs to machine k. When machine 1 is watched, slot 0 gets its run, slot 2 the
    // terminator alone, and slots 1 and 3 the runs of machines 0 and 2.
    for (int k = 0; k < 3; ++k) {
        const RecordBlock& b = record[static_cast<std::size_t>(k)];
        // The watched run's own slot stands; a block that is not a run
        // rides as an empty one, on the slot's own machine.
        ride.rivals_[k] = k == machine ? std::vector<uint8_t>{RUN_END} : run_of(b);
        ride.models_[k + 1] = static_cast<int16_t>(b.sound ? b.model : k);
    }
    ride.budget_ = ProgramOptions.pace_ticks;
    return ride;
}

bool WatchRide::rides(int slot) const {
    if (slot == 0) return true;
    if (slot < 1 || slot > 3) return false;
    return rivals_[slot - 1].size() > 1;
}

void WatchRide::set_frame_budget(uint16_t budget) {
    budget_ = budget;
    // The qualifier picks the global, which the member function frame_budget() would otherwise
    // hide.
    kvr::frame_budget = budget;
}

void WatchRide::restart() {
    install_course(*course_);
    for (int k = 0; k < 3; ++k) {
        // Overwrites only as many bytes as the run has; older bytes may remain behind its
        // terminator.
        std::copy(rivals_[k].begin(), rivals_[k].end(), ghost_runs[k]);
        bikes[k + 1].model = models_[k + 1];
    }
    bikes[0].model = models_[0];
    setup_race();
    // Cleared for all slots, so that lap times of an earlier ride do not carry over.
    for (BikeState& b : bikes) std::fill(std::begin(b.lap_clock), std::end(b.lap_clock), 0);
    kvr::frame_budget = budget_;
    race_clock = 0;
    current_slot = 0;
    control_word = 0;
    frame_ = 0;
    finish_frame_ = 0;
    phase_ = WatchPhase::Race;
    last_phase_ = WatchPhase::Race;
}

void WatchRide::step() {
    if (phase_ == WatchPhase::Over) return;
    race_clock = advance_race_clock(race_clock, budget_);
    step_ghost_run(0, watched_.data());
    // The race counts the frames it records until the finish.
    if (phase_ == WatchPhase::Race && frame_count < MAX_RUN_FRAMES)
        frame_count = static_cast<uint16_t>(frame_count + 1);
    step_rivals();
    ++frame_;
    // Saved before the tests below change phase_. If slot 0 wins in frame 900 with the clock
    // within its limit, last_phase_ stays Race, phase_ becomes Goal and finish_frame_ is 900.
    last_phase_ = phase_;
    if (phase_ == WatchPhase::Race) {
        const RaceEnd end = race_end_test();
        if (end == RaceEnd::Won) {
            finish_frame_ = frame_;
            phase_ = WatchPhase::Goal;
        } else if (end != RaceEnd::None) {
            // Any other end skips the run-out and leaves finish_frame_ at 0.
            phase_ = WatchPhase::Over;
        }
    }
    // The run-out goes on while the clock is within its limit.
    if (phase_ == WatchPhase::Goal && race_clock > RACE_CLOCK_LIMIT) phase_ = WatchPhase::Over;
}

// Going back and going forward both ride from frame 0, so the cost grows with the frame number. A
// target of 0 or less stays at the start.
void WatchRide::seek(int frame) {
    restart();
    while (frame_ < frame && phase_ != WatchPhase::Over) step();
}

// A table added here must also be saved in the constructor and restored in the destructor.
struct RaceTablesKeeper::Kept {
    BikeState bikes[BIKE_SLOTS];
    int slot;
    uint16_t control, clock, budget, frames;
    bool latch;
    int16_t order[BIKE_SLOTS + 1];
    int16_t last_section;
    StartPoseData start;
    int16_t x[TRACK_CAPACITY], y[TRACK_CAPACITY], z[TRACK_CAPACITY];
    uint8_t runs[3][MAX_RUN_BYTES];
    char lap_text[3][LAP_TEXT_BYTES];
};

RaceTablesKeeper::RaceTablesKeeper() : kept_(std::make_unique<Kept>()) {
    Kept& k = *kept_;
    std::copy(std::begin(bikes), std::end(bikes), k.bikes);
    k.slot = current_slot;
    k.control = control_word;
    k.clock = race_clock;
    k.budget = frame_budget;
    k.frames = frame_count;
    k.latch = shift_latch;
    std::copy(std::begin(bike_order), std::end(bike_order), k.order);
    k.last_section = last_section;
    k.start = StartPose;
    std::copy(std::begin(edge_x), std::end(edge_x), k.x);
    std::copy(std::begin(edge_y), std::end(edge_y), k.y);
    std::copy(std::begin(edge_z), std::end(edge_z), k.z);
    std::memcpy(k.runs, ghost_runs, sizeof k.runs);
    std::memcpy(k.lap_text, lap_time_text, sizeof k.lap_text);
}

RaceTablesKeeper::~RaceTablesKeeper() {
    const Kept& k = *kept_;
    std::copy(std::begin(k.bikes), std::end(k.bikes), bikes);
    current_slot = k.slot;
    control_word = k.control;
    race_clock = k.clock;
    frame_budget = k.budget;
    frame_count = k.frames;
    shift_latch = k.latch;
    std::copy(std::begin(k.order), std::end(k.order), bike_order);
    last_section = k.last_section;
    StartPose = k.start;
    std::copy(std::begin(k.x), std::end(k.x), edge_x);
    std::copy(std::begin(k.y), std::end(k.y), edge_y);
    std::copy(std::begin(k.z), std::end(k.z), edge_z);
    std::memcpy(ghost_runs, k.runs, sizeof k.runs);
    std::memcpy(lap_time_text, k.lap_text, sizeof k.lap_text);
}

}  // namespace kvr
