// Ghost runs: recording the player's controls, replaying the three stored
// runs through the bike dynamics, the course's record file and the save
// prompt after a won race.
#pragma once

#include <cstdint>

namespace kvr {

// The longest run a race can record: the race ends at 9499 frames, and the
// run's terminator takes the last byte of the buffer.
constexpr int MAX_RUN_FRAMES = 9499;

// load_record_file results.
constexpr int RECORD_FILE_OK = 0;
constexpr int RECORD_FILE_MISSING = -1;  // cannot be opened: three empty runs
constexpr int RECORD_FILE_DAMAGED = -2;  // one or more blocks refused as empty

// Number of frame bytes before the first RUN_END of a run buffer; a buffer
// without one within MAX_RUN_FRAMES bytes counts as MAX_RUN_FRAMES.
int run_frames(const uint8_t* run);

// recording[frame_count] = low byte of control_word; frame_count += 1.
// Nothing is written once the buffer holds MAX_RUN_FRAMES frames.
void record_frame();
// Terminates the recording after its last frame (end of every race).
void end_recording();

// Advances slots 1, 2, 3 by one frame each from their ghost runs; a run that
// has ended brakes the bike to a stop and straightens it up.
void step_rivals();

// Reads the file named by record_file_name into the three ghost runs and
// the rivals' models. A block that is not a sound run (length above 9499,
// no terminator at its end, a terminator inside it, a model outside 0..2,
// cut short by the end of the file) is replaced by an empty run and leaves
// its slot's model as it was; the other blocks are kept.
int load_record_file();
// Writes the three runs to the record file, replacing it only once the new
// file is complete. 0, or -1 when it cannot be written (the old file stays).
int save_record_file();

// Copies the recording, up to and including its terminator, into the ghost
// run of the player's machine (the run of slot model + 1), which from now on
// replays with that machine.
void store_recording();

// "Record this run?" after the results; yes stores the recording as the
// ghost run of the player's machine and rewrites the record file.
void save_prompt();

}  // namespace kvr
