// The sample courses that come with the game, with their ghosts: a new
// league holds them under a player of its own, so that a player who
// submits a sample course does not rank its bundled ghosts as theirs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "league/store.h"

namespace kvr::league {

struct BundledCourse {
    std::string name;
    std::vector<uint8_t> course;  // NAME.kvr
    std::vector<uint8_t> record;  // NAME.rec, one ghost per machine
};
const std::vector<BundledCourse>& bundled_samples();

// The player that holds the samples. Nobody can register the name, and no
// token leads to it.
constexpr const char* SAMPLES_PLAYER = "samples";
bool reserved_player_name(const std::string& name);

// Stores the samples and their ghosts under SAMPLES_PLAYER when the league
// is new: no courses and no such player yet. Of several servers starting
// on one new database, one stores them. Logs on `log` what was stored.
void store_samples_once(Store& store, int64_t now_ms, std::ostream& log);

}  // namespace kvr::league
