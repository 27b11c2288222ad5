// Bike dynamics: steering clamps, engine and gears, heading and movement,
// track progress with laps, leaving the road and barriers; the race state's
// time formatting.
#include "game/dynamics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/fixed_math.h"
#include "game/controls.h"
#include "game/race_state.h"
#include "game/track.h"
#include "support/race_course.h"

using namespace kvr;

namespace {

// A straight course heading north from (0, 0): cross-sections every 2000
// units up the west side of a long loop, so that a bike near the start sees
// straight road lines. Sections 0.. are at z = 0, 2000, 4000, ...
class DynamicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_race_state();
        const std::vector<test::WorldPoint> loop = {
            {0, 0},       {0, 2000},    {0, 4000},    {0, 6000}, {0, 8000},     {6000, 8000},
            {6000, 6000}, {6000, 4000}, {6000, 2000}, {6000, 0}, {6000, -4000}, {0, -4000},
        };
        test::build_loop_course(loop, 0);
        test::start_race();
        current_slot = 0;
    }

    BikeState& bike() { return bikes[0]; }

    // One update_bike of slot 0 with the given controls.
    void ride(uint16_t controls) {
        current_slot = 0;
        control_word = controls;
        update_bike();
    }

    // Puts the bike at (x, z) between sections 1 and 2 on the west straight,
    // counted as having passed section 1.
    void place_on_straight(int16_t x, int16_t z) {
        bike().pos_x = x;
        bike().pos_z = z;
        bike().section = 6;
    }
};

TEST(RaceState, ProgramStartValues) {
    reset_race_state();
    EXPECT_EQ(bikes[0].model, 1);
    EXPECT_EQ(bikes[1].model, 0);
    EXPECT_EQ(bikes[2].model, 1);
    EXPECT_EQ(bikes[3].model, 2);
    const int16_t order[5] = {0, 1, 2, 3, 0x7FFF};
    EXPECT_EQ(0, std::memcmp(bike_order, order, sizeof order));
    for (auto& run : ghost_runs) EXPECT_EQ(run[0], RUN_END);
    EXPECT_STREQ(lap_time_text[0], "Lap1  -\"--\"--");
    EXPECT_STREQ(lap_time_text[1], "Lap2  -\"--\"--");
    EXPECT_STREQ(lap_time_text[2], "Lap3  -\"--\"--");
    EXPECT_EQ(sizeof lap_time_text[0], 15u);
}

TEST(RaceState, FormatTimeWritesOnlyTheFiveDigitPositions) {
    struct Case {
        uint16_t ticks;
        const char* text;
    };
    const Case cases[] = {
        {0, "0x00x00"},    {8345, "1x23x45"}, {65280, ":x52x80"}, {60000, ":x00x00"},
        {5999, "0x59x99"}, {6000, "1x00x00"}, {65535, ":x55x35"},
    };
    for (const Case& c : cases) {
        // Positions 1 and 4 hold whatever was there; the byte after the field
        // must stay untouched.
        char field[8] = {'?', 'x', '?', '?', 'x', '?', '?', '#'};
        format_time(field, c.ticks);
        EXPECT_EQ(std::string(field, 7), c.text) << c.ticks;
        EXPECT_EQ(field[7], '#');
    }
    reset_race_state();
    format_time(lap_time_text[1] + 6, 8345);
    EXPECT_STREQ(lap_time_text[1], "Lap2  1\"23\"45");
    reset_lap_time_text();
    EXPECT_STREQ(lap_time_text[1], "Lap2  -\"--\"--");
}

TEST_F(DynamicsTest, LeanStepsAndClamps) {
    struct Case {
        int16_t from;
        uint16_t controls;
        int16_t to;
    };
    const Case cases[] = {
        {0, CTL_LEFT, 4},
        {28, CTL_LEFT, 32},
        {32, CTL_LEFT, 32},
        {356, CTL_LEFT, 360},
        {360, CTL_LEFT, 4},
        {0, CTL_RIGHT, 356},
        {360, CTL_RIGHT, 356},
        {332, CTL_RIGHT, 328},
        {328, CTL_RIGHT, 328},
        {4, CTL_RIGHT, 0},
        {32, CTL_LEFT | CTL_RIGHT, 28},
        {0, CTL_LEFT | CTL_RIGHT, 0},
        {360, CTL_LEFT | CTL_RIGHT, 0},
        {328, CTL_LEFT | CTL_RIGHT, 328},
        {20, 0, 20},
        {360, 0, 360},
    };
    for (const Case& c : cases) {
        bike().lean = c.from;
        ride(c.controls);
        EXPECT_EQ(bike().lean, c.to) << "from " << c.from << " controls " << c.controls;
    }
}

TEST_F(DynamicsTest, GearKeysShiftOneGearAndKeepTheRoadSpeed) {
    struct Case {
        int16_t model, gear;
        uint16_t controls;
        int16_t gear_after;
    };
    const Case cases[] = {
        {1, 2, CTL_UP | CTL_DOWN, 2},
        {1, 5, CTL_UP | CTL_DOWN, 4},
        {1, 0, CTL_UP | CTL_DOWN, 0},
        {0, 2, CTL_UP, 3},
        {0, 5, CTL_UP, 5},
        {2, 0, CTL_DOWN, 0},
        {2, 3, CTL_DOWN, 2},
    };
    for (const Case& c : cases) {
        BikeState& b = bike();
        b.model = c.model;
        b.gear = c.gear;
        b.speed = 200;
        b.rpm = 1234;  // stale: a shift recomputes it from the speed
        control_word = c.controls;
        update_engine();
        const int16_t r = gear_ratio[c.model][c.gear_after];
        const int16_t rpm = static_cast<int16_t>(200 * r / 8 - r);  // then coasting
        EXPECT_EQ(b.gear, c.gear_after);
        EXPECT_EQ(b.rpm, rpm) << "model " << c.model << " gear " << c.gear;
        EXPECT_EQ(b.speed, rpm * 8 / r);
    }
}

TEST_F(DynamicsTest, BrakingCoastingAndThrottleAboveTheLimit) {
    BikeState& b = bike();
    b.model = 1;
    b.gear = 2;
    // Braking at speed 5 stops the bike.
    b.speed = 5;
    b.rpm = static_cast<int16_t>(5 * 153 / 8);
    control_word = CTL_BRAKE;
    update_engine();
    EXPECT_EQ(b.speed, 0);
    EXPECT_EQ(b.rpm, 0);

    // Coasting loses about 8 speed units a frame, braking about 16, and
    // throttle at 3000 revolutions or more behaves like coasting.
    for (int16_t gear = 0; gear < 6; ++gear) {
        const int16_t r = gear_ratio[1][gear];
        struct Step {
            uint16_t controls;
            int loss_min, loss_max;
        };
        const Step steps[] = {{0, 7, 9}, {CTL_BRAKE, 15, 17}, {CTL_ACCEL, 7, 9}};
        for (const Step& st : steps) {
            b.gear = gear;
            b.rpm = 3200;
            b.speed = static_cast<int16_t>(3200 * 8 / r);
            const int before = b.speed;
            control_word = st.controls;
            update_engine();
            EXPECT_GE(before - b.speed, st.loss_min) << "gear " << gear << " controls " << st.controls;
            EXPECT_LE(before - b.speed, st.loss_max) << "gear " << gear << " controls " << st.controls;
        }
    }
}

TEST_F(DynamicsTest, FullThrottleReachesEachModelsTopSpeed) {
    const int expected_top[3] = {675, 568, 515};
    for (int16_t model = 0; model < 3; ++model) {
        BikeState& b = bike();
        b = BikeState{};
        b.model = model;
        int highest_rpm = 0;
        for (int frame = 0; frame < 2000; ++frame) {
            uint16_t c = CTL_ACCEL;
            if (b.rpm >= 2600 && b.gear < 5 && frame % 2 == 0) c |= CTL_UP;
            control_word = c;
            update_engine();
            highest_rpm = std::max<int>(highest_rpm, b.rpm);
        }
        EXPECT_EQ(b.gear, 5);
        EXPECT_NEAR(b.speed, expected_top[model], 6) << "model " << model;
        EXPECT_GE(b.rpm, 2650);
        EXPECT_LT(highest_rpm, 2800) << "the engine stops gaining near 2700";
    }
}

TEST_F(DynamicsTest, HeadingTurnsWithLeanAndWraps) {
    struct Case {
        int16_t model, lean, speed, fine_before, fine_after;
    };
    const Case cases[] = {
        {0, 32, 100, 11520, 11520 - 192},   // full left lean, model A: 3 degrees
        {1, 32, 100, 11520, 11520 - 224},   // model B: 3.5 degrees
        {2, 328, 100, 11520, 11520 + 256},  // full right lean, model C: 4 degrees
        {0, 32, 2, 11520, 11520 - 192},     // turns at speed 1..3 although it stays put
        {0, 32, 0, 11520, 11520},           // standing: no turn
        {0, 360, 100, 11520, 11520},        // 360 is upright
        {0, 328, 100, 22900, 52},           // past 23040: wraps
        {0, 4, 100, 10, 23026},             // below 0: wraps
        {2, 356, 100, 23008, 23040},        // exactly 23040 stays: heading 360
    };
    for (const Case& c : cases) {
        BikeState& b = bike();
        b.model = c.model;
        b.lean = c.lean;
        b.speed = c.speed;
        b.heading_fine = c.fine_before;
        b.pos_x = 100;
        b.pos_z = 200;
        update_heading_and_position();
        EXPECT_EQ(b.heading_fine, c.fine_after) << "lean " << c.lean << " fine " << c.fine_before;
        EXPECT_EQ(b.heading, c.fine_after / 64);
        if (c.speed < 4) {
            EXPECT_EQ(b.pos_x, 100);
            EXPECT_EQ(b.pos_z, 200);
        }
    }
}

TEST_F(DynamicsTest, MovesAQuarterOfTheSpeedAlongTheHeadingAndWrapsPositions) {
    struct Case {
        int16_t fine, speed, x0, z0, x1, z1;
    };
    const Case cases[] = {
        {0, 400, 0, 0, 0, 100},
        {90 * 64, 400, 0, 0, 100, 0},
        {30 * 64, 400, 0, 0, 50, 86},  // floor(100 x 14189 / 16384) = 86
        {180 * 64, 400, 0, 0, 0, -100},
        {270 * 64, 403, 0, 0, -100, 0},  // v = 403 / 4 = 100
        {360 * 64, 400, 0, 0, 0, 100},   // heading 360 reads cos(360)
        {0, 400, 5, 32700, 5, -32736},   // 32800 wraps around 16 bits
        {270 * 64, 400, -32700, 0, 32736, 0},
    };
    for (const Case& c : cases) {
        BikeState& b = bike();
        b.lean = 0;
        b.speed = c.speed;
        b.heading_fine = c.fine;
        b.pos_x = c.x0;
        b.pos_z = c.z0;
        update_heading_and_position();
        EXPECT_EQ(b.pos_x, c.x1) << "fine " << c.fine;
        EXPECT_EQ(b.pos_z, c.z1) << "fine " << c.fine;
    }
}

TEST_F(DynamicsTest, FirstFrameOnTheStartLineCountsBack) {
    ASSERT_EQ(last_section, 66);
    for (int s = 0; s < 4; ++s) {
        current_slot = s;
        control_word = 0;
        update_bike();
        EXPECT_EQ(bikes[s].section, last_section);
        EXPECT_EQ(bikes[s].lap, -1);
    }
    // Riding forward over the line: lap 0, and its clock is written.
    race_clock = 77;
    bike().pos_z = 10;
    ride(0);
    EXPECT_EQ(bike().section, 0);
    EXPECT_EQ(bike().lap, 0);
    EXPECT_EQ(bike().lap_clock[0], 77);
    EXPECT_STREQ(lap_time_text[0], "Lap1  -\"--\"--");
}

TEST_F(DynamicsTest, StandingOnItsOwnSectionLineStepsBackAtOnce) {
    bike().section = 12;
    bike().pos_x = 0;
    bike().pos_z = 4000;  // exactly on the line of section 12
    update_track_progress();
    EXPECT_EQ(bike().section, 6);
    EXPECT_EQ(bike().lap, 0);
}

// Teleports slot 0 from section centre to section centre, one section per
// frame, as a bike riding through would move.
class LapCountTest : public DynamicsTest {
protected:
    void step_to_section(int s, bool forwards) {
        // Just past the line of s going forwards, just behind the line of
        // the next section going backwards.
        int n = s + 6 > last_section ? 0 : s + 6;
        const test::WorldPoint a = test::section_centre(s), b = test::section_centre(n);
        bike().pos_x = static_cast<int16_t>(forwards ? (3 * a.x + b.x) / 4 : (a.x + 3 * b.x) / 4);
        bike().pos_z = static_cast<int16_t>(forwards ? (3 * a.z + b.z) / 4 : (a.z + 3 * b.z) / 4);
        current_slot = 0;
        update_track_progress();
    }
    void ride_laps(int laps, bool forwards, uint16_t clock_step) {
        for (int l = 0; l < laps; ++l) {
            for (int i = 1; i <= last_section / 6 + 1; ++i) {
                race_clock = static_cast<uint16_t>(race_clock + clock_step);
                int s = forwards ? (bike().section + 6 > last_section ? 0 : bike().section + 6)
                                 : (bike().section == 0 ? last_section : bike().section - 6);
                step_to_section(s, forwards);
                ASSERT_EQ(bike().section, s);
            }
        }
    }
};

TEST_F(LapCountTest, ForwardLapsSetClocksAndLapTimes) {
    ride(0);  // first frame: lap -1, section last
    ride_laps(1, true, 0);
    // After the first frame the bike stood on last_section with lap -1; one
    // full round of steps ends on last_section with lap 0.
    EXPECT_EQ(bike().lap, 0);
    race_clock = 1000;
    step_to_section(0, true);
    EXPECT_EQ(bike().lap, 1);
    EXPECT_EQ(bike().lap_clock[1], 1000);
    EXPECT_STREQ(lap_time_text[0], "Lap1  0\"10\"00");
    ride_laps(1, true, 100);  // 12 steps of 100 Ticks: lap 2 at 2200
    EXPECT_EQ(bike().lap, 2);
    EXPECT_EQ(bike().lap_clock[2], 2200);
    EXPECT_STREQ(lap_time_text[1], "Lap2  0\"12\"00");
    ride_laps(1, true, 703);  // lap 3 at 2200 + 12 x 703 = 10636: 84.36 s later
    EXPECT_EQ(bike().lap, 3);
    EXPECT_EQ(bike().lap_clock[3], 10636);
    EXPECT_STREQ(lap_time_text[2], "Lap3  1\"24\"36");
    EXPECT_STREQ(lap_time_text[0], "Lap1  0\"10\"00");
}

TEST_F(LapCountTest, ARivalsLapDoesNotWriteThePlayersLapTimes) {
    current_slot = 2;
    bikes[2].section = last_section;
    bikes[2].lap = 0;
    const test::WorldPoint a = test::section_centre(0);
    bikes[2].pos_x = static_cast<int16_t>(a.x);
    bikes[2].pos_z = static_cast<int16_t>(a.z + 100);
    race_clock = 500;
    update_track_progress();
    EXPECT_EQ(bikes[2].lap, 1);
    EXPECT_EQ(bikes[2].lap_clock[1], 500);
    EXPECT_STREQ(lap_time_text[0], "Lap1  -\"--\"--");
}

TEST_F(LapCountTest, ALapBackwardsReachesMinusTwo) {
    ride(0);
    EXPECT_EQ(bike().lap, -1);
    ride_laps(1, false, 5);
    EXPECT_EQ(bike().section, last_section);
    EXPECT_EQ(bike().lap, -2);
    for (uint16_t c : bike().lap_clock) EXPECT_EQ(c, 0) << "going backwards sets no clock";
}

TEST_F(LapCountTest, LapCountsOutsideTheClockTableWriteNothing) {
    // Forwards again after -2 gives lap -1, which has no clock entry.
    bike().lap = -2;
    bike().section = last_section;
    BikeState before = bike();
    race_clock = 999;
    step_to_section(0, true);
    EXPECT_EQ(bike().lap, -1);
    EXPECT_EQ(0, std::memcmp(before.lap_clock, bike().lap_clock, sizeof before.lap_clock));

    // Many laps forwards: entries 0..4 are written, nothing beyond them.
    const BikeState neighbour = bikes[1];
    bike().hidden = 0;
    bike().ghost_pos = 4321;
    bike().run_length = 1234;
    ride_laps(7, true, 10);
    EXPECT_EQ(bike().lap, 6);
    EXPECT_EQ(bike().hidden, 0);
    EXPECT_EQ(bike().ghost_pos, 4321);
    EXPECT_EQ(bike().run_length, 1234);
    EXPECT_EQ(0, std::memcmp(&neighbour, &bikes[1], sizeof neighbour));
    for (int n = 0; n < 5; ++n) EXPECT_NE(bike().lap_clock[n], 0) << n;
}

TEST_F(DynamicsTest, OffTheRoadAbove240LosesSpeed) {
    struct Case {
        int16_t x, speed, speed_after;
    };
    const Case cases[] = {
        {600, 250, 226},                  // right of the right edge
        {-600, 250, 226},                 // left of the left edge
        {-468, 250, 226},                 // on the left edge counts as off the road
        {600, 240, 240},                  // at 240 nothing happens
        {600, 241, 217},  {0, 250, 250},  // on the road
        {467, 300, 300},
    };
    for (const Case& c : cases) {
        place_on_straight(c.x, 3000);
        bike().model = 0;
        bike().gear = 3;
        bike().speed = c.speed;
        bike().rpm = 999;
        update_track_progress();
        EXPECT_EQ(bike().section, 6);
        EXPECT_EQ(bike().speed, c.speed_after) << "x " << c.x << " speed " << c.speed;
        EXPECT_EQ(bike().rpm, c.speed_after == c.speed ? 999 : c.speed_after * 80 / 8);
        EXPECT_EQ(bike().pos_x, c.x);
    }
}

TEST_F(DynamicsTest, HittingABarrierSetsTheBikeBackAndStopsIt) {
    // Outside the right barrier at speed 400 heading 0: off the road first
    // (376), then moved back 376 units along -z and stopped.
    place_on_straight(800, 3000);
    bike().heading = 0;
    bike().speed = 400;
    bike().rpm = 2000;
    update_track_progress();
    EXPECT_EQ(bike().pos_x, 800);
    EXPECT_EQ(bike().pos_z, 3000 - 376);
    EXPECT_EQ(bike().speed, 0);
    EXPECT_EQ(bike().rpm, 0);

    // Left barrier at heading 45: moved back along the heading.
    place_on_straight(-790, 3000);
    bike().heading = 45;
    bike().speed = 200;  // below 240: no off-road loss
    update_track_progress();
    EXPECT_EQ(bike().pos_x, -790 - mul_sin(200, 45));
    EXPECT_EQ(bike().pos_z, 3000 - mul_cos(200, 45));
    EXPECT_EQ(bike().speed, 0);

    // Between road edge and barrier: no stop.
    place_on_straight(700, 3000);
    bike().speed = 200;
    update_track_progress();
    EXPECT_EQ(bike().speed, 200);
}

TEST_F(DynamicsTest, BrokenSectionIndicesReadNothingOutsideTheTrack) {
    struct Case {
        int16_t last, section;
    };
    const Case cases[] = {{996, 996}, {66, 72}, {66, -6}, {66, 7}, {-6, 0}, {32000, 31998}};
    for (const Case& c : cases) {
        last_section = c.last;
        bike().section = c.section;
        bike().lap = 1;
        bike().speed = 300;
        bike().pos_x = 9000;
        update_track_progress();
        EXPECT_EQ(bike().section, c.section);
        EXPECT_EQ(bike().lap, 1);
        EXPECT_EQ(bike().speed, 300);
    }
}

TEST(Dynamics, EngineToneDivisor) {
    EXPECT_EQ(engine_tone_divisor(0), 50000);
    EXPECT_EQ(engine_tone_divisor(1000), 43000);
    EXPECT_EQ(engine_tone_divisor(2999), 29007);
    EXPECT_EQ(engine_tone_divisor(3000), 29000);
    EXPECT_EQ(engine_tone_divisor(24000), 29000);
}

TEST(Dynamics, TablesAsTabled) {
    // Spot checks of each table's corners and peak rows.
    EXPECT_EQ(gear_ratio[0][0], 288);
    EXPECT_EQ(gear_ratio[1][5], 38);
    EXPECT_EQ(gear_ratio[2][3], 103);
    EXPECT_EQ(steer_gain[0], 6);
    EXPECT_EQ(steer_gain[2], 8);
    EXPECT_EQ(torque[0][0][13], 300);
    EXPECT_EQ(torque[1][1][0], 27);
    EXPECT_EQ(torque[2][0][13], 507);
    EXPECT_EQ(torque[2][5][17], 6);
    for (int m = 0; m < 3; ++m) {
        for (int g = 0; g < 6; ++g) {
            EXPECT_EQ(torque[m][g][18], 0);
            EXPECT_EQ(torque[m][g][19], 0);
            int peak = 0;
            for (int band = 0; band < 20; ++band)
                if (torque[m][g][band] > torque[m][g][peak]) peak = band;
            EXPECT_EQ(peak, 13) << m << "," << g;
        }
    }
}

}  // namespace
