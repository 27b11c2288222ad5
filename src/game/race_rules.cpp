/*
 * Prepares a race, filters the player's controls, decides when the race ends and ranks the bikes.
 * Everything works on the shared race state: setup_race reads the ghost runs, the player's model
 * and the track arrays, so these must be filled first, and it leaves bike_order as 0 to 3. The end
 * tests, the ranking and the save offer then read the lap counts and clocks gathered in bikes.
 */
#include "game/race_rules.h"

#include "base/wrap16.h"
#include "game/controls.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/program_options.h"
#include "game/race_state.h"
#include "game/rival_picks.h"
#include "game/track.h"

namespace kvr {

namespace {

constexpr uint16_t GEAR_KEYS = CTL_UP | CTL_DOWN;
constexpr uint16_t STEER_KEYS = CTL_LEFT | CTL_RIGHT;

// The clock of the bike's last completed lap; 0 before the first lap.
// Laps beyond the table's last entry compare by that entry.
uint16_t last_lap_clock(const BikeState& b) {
    if (b.lap < 0) return 0;
    const int lap = b.lap < LAP_CLOCK_ENTRIES ? b.lap : LAP_CLOCK_ENTRIES - 1;
    return b.lap_clock[lap];
}

// b finishes strictly ahead of a.
bool ranks_ahead(const BikeState& b, const BikeState& a) {
    if (a.lap < b.lap) return true;
    return a.lap == b.lap && last_lap_clock(a) > last_lap_clock(b);
}

}  // namespace

uint16_t advance_race_clock(uint16_t clock, uint16_t budget) {
    // Summed in 32 bits: 65530 + 10 gives 65540 and is held at 65535, where a 16-bit sum would
    // wrap to 4 and slip under RACE_CLOCK_LIMIT.
    const uint32_t sum = uint32_t{clock} + budget;
    return static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

int16_t find_last_section() {
    int s = 0;
    // Stops one cross-section before the end mark: with 18 entries the mark sits at 18 and the
    // result is 12. The bound keeps the look-ahead inside edge_x when no mark is found.
    while (s + 2 * EDGES_PER_POINT < TRACK_CAPACITY && edge_x[s + EDGES_PER_POINT] != END_MARK)
        s += EDGES_PER_POINT;
    return wrap16(s);
}

void put_on_start(BikeState& b) {
    b.pos_x = StartPose.x;
    b.pos_y = StartPose.y;
    b.pos_z = StartPose.z;
    b.pitch = StartPose.pitch;
    b.heading = StartPose.heading;
    // The largest heading, 360, gives 23040, which still fits in 16 bits.
    b.heading_fine = wrap16(StartPose.heading * 64);
    b.lean = StartPose.lean;
    b.lap = 0;
    b.section = 0;
    b.speed = 0;
    b.rpm = 0;
    b.gear = 0;
    b.ghost_pos = 0;
    b.applied_control = 0;
}

void setup_race() {
    last_section = find_last_section();

    for (int k = 1; k < BIKE_SLOTS; ++k) {
        const int n = run_frames(ghost_runs[k - 1]);
        bikes[k].run_length = n == 0 ? EMPTY_RUN_LENGTH : wrap16(n);
        // From here to the choice of visible rivals, bike_order is only scratch space for the
        // sort; setup ends by putting it back to 0..3.
        bike_order[k] = wrap16(k);
    }
    // Shortest run (fastest rival) first; an empty run sorts last.
    for (int i = 1; i < BIKE_SLOTS; ++i) {
        for (int j = i + 1; j < BIKE_SLOTS; ++j) {
            if (bikes[bike_order[i]].run_length > bikes[bike_order[j]].run_length) {
                const int16_t t = bike_order[i];
                bike_order[i] = bike_order[j];
                bike_order[j] = t;
            }
        }
    }

    for (int k = 1; k < BIKE_SLOTS; ++k) bikes[k].hidden = 0;
    const int shown = ProgramOptions.rivals_shown;
    if (shown < 3) {
        for (int k = 1; k < BIKE_SLOTS; ++k) bikes[k].hidden = 1;
        const int model = bikes[0].model;
        const int own = is_model(model) ? model + 1 : 0;  // the rival on the player's machine
        if (shown >= 1 && own != 0) bikes[own].hidden = 0;
        if (shown >= 2) {
            // The rival on the player's machine is already visible, so the next fastest is taken:
            // with own = 2 and the order 2, 3, 1, slot 3 is shown.
            const int fastest = bike_order[1] == own ? bike_order[2] : bike_order[1];
            bikes[fastest].hidden = 0;
        }
    }

    for (int k = 0; k < BIKE_SLOTS; ++k) {
        put_on_start(bikes[k]);
        bike_order[k] = wrap16(k);
    }
    bike_order[BIKE_SLOTS] = BIKE_ORDER_END;
    bikes[0].hidden = 0;

    reset_lap_time_text();
    frame_count = 0;
    shift_latch = false;
    frame_budget = 0;
}

uint16_t straighten_up(int16_t lean) {
    if (lean >= 1 && lean <= 180) return CTL_RIGHT;
    if (lean >= 181 && lean <= 359) return CTL_LEFT;
    return 0;
}

uint16_t filter_player_controls(uint16_t controls) {
    if (controls & GEAR_KEYS) {
        // Holding a gear key shifts once; a second shift needs a release.
        if (shift_latch) controls = static_cast<uint16_t>(controls & ~GEAR_KEYS);
        shift_latch = true;
    } else {
        shift_latch = false;
    }
    if (ProgramOptions.auto_centre && (controls & STEER_KEYS) == 0) {
        const int16_t lean = bikes[0].lean;
        // Both 0 and 360 mean upright; a lean of 350 presses left.
        if (lean != 0 && lean != 360) controls |= lean <= 180 ? CTL_RIGHT : CTL_LEFT;
    }
    return controls;
}

RaceEnd race_end_test() {
    if (frame_count >= RACE_FRAME_LIMIT) return RaceEnd::FrameLimit;
    if (race_clock > RACE_CLOCK_LIMIT) return RaceEnd::ClockLimit;
    if (bikes[0].lap == LAP_BACKWARDS_END) return RaceEnd::Backwards;
    if (bikes[0].lap == LAPS_TO_WIN) return RaceEnd::Won;
    return RaceEnd::None;
}

// Tests the lap itself because race_end_test reports FrameLimit first when the third lap is
// completed on the last allowed frame.
bool results_due() { return bikes[0].lap == LAPS_TO_WIN; }

void rank_bikes() {
    for (int i = 0; i < BIKE_SLOTS; ++i) {
        for (int j = i + 1; j < BIKE_SLOTS; ++j) {
            const int16_t a = bike_order[i];
            const int16_t b = bike_order[j];
            if (ranks_ahead(bikes[b], bikes[a])) {
                bike_order[i] = b;
                bike_order[j] = a;
            }
        }
    }
}

// Ask only after the player's third lap, since lap_clock[3] is read without checking the player's
// lap.
bool save_offer_due() {
    const int model = bikes[0].model;
    if (!is_model(model)) return false;  // no run of its own to compare or store
    // Picked rivals ride in the race; the offer compares with the stored run.
    bool finishes = false;
    uint16_t clock = 0;
    if (stored_own_finish(model, frame_budget, finishes, clock))
        return !finishes || clock >= bikes[0].lap_clock[3];
    const BikeState& own = bikes[model + 1];
    // The rival's lap is tested first because put_on_start does not clear lap_clock. Equal clocks
    // still allow storing.
    return own.lap < 3 || own.lap_clock[3] >= bikes[0].lap_clock[3];
}

}  // namespace kvr
