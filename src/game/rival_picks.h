// The rivals the player picked for the chosen course: for each rival slot
// the stored run (the default), another run (a kept run, a record file's
// run), or none. Picks ride only in the race: the stored runs and their
// models come back before anything can be saved, so that a picked rival
// never reaches the record file, and the save offer still compares with
// the stored run of the player's machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvr {

struct RivalPick {
    enum class Kind { Stored, None, Run } kind = Kind::Stored;
    std::vector<uint8_t> run;  // Kind::Run: the frame bytes and the terminator
    int16_t model = 0;         // Kind::Run: the machine it rides
    std::string label;         // what the picker shows for it
};

// Slots 1, 2, 3. Emptied (all stored) whenever a course is chosen.
std::array<RivalPick, 3>& rival_picks();
bool rivals_picked();
void clear_rival_picks();

// The picks that --rivals gives (Extras.rivals); nothing without it.
void apply_rival_options();

// Before a race's set-up: keeps the stored runs and models and puts the
// picks in their place. Nothing happens without picks.
void ride_picked_rivals();
// Puts the stored runs and models back; nothing when they are in place.
void restore_stored_rivals();

// While picks ride: whether the stored run of the player's machine
// completes three laps, and its race clock then with this frame budget.
// False when no picks ride (the rival slot itself tells).
bool stored_own_finish(int model, uint16_t budget, bool& finishes, uint16_t& clock);

}  // namespace kvr
