// Bike dynamics: one frame of steering, engine, heading, position and track
// progress for the bike in current_slot, driven by control_word. The same
// whole-number code moves every bike, so a recorded run replays exactly.
#pragma once

#include <cstdint>

#include "game/machines.h"

namespace kvr {

constexpr int GEAR_COUNT = 6;
constexpr int TORQUE_BANDS = 20;
constexpr int TORQUE_BAND_WIDTH = 150;        // revolutions per torque band
constexpr int16_t RPM_LIMIT = 3000;           // throttle adds torque only below this
constexpr int16_t HEADING_FINE_TURN = 23040;  // 360 degrees in 1/64 degree

// rpm = speed x gear_ratio / 8 in gear.
extern const int16_t gear_ratio[MODEL_COUNT][GEAR_COUNT];
// heading_fine change per degree of lean and frame.
extern const int16_t steer_gain[MODEL_COUNT];
// Revolutions added per frame at full throttle, by rpm / 150.
extern const int16_t torque[MODEL_COUNT][GEAR_COUNT][TORQUE_BANDS];

// Steering from CTL_LEFT / CTL_RIGHT, then the three steps below in order.
void update_bike();
void update_engine();
void update_heading_and_position();
void update_track_progress();

// Beeper divisor of the engine note for the given revolutions.
uint16_t engine_tone_divisor(int16_t rpm);

}  // namespace kvr
