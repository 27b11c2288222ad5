// The proof of a run: rides a ghost run on a course exactly as a rival
// rides it in a race (one bike, its ghost run, the race clock advancing by
// the default frame budget each frame) and reports whether it completes
// three laps, in which frames, and the times the race shows for them. No
// drawing and no host; the race tables it uses are put back as they were.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvr {

enum class RunVerdict {
    Finished,     // three laps completed within the frame limit
    UnfitCourse,  // the course bytes are not a course the game loads
    BadModel,     // the model is not 0, 1 or 2
    BadRun,       // not a run: no terminator, one too many bytes, or
                  // control bits that the game never records (0x40, 0x80)
    NotFinished,  // the run (then braking to a stop) does not complete lap 3
};

struct RunProof {
    RunVerdict verdict = RunVerdict::NotFinished;
    int run_frames = 0;     // frame bytes of the run
    int frames_ridden = 0;  // frames stepped, up to and including the finish
    int16_t lap = 0;        // the bike's lap count at the end of the ride
    // The frame (from 0) in which the bike last reached lap 0, 1, 2, 3 by
    // crossing the start line forwards; -1 when it did not. Frame 3 is the
    // finish.
    int lap_frame[4] = {-1, -1, -1, -1};
    uint16_t lap_ticks[3] = {};  // each lap's time as the race shows it
    uint16_t total_ticks = 0;    // the race clock at the finish
    // A digest of the bike's state after every frame up to the finish: two
    // runs with the same digest ride the same path, frame for frame.
    uint64_t ride_digest = 0;
};

// `course`: the bytes of a course file; `run`: a ghost run's bytes, its
// frame bytes and the terminator 0x80 (at most 9500 bytes).
RunProof verify_run(const uint8_t* course, std::size_t course_size, int model, const uint8_t* run,
                    std::size_t run_size);

}  // namespace kvr
