/*
 * Proves what a recorded run achieves by riding it again on the given course. verify_run checks
 * the course, model and run bytes, then installs the course in the shared race tables and steps
 * one rival slot until it finishes, stands still or reaches the frame cap. The ride goes through
 * the same globals as a race, so SavedRaceTables restores them on return, and no race may be using
 * them meanwhile. The result carries the verdict, lap times and a digest of the bike's motion.
 */
#include "game/run_verifier.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/course_file.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/program_options.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"

namespace kvr {

namespace {

// The rival slot that rides the run, and its ghost-run buffer.
constexpr int RIDER = 1;
// A frame byte with either of the top two bits set is refused. This also catches a RUN_END (0x80)
// inside the run.
constexpr uint8_t UNRECORDED_BITS = 0xC0;

// Everything a ride changes, kept on construction and put back on
// destruction, so that a verification between two races (or in a program
// that never races) leaves no trace.
class SavedRaceTables {
public:
    SavedRaceTables()
        : bike_(bikes[RIDER]),
          slot_(current_slot),
          control_(control_word),
          clock_(race_clock),
          last_section_(last_section),
          start_(StartPose) {
        std::copy(std::begin(edge_x), std::end(edge_x), x_);
        std::copy(std::begin(edge_y), std::end(edge_y), y_);
        std::copy(std::begin(edge_z), std::end(edge_z), z_);
        std::memcpy(run_, ghost_runs[RIDER - 1], sizeof run_);
    }
    ~SavedRaceTables() {
        bikes[RIDER] = bike_;
        current_slot = slot_;
        control_word = control_;
        race_clock = clock_;
        last_section = last_section_;
        StartPose = start_;
        std::copy(std::begin(x_), std::end(x_), edge_x);
        std::copy(std::begin(y_), std::end(y_), edge_y);
        std::copy(std::begin(z_), std::end(z_), edge_z);
        std::memcpy(ghost_runs[RIDER - 1], run_, sizeof run_);
    }
    // A copy would restore the tables a second time, at the end of its own life.
    SavedRaceTables(const SavedRaceTables&) = delete;
    SavedRaceTables& operator=(const SavedRaceTables&) = delete;

private:
    BikeState bike_;
    int slot_;
    uint16_t control_, clock_;
    int16_t last_section_;
    StartPoseData start_;
    int16_t x_[TRACK_CAPACITY], y_[TRACK_CAPACITY], z_[TRACK_CAPACITY];
    uint8_t run_[MAX_RUN_BYTES];
};

// FNV-1a over the 16-bit words of the bike's state.
constexpr uint64_t DIGEST_START = 0xcbf29ce484222325ull;
constexpr uint64_t DIGEST_PRIME = 0x100000001b3ull;

// Mixes the low byte first whatever the host's byte order: -2 is 0xFFFE and goes in as FE, then
// FF.
uint64_t mix(uint64_t h, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    h = (h ^ (u & 0xFF)) * DIGEST_PRIME;
    return (h ^ (u >> 8)) * DIGEST_PRIME;
}

uint64_t mix_state(uint64_t h, const BikeState& b) {
    // The choice and order of these fields define the digest; changing either makes new digests
    // incomparable with old ones.
    for (int16_t v : {b.pos_x, b.pos_z, b.heading_fine, b.lean, b.speed, b.rpm, b.gear, b.section, b.lap})
        h = mix(h, v);
    return h;
}

// The size includes the terminator, so 1 is an empty run and 9500 the longest.
bool is_run(const uint8_t* run, std::size_t size) {
    if (size < 1 || size > MAX_RUN_BYTES || run[size - 1] != RUN_END) return false;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (run[i] & UNRECORDED_BITS) return false;
    }
    return true;
}

}  // namespace

RunProof verify_run(const uint8_t* course_bytes, std::size_t course_size, int model, const uint8_t* run,
                    std::size_t run_size) {
    RunProof proof;
    CourseData course;
    if (!parse_course(course_bytes, course_size, course)) {
        proof.verdict = RunVerdict::UnfitCourse;
        return proof;
    }
    if (!is_model(model)) {
        proof.verdict = RunVerdict::BadModel;
        return proof;
    }
    if (!is_run(run, run_size)) {
        proof.verdict = RunVerdict::BadRun;
        return proof;
    }
    proof.run_frames = static_cast<int>(run_size) - 1;

    // Constructed after the early returns but before the first write to a table, so it keeps the
    // values from before the ride.
    const SavedRaceTables saved;
    install_course(course);
    // Needs the new course's edges, so it comes after install_course; put_on_start likewise needs
    // its StartPose.
    last_section = find_last_section();
    std::memcpy(ghost_runs[RIDER - 1], run, run_size);
    BikeState& bike = bikes[RIDER];
    put_on_start(bike);
    bike.model = static_cast<int16_t>(model);
    // put_on_start does not clear these, and old clocks must not mix with this ride's.
    std::fill(std::begin(bike.lap_clock), std::end(bike.lap_clock), 0);
    race_clock = 0;
    // The frame budget of a race at the default pace on a machine that
    // draws a frame in time.
    const uint16_t budget = ProgramOptionsData{}.pace_ticks;

    uint64_t digest = DIGEST_START;
    int standing = 0;
    // Bounded by the frame cap, not by run_frames: a bike still rolling after its last recorded
    // frame may yet cross the line.
    for (int f = 0; f < MAX_RUN_FRAMES; ++f) {
        // The clock advances before the step, so at 5 ticks a frame the first step sees 5. Even
        // 9499 frames reach only 47495, below the clock limit.
        race_clock = advance_race_clock(race_clock, budget);
        const int16_t lap_before = bike.lap;
        step_ghost(RIDER);
        digest = mix_state(digest, bike);
        proof.frames_ridden = f + 1;
        // Only a rising lap count is noted, with the frame counted from 0. A lap lost by riding
        // back and then regained overwrites the earlier frame. The range test keeps a negative lap
        // out of the index.
        if (bike.lap > lap_before && bike.lap >= 0 && bike.lap <= LAPS_TO_WIN) proof.lap_frame[bike.lap] = f;
        if (bike.lap == LAPS_TO_WIN) {
            proof.verdict = RunVerdict::Finished;
            break;
        }
        // Once the run is over and the bike stands upright, nothing moves
        // it again.
        const bool still = bike.ghost_pos >= proof.run_frames && bike.speed == 0 && bike.rpm == 0 &&
                           (bike.lean == 0 || bike.lean == 360);
        // Two still frames in a row are required; one frame with movement starts the count again.
        standing = still ? standing + 1 : 0;
        if (standing >= 2) break;
    }
    proof.lap = bike.lap;
    proof.ride_digest = digest;
    if (proof.verdict == RunVerdict::Finished) {
        const uint16_t* clock = bike.lap_clock;
        // Lap 1 counts from clock zero, so the three laps add up to the total: clocks 2000, 4100
        // and 6150 give 2000, 2100 and 2050.
        proof.lap_ticks[0] = clock[1];
        proof.lap_ticks[1] = static_cast<uint16_t>(clock[2] - clock[1]);
        proof.lap_ticks[2] = static_cast<uint16_t>(clock[3] - clock[2]);
        proof.total_ticks = clock[3];
    }
    return proof;
}

}  // namespace kvr
