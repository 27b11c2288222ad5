/*
 * Swaps the ghost runs and models of the three rival slots for the player's picks during a race,
 * then swaps the stored ones back. Choosing only changes the pick table; ride_picked_rivals
 * changes ghost_runs and bikes, and restore_stored_rivals must follow before those are read as the
 * stored runs again. The held flag links the two and tells stored_own_finish whether its figures
 * apply.
 */
#include "game/rival_picks.h"

#include <algorithm>
#include <cstring>

#include "game/course_file.h"
#include "game/extras.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/run_verifier.h"

namespace kvr {

namespace {

struct Stored {
    bool held = false;  // the stored runs are kept here while picks ride
    uint8_t runs[3][MAX_RUN_BYTES];
    int16_t models[3];
    int own_finish_frame[3] = {-1, -1, -1};  // lap_frame[3] of each stored run
};
Stored& stored() {
    static Stored s;
    return s;
}

}  // namespace

std::array<RivalPick, 3>& rival_picks() {
    static std::array<RivalPick, 3> picks;
    return picks;
}

bool rivals_picked() {
    for (const RivalPick& p : rival_picks())
        if (p.kind != RivalPick::Kind::Stored) return true;
    return false;
}

void clear_rival_picks() { rival_picks() = {}; }

void apply_rival_options() {
    if (!Extras.rivals_given) return;
    for (std::size_t k = 0; k < 3; ++k) {
        const RivalChoice& c = Extras.rivals[k];
        RivalPick& p = rival_picks()[k];
        p = RivalPick{};
        if (c.kind == RivalChoice::Kind::None) {
            p.kind = RivalPick::Kind::None;
            p.label = "none";
        } else if (c.kind == RivalChoice::Kind::File) {
            p.kind = RivalPick::Kind::Run;
            p.run = c.run;
            p.model = c.model;
            p.label = c.path;
        }
    }
}

void ride_picked_rivals() {
    // A second call while picks ride must not copy again, or the picks would replace the saved
    // stored runs.
    if (!rivals_picked() || stored().held) return;
    Stored& s = stored();
    std::memcpy(s.runs, ghost_runs, sizeof s.runs);
    const std::string& course = loaded_course_bytes();
    for (int k = 0; k < 3; ++k) {
        s.models[k] = bikes[k + 1].model;
        const uint8_t* run = ghost_runs[k];
        // Proved before the loop below overwrites the runs; the + 1 counts the terminator.
        const RunProof proof = verify_run(reinterpret_cast<const uint8_t*>(course.data()), course.size(),
                                          s.models[k], run, static_cast<std::size_t>(run_frames(run)) + 1);
        s.own_finish_frame[k] = proof.verdict == RunVerdict::Finished ? proof.lap_frame[3] : -1;
    }
    s.held = true;
    for (int k = 0; k < 3; ++k) {
        const RivalPick& p = rival_picks()[static_cast<std::size_t>(k)];
        // A Run pick that is empty or longer than MAX_RUN_BYTES matches neither case, so its slot
        // keeps the stored run.
        if (p.kind == RivalPick::Kind::None) {
            ghost_runs[k][0] = RUN_END;
        } else if (p.kind == RivalPick::Kind::Run && !p.run.empty() && p.run.size() <= MAX_RUN_BYTES) {
            std::copy(p.run.begin(), p.run.end(), ghost_runs[k]);
            bikes[k + 1].model = p.model;
        }
    }
}

void restore_stored_rivals() {
    Stored& s = stored();
    if (!s.held) return;
    std::memcpy(ghost_runs, s.runs, sizeof s.runs);
    for (int k = 0; k < 3; ++k) bikes[k + 1].model = s.models[k];
    s.held = false;
}

bool stored_own_finish(int model, uint16_t budget, bool& finishes, uint16_t& clock) {
    const Stored& s = stored();
    if (!s.held || !is_model(model)) return false;
    const int frame = s.own_finish_frame[model];
    finishes = frame >= 0;
    // Frames count from 0: finish frame 999 at budget 5 gives 1000 x 5 = 5000 ticks. An unfinished
    // run has frame -1 and gives 0; products above 65535 stay at 65535 instead of wrapping.
    const uint32_t c = static_cast<uint32_t>(frame + 1) * budget;
    clock = static_cast<uint16_t>(std::min<uint32_t>(c, 0xFFFF));
    return true;
}

}  // namespace kvr
