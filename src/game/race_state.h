// The data one race keeps: the four bikes, the race-wide clock and
// counters, the recording and ghost-run buffers, and the player's lap-time
// strings. Everything lives for the whole program run.
#pragma once

#include <cstdint>

namespace kvr {

constexpr int MAX_RUN_BYTES = 9500;
constexpr uint8_t RUN_END = 0x80;

constexpr int BIKE_SLOTS = 4;         // 0 = the player, 1..3 = the ghost rivals
constexpr int LAP_CLOCK_ENTRIES = 5;  // lap counts 0..4 can be stored
constexpr int16_t EMPTY_RUN_LENGTH = 0x7FFF;
constexpr int16_t BIKE_ORDER_END = 0x7FFF;

// Per-slot state. Signed 16-bit unless stated.
struct BikeState {
    int16_t pos_x = 0;
    int16_t pos_y = 0;
    int16_t pos_z = 0;
    int16_t pitch = 0;
    int16_t heading = 0;       // whole degrees, heading_fine / 64: 0..360
    int16_t heading_fine = 0;  // 1/64 degree: 0..23040
    int16_t lean = 0;          // 0..32 leaning left, 328..360 leaning right
    int16_t model = 0;         // 0 = "Model A", 1 = "Model B", 2 = "Model C"
    int16_t speed = 0;         // the bike moves speed / 4 units per frame
    int16_t rpm = 0;
    int16_t gear = 0;                            // 0 = first .. 5
    int16_t section = 0;                         // first entry of the last passed cross-section
    int16_t lap = 0;                             // -1 after the first frame, then 0, 1, 2, 3
    uint16_t lap_clock[LAP_CLOCK_ENTRIES] = {};  // race_clock when lap became n
    uint8_t hidden = 0;                          // 1: not drawn on the track or the map
    uint16_t ghost_pos = 0;                      // read index into the slot's ghost run
    int16_t run_length = 0;                      // frames in the slot's ghost run, EMPTY_RUN_LENGTH if none
    // Low byte of control_word that the last update_bike of this slot
    // applied (kept for the race trace).
    uint8_t applied_control = 0;
};

extern BikeState bikes[BIKE_SLOTS];

extern int current_slot;                    // the slot whose update is running
extern uint16_t control_word;               // the controls applied to current_slot
extern int16_t bike_order[BIKE_SLOTS + 1];  // a permutation of 0..3, then 0x7FFF
extern uint16_t race_clock;                 // Ticks since the green light, advanced by frame_budget
extern uint16_t frame_budget;               // what one frame adds to race_clock
extern uint16_t frame_count;                // frames recorded into `recording` this race
extern bool shift_latch;                    // a gear key was held in the player's previous frame
extern uint8_t recording[MAX_RUN_BYTES];
extern uint8_t ghost_runs[3][MAX_RUN_BYTES];  // replayed by slots 1, 2, 3

// "Lap1  -\"--\"--": 6 characters of label, a 7-character time field, a NUL
// and one spare byte.
constexpr int LAP_TEXT_BYTES = 15;
constexpr int LAP_TEXT_TIME_FIELD = 6;
extern char lap_time_text[3][LAP_TEXT_BYTES];

extern int16_t last_section;  // first entry of the course's last cross-section

// Writes `ticks` into a 7-character time field "M\"SS\"HH": minute digit,
// seconds, hundredths. Characters 1 and 4 are left as they are.
void format_time(char* field, uint16_t ticks);

// Resets the five digit positions of the three lap-time strings to dashes.
void reset_lap_time_text();

// Puts the whole race state back to its program-start values: everything
// zero except the models (1 for the player, 0, 1, 2 for the rivals), the
// bike order 0, 1, 2, 3 and three empty ghost runs.
void reset_race_state();

}  // namespace kvr
