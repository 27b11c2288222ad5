// The whole Race choice of the title menu: selection, set-up, the start
// countdown, the frame loop, the goal run-out and the results.
#pragma once

#include <cstdint>
#include <string>

#include "scene/tween.h"

namespace kvr {

// Prepares the splits of the coming race (the course and the stored runs
// in place) when the player asked for them.
void prepare_race_splits();
// After the race: the gap at each lap line, for the window's notice; empty
// without splits shown.
std::string race_lap_gaps();

// Keeps the run just finished in the run library, when the player keeps
// runs; the window says where, or why not.
void keep_finished_run();

// Returns 0xFF when the selection was backed out of, else 0.
[[nodiscard]] uint8_t race_sequence();

// install_timer, countdown, the frame loop with the goal run-out, and the
// clean-up (timer removed, beeper silenced, curtain closed).
void run_race();

// A race picture at time 0 with the start lamps in the given state
// (LAMPS_DARK, LAMPS_RED, LAMPS_GREEN), drawn on the next page and shown.
void draw_start_scene(int lamp_state);

// The start lamps and beeps; measures frame_budget from the first start
// scene; ends at the green light with race_clock and frame_ticks at 0.
// With `native`, the window shows the start pictures at its own size once
// the curtain is open (the race's countdown with the native resolution).
void countdown(NativeStills* native = nullptr);

// Waits until more than pace_ticks Ticks have passed since the last frame,
// then advances race_clock by frame_budget.
void pace_frame();
// The wait of pace_frame alone, without the clock.
void wait_frame_time();

// The goal run-out's banner, drawn over a race picture.
void draw_goal_banner();

// The frames after the player has completed lap 3: the player's bike
// brakes to a stop under the goal banner while the rivals ride on.
void goal_run_out();

}  // namespace kvr
