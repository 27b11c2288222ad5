// An autopilot that rides the loaded course (the track arrays and
// StartPose, in world units) through the real bike dynamics, to record the
// ghost runs of the sample courses.
//
// It plans with floating point: a racing line through the road's
// cross-sections and a speed plan from its curvature and the machine's
// turn rate. The ride itself is the game's: every frame it chooses the keys
// a player would hold (lean toward the line, throttle or brake toward the
// planned speed, a gear key pressed and released), passes them through the
// frame loop's filter of the player's controls (the gear-key latch; the
// tool never turns auto-centring on), and moves the bike with update_bike.
// The bytes it records are exactly what a replay through step_rivals feeds
// the same dynamics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvr::autopilot {

// How the autopilot rides.
struct Style {
    double grip = 0.8;     // share of the full-lean turn rate the corner speeds assume
    double line = 0.7;     // share of the road's half-width the racing line may use
    double lookahead = 8;  // frames of travel to the point the rider steers for
};

// One ride of three laps (or less, when it failed).
struct Ride {
    std::vector<uint8_t> bytes;  // one control byte per frame, no terminator
    bool finished = false;       // lap 3 completed on the last frame
    int barrier_hits = 0;
    int offroad_frames = 0;  // frames ended off the road
    int lap_frames[3] = {};  // frames of laps 1, 2 and 3 (lap 1 from the green light)
    int frames() const { return static_cast<int>(bytes.size()); }
};

// Rides the loaded course. The racing lines are laid when a ride first
// needs them, so one Autopilot serves all machines of one course.
class Autopilot {
public:
    Autopilot();
    ~Autopilot();
    Autopilot(const Autopilot&) = delete;
    Autopilot& operator=(const Autopilot&) = delete;

    // Rides three laps with machine `model` (0..2) in BikeSlot `slot`, from
    // the start pose as the race set-up leaves it, stopping at the first
    // barrier hit or after `frame_limit` frames. Changes that slot's
    // BikeState, current_slot, control_word, last_section and race_clock.
    Ride ride(int model, int slot, const Style& style, int frame_limit);

    // The fastest clean ride (three laps, no barrier hit) that a bounded
    // search over riding styles finds, then ridden again with less grip so
    // that it takes about `margin` (a share) longer and a good player can
    // beat it. `report` gets a line about the search. An unfinished ride
    // when nothing was clean.
    Ride best_ride(int model, int slot, double margin, int frame_limit, std::string& report);

private:
    struct Lines;
    std::unique_ptr<Lines> lines_;
};

// What a replay of the three ghost runs through step_rivals shows, from
// the start pose, frame by frame until every run has ended.
struct ReplayCheck {
    int frames[3] = {};         // bytes of each run
    int finish_frame[3] = {};   // frame index on which lap 3 completed, -1 if never
    int lap_after_end[3] = {};  // lap once the run ended
    int barrier_hits[3] = {};
    int first_lap[3] = {};  // lap after the first frame: -1 when the start counts back
};

// Replays ghost_runs[0..2] with the rivals' models as they stand (call
// after load_record_file), the three slots stepped together as the race
// steps them.
ReplayCheck replay_ghosts();

}  // namespace kvr::autopilot
