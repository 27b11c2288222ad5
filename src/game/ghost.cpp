#include "game/ghost.h"

#include <algorithm>
#include <cstring>

#include "game/controls.h"
#include "game/dynamics.h"
#include "game/machines.h"
#include "game/race_rules.h"
#include "game/race_state.h"

namespace kvr {

int run_frames(const uint8_t* run) {
    const void* end = std::memchr(run, RUN_END, MAX_RUN_FRAMES);
    return end ? static_cast<int>(static_cast<const uint8_t*>(end) - run) : MAX_RUN_FRAMES;
}

void record_frame() {
    if (frame_count >= MAX_RUN_FRAMES) return;  // the race ends at this count
    recording[frame_count] = static_cast<uint8_t>(control_word & 0xFF);
    frame_count = static_cast<uint16_t>(frame_count + 1);
}

void end_recording() { recording[std::min<int>(frame_count, MAX_RUN_FRAMES)] = RUN_END; }

void step_ghost(int k) { step_ghost_run(k, ghost_runs[k - 1]); }

void step_ghost_run(int slot, const uint8_t* run) {
    current_slot = slot;
    BikeState& bike = bikes[slot];
    // Index MAX_RUN_FRAMES can only hold the terminator; a run without one
    // ends there, so ghost_pos never leaves the buffer.
    const uint8_t b = bike.ghost_pos < MAX_RUN_FRAMES ? run[bike.ghost_pos] : RUN_END;
    if (b == RUN_END) {
        control_word = CTL_BRAKE | straighten_up(bike.lean);
    } else {
        control_word = b;
        bike.ghost_pos = static_cast<uint16_t>(bike.ghost_pos + 1);
    }
    update_bike();
}

void step_rivals() {
    for (int k = 1; k < BIKE_SLOTS; ++k) step_ghost(k);
}

void store_recording() {
    const int m = bikes[0].model;
    if (!is_model(m)) return;
    const int n = run_frames(recording);
    std::memcpy(ghost_runs[m], recording, static_cast<size_t>(n));
    ghost_runs[m][n] = RUN_END;
    // The run replays with the machine it was ridden on, whatever model a
    // loaded record file had given that slot.
    bikes[m + 1].model = static_cast<int16_t>(m);
}

}  // namespace kvr
