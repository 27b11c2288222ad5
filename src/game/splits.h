// Splits: the gap between the player and a reference run at every
// cross-section and lap line. A split is due the first time in a race that
// the player's (lap, section) takes a value while riding forward, if the
// reference ever takes that value; the reference's frames are found before
// the start by riding it through the dynamics once. The gap is
// (player's frame - reference's frame) x the frame budget, in Ticks: the
// race clock is nominal, every frame adds the same budget.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kvr {

struct Split {
    int lap = 0;
    int section = 0;
    int frame = 0;            // the player's race frame, from 0
    int reference_frame = 0;  // the reference's frame at the same place
    int32_t gap_ticks = 0;    // < 0: the player is ahead
};

class SplitTimer {
public:
    // Rides the reference (a run with its terminator, on machine `model`)
    // on the course in the track arrays; the race tables are put back.
    void prepare(const uint8_t* run, int model);
    bool ready() const { return !reference_.empty(); }
    // The reference reaches the finish (lap 3 at its line).
    bool finishes() const { return reference_.count({3, 0}) != 0; }
    // After the player's frame `frame` (from 0): the split due now, if any.
    std::optional<Split> after_frame(int frame, int16_t lap, int16_t section, uint16_t budget);
    // The splits at the lap lines so far.
    const std::vector<Split>& lap_splits() const { return lap_splits_; }

private:
    std::map<std::pair<int, int>, int> reference_;  // first frame at each (lap, section)
    std::set<std::pair<int, int>> done_;
    std::pair<int, int> last_{0, 0};
    std::vector<Split> lap_splits_;
};

// The reference of the setting among the stored runs (ghost_runs and the
// rivals' models as loaded): own, the run of the player's machine; best,
// the one that completes three laps in the fewest frames. False when there
// is none (an empty run, or none that finishes).
bool choose_split_reference(bool best, int player_model, std::vector<uint8_t>& run, int& model);

// "-0\"01\"25" / "+0\"00\"05": the gap in the game's time format with a sign.
std::string split_text(int32_t gap_ticks);

// --splits=FILE: opened once, with its header; every split is a row.
Result<void> splits_log_open(const std::string& path);
void splits_log_write(const Split& s);

}  // namespace kvr
