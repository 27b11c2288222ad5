/*
 * Moves one bike by one frame in whole-number arithmetic: lean, then engine, then heading and
 * position, then progress along the course. The caller first sets current_slot and control_word;
 * the steps hand their results on through that slot's BikeState. The engine step ends by deriving
 * speed from rpm, so code that changes speed elsewhere must set rpm to match. The progress step
 * compares the new position with the track arrays, counts sections and laps, and slows a bike off
 * the road or stops it at a barrier.
 */
#include "game/dynamics.h"

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/controls.h"
#include "game/race_state.h"
#include "game/track.h"

namespace kvr {

// A smaller ratio means more speed for the same revolutions: at 3000 rpm the first model does 3000
// * 8 / 32 = 750 in its last gear and 500 in the one before.
const int16_t gear_ratio[MODEL_COUNT][GEAR_COUNT] = {
    {288, 192, 128, 80, 48, 32},
    {345, 230, 153, 96, 57, 38},
    {384, 256, 170, 103, 60, 42},
};

const int16_t steer_gain[MODEL_COUNT] = {6, 7, 8};

// Each row peaks in band 13 (1950 to 2099 rpm) and is 0 from 2700 rpm up, so the throttle stops
// adding there, short of RPM_LIMIT. Leading zeros keep the upper gears from pulling away at rest:
// the last gear adds nothing below 1050 rpm.
const int16_t torque[MODEL_COUNT][GEAR_COUNT][TORQUE_BANDS] = {
    {
        {88, 88, 90, 91, 94, 100, 108, 120, 142, 180, 225, 270, 298, 300, 285, 211, 121, 37, 0, 0},
        {21, 22, 27, 31, 37, 43, 51, 63, 75, 94, 129, 172, 213, 220, 195, 121, 57, 19, 0, 0},
        {0, 4, 7, 12, 16, 22, 27, 34, 43, 58, 82, 112, 153, 162, 133, 73, 36, 13, 0, 0},
        {0, 0, 0, 3, 6, 10, 15, 19, 27, 39, 54, 78, 103, 114, 85, 48, 24, 9, 0, 0},
        {0, 0, 0, 0, 0, 3, 6, 9, 15, 22, 33, 46, 63, 72, 51, 28, 15, 6, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 3, 6, 12, 18, 30, 40, 48, 33, 19, 9, 4, 0, 0},
    },
    {
        {114, 114, 117, 118, 122, 130, 140, 156, 184, 234, 292, 351, 387, 390, 370, 274, 157, 48, 0, 0},
        {27, 28, 35, 40, 48, 55, 66, 81, 97, 122, 167, 223, 276, 286, 253, 157, 74, 24, 0, 0},
        {0, 5, 9, 15, 20, 28, 35, 44, 55, 75, 106, 145, 198, 210, 172, 94, 46, 16, 0, 0},
        {0, 0, 0, 3, 7, 13, 19, 24, 35, 50, 70, 101, 133, 148, 110, 62, 31, 11, 0, 0},
        {0, 0, 0, 0, 0, 3, 7, 11, 19, 28, 42, 59, 81, 93, 66, 36, 19, 7, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 3, 7, 15, 23, 39, 52, 62, 42, 24, 11, 5, 0, 0},
    },
    {
        {148, 148, 152, 153, 158, 169, 182, 202, 239, 304, 380, 456, 503, 507, 481, 356, 204, 62, 0, 0},
        {35, 37, 45, 52, 62, 72, 86, 106, 126, 158, 218, 290, 359, 371, 329, 204, 96, 32, 0, 0},
        {0, 6, 11, 20, 27, 37, 45, 57, 72, 98, 138, 189, 258, 273, 224, 123, 60, 21, 0, 0},
        {0, 0, 0, 5, 10, 16, 25, 32, 45, 65, 91, 131, 174, 192, 143, 81, 40, 15, 0, 0},
        {0, 0, 0, 0, 0, 5, 10, 15, 25, 37, 55, 77, 106, 121, 86, 47, 25, 10, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 5, 10, 20, 30, 50, 67, 81, 55, 32, 15, 6, 0, 0},
    },
};

namespace {

// Table indices. model and gear never leave 0..2 and 0..5 (the selection,
// the record-file loader and the gear clamps keep them there); the fold
// only keeps a broken state from reading outside the tables.
int model_index(int16_t model) { return is_model(model) ? model : 0; }
int gear_index(int16_t gear) {
    if (gear < 0) return 0;
    return gear < GEAR_COUNT ? gear : GEAR_COUNT - 1;
}

int16_t ratio_of(const BikeState& b) { return gear_ratio[model_index(b.model)][gear_index(b.gear)]; }

// The course shape as read by the progress tests: point k of the
// cross-section starting at entry s.
struct GroundPoint {
    int16_t x, z;
};
GroundPoint point_of(int s, int k) { return {edge_x[s + k], edge_z[s + k]}; }

int side_of(GroundPoint a, GroundPoint b, const BikeState& bike) {
    return turn_sign(a.x, a.z, b.x, b.z, bike.pos_x, bike.pos_z);
}

// True when last_section and the bike's section describe cross-sections
// that lie wholly inside the track arrays, so that no read runs past them.
bool sections_in_bounds(const BikeState& b) {
    if (last_section < 0 || last_section > TRACK_CAPACITY - EDGES_PER_POINT) return false;
    if (last_section % EDGES_PER_POINT != 0) return false;
    return b.section >= 0 && b.section <= last_section && b.section % EDGES_PER_POINT == 0;
}

int next_section(int s) {
    int n = s + EDGES_PER_POINT;
    return n > last_section ? 0 : n;
}

// The player's lap-time strings after laps 1, 2 and 3.
void write_lap_time(const BikeState& b) {
    if (b.lap < 1 || b.lap > 3) return;
    const uint16_t* clock = b.lap_clock;
    uint16_t ticks = clock[b.lap];
    // lap_clock holds running totals, so a later lap is a difference: marks of 1200 and 2500 give
    // 1300 ticks.
    if (b.lap > 1) ticks = static_cast<uint16_t>(ticks - clock[b.lap - 1]);
    format_time(lap_time_text[b.lap - 1] + LAP_TEXT_TIME_FIELD, ticks);
}

}  // namespace

void update_bike() {
    BikeState& b = bikes[current_slot];
    b.applied_control = static_cast<uint8_t>(control_word & 0xFF);
    if (control_word & CTL_LEFT) {
        // Lean is kept as an angle, left as 0..32 and right as 328..360. From 0, one frame to the
        // right gives -4 and so 356; the comparison with 180 tells an overrun left limit from a
        // right lean.
        int lean = b.lean + 4;
        if (lean > 360) lean -= 360;
        if (lean > 32 && lean <= 180) lean = 32;
        b.lean = wrap16(lean);
    }
    if (control_word & CTL_RIGHT) {
        int lean = b.lean - 4;
        if (lean < 0) lean += 360;
        if (lean > 180 && lean < 328) lean = 328;
        b.lean = wrap16(lean);
    }
    update_engine();
    update_heading_and_position();
    update_track_progress();
}

void update_engine() {
    BikeState& b = bikes[current_slot];
    if (control_word & (CTL_UP | CTL_DOWN)) {
        if ((control_word & CTL_UP) && b.gear < GEAR_COUNT - 1) b.gear = wrap16(b.gear + 1);
        if ((control_word & CTL_DOWN) && b.gear > 0) b.gear = wrap16(b.gear - 1);
        // A shift keeps the speed and moves the revolutions: speed 80 in the first model's first
        // gear is 2880 rpm, and 1920 after shifting up.
        b.rpm = mul_div(b.speed, ratio_of(b), 8);
    }
    if (control_word & CTL_BRAKE) {
        int speed = b.speed - 8;
        b.speed = wrap16(speed < 0 ? 0 : speed);
        b.rpm = mul_div(b.speed, ratio_of(b), 8);
    }
    const int16_t r = ratio_of(b);
    if ((control_word & CTL_ACCEL) && b.rpm < RPM_LIMIT) {
        // rpm is below 3000 here, so the band is at most 2999 / 150 = 19, the last column.
        const int band = b.rpm > 0 ? b.rpm / TORQUE_BAND_WIDTH : 0;
        b.rpm = wrap16(b.rpm + torque[model_index(b.model)][gear_index(b.gear)][band]);
    } else {
        // Losing r revolutions costs about 8 of speed in any gear, as much as the brake takes, so
        // braking with the throttle closed slows the bike by about 16 a frame.
        b.rpm = wrap16(b.rpm - r);
    }
    if (b.rpm < 0) b.rpm = 0;
    b.speed = mul_div(b.rpm, 8, r);
}

void update_heading_and_position() {
    BikeState& b = bikes[current_slot];
    int fine = b.heading_fine;
    if (b.speed != 0) {
        // Makes a right lean negative, 356 becoming -4, so that it raises the heading. A full left
        // lean on the first model takes off 32 * 6 = 192, which is 3 degrees a frame.
        const int l = b.lean <= 180 ? b.lean : b.lean - 360;
        fine -= l * steer_gain[model_index(b.model)];
    }
    if (fine > HEADING_FINE_TURN) fine -= HEADING_FINE_TURN;
    if (fine < 0) fine += HEADING_FINE_TURN;
    // One correction covers every reachable heading; anything further out
    // is folded so that the sine look-ups stay inside their table.
    if (fine < 0 || fine > HEADING_FINE_TURN) {
        fine %= HEADING_FINE_TURN;
        if (fine < 0) fine += HEADING_FINE_TURN;
    }
    b.heading_fine = wrap16(fine);
    b.heading = wrap16(fine / 64);

    const int16_t v = wrap16(b.speed / 4);
    b.pos_z = wrap16(b.pos_z + mul_cos(v, b.heading));
    b.pos_x = wrap16(b.pos_x + mul_sin(v, b.heading));
}

void update_track_progress() {
    BikeState& b = bikes[current_slot];
    if (!sections_in_bounds(b)) return;

    int s = b.section;
    const int n = next_section(s);
    // At most one section is gained or lost per frame. The first test asks whether the bike is
    // past the far cross-section, the second whether it has dropped behind the near one.
    if (side_of(point_of(n, EDGE_ROAD_RIGHT), point_of(n, EDGE_ROAD_LEFT), b) < 0) {
        s += EDGES_PER_POINT;
        if (s > last_section) {
            s = 0;
            b.lap = wrap16(b.lap + 1);
            // The table holds laps 0..4; a bike that crosses the line more
            // often (or forwards again after going backwards) stores nothing.
            if (b.lap >= 0 && b.lap < LAP_CLOCK_ENTRIES) b.lap_clock[b.lap] = race_clock;
            if (current_slot == 0) write_lap_time(b);
        }
    } else if (side_of(point_of(s, EDGE_ROAD_RIGHT), point_of(s, EDGE_ROAD_LEFT), b) > 0) {
        s -= EDGES_PER_POINT;
        if (s < 0) {
            s = last_section;
            b.lap = wrap16(b.lap - 1);
        }
    }
    b.section = wrap16(s);

    const int next = next_section(s);
    const bool off_road = side_of(point_of(s, EDGE_ROAD_RIGHT), point_of(next, EDGE_ROAD_RIGHT), b) < 0 ||
                          side_of(point_of(s, EDGE_ROAD_LEFT), point_of(next, EDGE_ROAD_LEFT), b) > 0;
    if (off_road && b.speed > 240) {
        b.speed = wrap16(b.speed - 24);
        // Without this the next engine step would work out the speed from the old rpm and undo the
        // loss.
        b.rpm = mul_div(b.speed, ratio_of(b), 8);
    }
    const bool barrier =
        side_of(point_of(s, EDGE_BARRIER_RIGHT_FOOT), point_of(next, EDGE_BARRIER_RIGHT_FOOT), b) < 0 ||
        side_of(point_of(s, EDGE_BARRIER_LEFT_FOOT), point_of(next, EDGE_BARRIER_LEFT_FOOT), b) > 0;
    if (barrier) {
        // A frame's move is only speed / 4, so this takes the bike back by about four such steps
        // along its heading.
        b.pos_z = wrap16(b.pos_z - mul_cos(b.speed, b.heading));
        b.pos_x = wrap16(b.pos_x - mul_sin(b.speed, b.heading));
        b.speed = 0;
        b.rpm = 0;
    }
}

uint16_t engine_tone_divisor(int16_t rpm) {
    if (rpm >= RPM_LIMIT) return 29000;
    // Falls from 50000 at rest to 29007 at 2999 rpm, so it meets the fixed 29000 at the limit
    // without a jump.
    return static_cast<uint16_t>(50000 - 7 * static_cast<int32_t>(rpm));
}

}  // namespace kvr
