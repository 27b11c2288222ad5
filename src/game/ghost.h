// Ghost runs: recording the player's controls and replaying the three
// stored runs through the bike dynamics.
#pragma once

#include <cstdint>

namespace kvr {

// The longest run a race can record: the race ends at 9499 frames, and the
// run's terminator takes the last byte of the buffer.
constexpr int MAX_RUN_FRAMES = 9499;

// Number of frame bytes before the first RUN_END of a run buffer; a buffer
// without one within MAX_RUN_FRAMES bytes counts as MAX_RUN_FRAMES.
int run_frames(const uint8_t* run);

// recording[frame_count] = low byte of control_word; frame_count += 1.
// Nothing is written once the buffer holds MAX_RUN_FRAMES frames.
void record_frame();
// Terminates the recording after its last frame (end of every race).
void end_recording();

// Advances rival slot k (1..3) by one frame from its ghost run,
// ghost_runs[k - 1]; a run that has ended brakes the bike to a stop and
// straightens it up.
void step_ghost(int k);
// The same for any slot (0..3) riding the run buffer `run` (a watch drives
// slot 0 this way).
void step_ghost_run(int slot, const uint8_t* run);

// step_ghost for slots 1, 2, 3 in this order.
void step_rivals();

// Copies the recording, up to and including its terminator, into the ghost
// run of the player's machine (the run of slot model + 1), which from now on
// replays with that machine.
void store_recording();

}  // namespace kvr
