// The whole Race choice of the title menu: selection, set-up, the start
// countdown, the frame loop, the goal run-out and the results.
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

// Returns 0xFF when the selection was backed out of, else 0.
uint8_t race_sequence();

// Puts the four bikes on the start pose, sorts the rivals by run length to
// choose the visible ones (ProgramOptions.rivals_shown) and resets the
// race-wide counters.
void setup_race();

// install_timer, countdown, the frame loop with the goal run-out, and the
// clean-up (timer removed, beeper silenced, curtain closed).
void run_race();

// The start lamps and beeps; measures frame_budget from the first start
// scene; ends at the green light with race_clock and frame_ticks at 0.
void countdown();

// Waits until more than pace_ticks Ticks have passed since the last frame,
// then advances race_clock by frame_budget.
void pace_frame();

// race_clock + budget, held at 65535 where the sum would not fit in 16
// bits (the end test then sees a clock above the limit).
uint16_t advance_race_clock(uint16_t clock, uint16_t budget);

// The frames after the player has completed lap 3: the player's bike
// brakes to a stop under the goal banner while the rivals ride on.
void goal_run_out();

// The frame loop's changes to the player's controls: the gear keys act on
// the press only (shift_latch), and with auto-centring a released steering
// key lets the bike straighten up.
uint16_t filter_player_controls(uint16_t controls);

// The end tests of a race frame, in their order.
enum class RaceEnd { None, FrameLimit, ClockLimit, Backwards, Won };
RaceEnd race_end_test();

// A finished race shows the results when the player's lap is 3.
bool results_due();

}  // namespace kvr
