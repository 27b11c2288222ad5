// The rules of a race around the dynamics: the start set-up, the race
// clock's arithmetic, the player's control filter, the end tests, the
// finishing order and when a run may be stored. No drawing, no input.
#pragma once

#include <cstdint>

namespace kvr {

// The race ends when frame_count reaches this many frames.
constexpr uint16_t RACE_FRAME_LIMIT = 9499;
// The race, and the goal run-out, end once race_clock is above this.
constexpr uint16_t RACE_CLOCK_LIMIT = 65280;
// A first frame measured at this many Ticks or fewer gives pace_ticks as
// the frame budget.
constexpr uint16_t QUICK_FRAME_TICKS = 5;
constexpr int16_t LAP_BACKWARDS_END = -2;  // a whole lap driven backwards
constexpr int16_t LAPS_TO_WIN = 3;

struct BikeState;

// last_section for the course in the track arrays: the first entry of its
// last cross-section.
int16_t find_last_section();

// One bike on the course's StartPose, standing, in first gear, at the start
// of its ghost run.
void put_on_start(BikeState& b);

// Puts the four bikes on the start pose, sorts the rivals by run length to
// choose the visible ones (ProgramOptions.rivals_shown) and resets the
// race-wide counters.
void setup_race();

// race_clock + budget, held at 65535 where the sum would not fit in 16
// bits (the end test then sees a clock above the limit).
uint16_t advance_race_clock(uint16_t clock, uint16_t budget);

// The controls that straighten a bike up by one step: right while leaning
// left (1..180), left while leaning right (181..359), none when upright.
uint16_t straighten_up(int16_t lean);

// The frame loop's changes to the player's controls: the gear keys act on
// the press only (shift_latch), and with auto-centring a released steering
// key lets the bike straighten up.
uint16_t filter_player_controls(uint16_t controls);

// The end tests of a race frame, in their order.
enum class RaceEnd { None, FrameLimit, ClockLimit, Backwards, Won };
RaceEnd race_end_test();

// A finished race shows the results when the player's lap is 3.
bool results_due();

// Sorts bike_order into finishing order: more laps first, then the earlier
// completion of the last lap; equal entries keep their order.
void rank_bikes();

// True when the run just finished may be stored: the rival on the player's
// machine has not completed 3 laps, or completed them no earlier than the
// player.
bool save_offer_due();

}  // namespace kvr
