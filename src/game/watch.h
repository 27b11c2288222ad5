// Watching a run: a race in which slot 0 replays a stored run, driven by its
// bytes exactly as a rival is driven. The two other machines' slots ride
// their runs of the record file as in a race; the watched run's own slot
// rides an empty run. Deterministic and without drawing or input, so that
// any frame can be reached again by riding from the start.
//
// The ride lives in the race tables (bikes, ghost_runs, the track arrays),
// as a race does; RaceTablesKeeper puts back what a watch changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "game/record_file.h"

namespace kvr {

struct CourseData;
struct BikeState;

// Race: before slot 0 has completed lap 3; Goal: the run-out after it;
// Over: the race would have ended (a limit reached, or the run-out over).
enum class WatchPhase { Race, Goal, Over };

class WatchRide {
public:
    // `course`: a course file's bytes (a course the game loads);
    // `record`: the record file's blocks; `machine` 0..2: whose block is
    // watched. Fails when the course is unfit or that block holds no run.
    static Result<WatchRide> make(const std::vector<uint8_t>& course, const RecordBlocks& record,
                                  int machine);

    // Puts the course and the runs into the race tables and every bike on
    // the start: frame 0, before the first frame after the green light.
    void restart();
    // The budget every frame adds to the race clock (measured by the
    // countdown); kept for every later restart.
    void set_frame_budget(uint16_t budget);
    uint16_t frame_budget() const { return budget_; }

    // Rides one frame, as the race's frame loop (or its goal run-out)
    // would. Nothing happens once the phase is Over.
    void step();
    // Rides from the start to `frame` (or as far as the ride goes).
    void seek(int frame);

    // Frames ridden since the green light.
    int frame() const { return frame_; }
    // The phase of the next frame; phase_of_last is that of the frame
    // just ridden (what the trace calls it).
    WatchPhase phase() const { return phase_; }
    WatchPhase phase_of_last() const { return last_phase_; }
    // The frame (counted from 1) in which slot 0 completed lap 3; 0 while
    // it has not.
    int finish_frame() const { return finish_frame_; }

    int machine() const { return machine_; }
    // True for the slots whose bikes ride a run (slot 0 always).
    bool rides(int slot) const;

private:
    WatchRide() = default;
    std::shared_ptr<const CourseData> course_;
    std::vector<uint8_t> watched_;    // slot 0's run with its terminator
    std::vector<uint8_t> rivals_[3];  // slots 1..3, each ended by the terminator
    int16_t models_[4] = {};
    int machine_ = 0;
    uint16_t budget_ = 5;
    int frame_ = 0;
    int finish_frame_ = 0;
    WatchPhase phase_ = WatchPhase::Race;
    WatchPhase last_phase_ = WatchPhase::Race;
};

// Keeps the race tables that a watch changes and puts
// them back when it goes: the bikes, the ghost runs, the course, the race
// counters and the lap texts. The recording is never touched.
class RaceTablesKeeper {
public:
    RaceTablesKeeper();
    ~RaceTablesKeeper();
    RaceTablesKeeper(const RaceTablesKeeper&) = delete;
    RaceTablesKeeper& operator=(const RaceTablesKeeper&) = delete;

private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

}  // namespace kvr
