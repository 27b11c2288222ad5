#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "game/controls.h"
#include "game/dynamics.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "screens/race_run.h"
#include "support/e2e.h"
#include "support/flow_course.h"
#include "support/play_directory.h"
#include "support/race_course.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Set-up, pacing, the control filter and the end tests, in-process.

class RaceFlowUnit : public ::testing::Test {
protected:
    void SetUp() override {
        reset_race_state();
        ProgramOptions = ProgramOptionsData{};
        test::build_loop_course(test::rounded_rectangle(6000, 12000, 3000, 1500, 6), 90);
    }
    void TearDown() override {
        ProgramOptions = ProgramOptionsData{};
        frame_ticks = 0;
    }
    // A ghost run of n frames of throttle (n = 0: empty).
    static void set_run(int k, int n) {
        for (int i = 0; i < n; ++i) ghost_runs[k][i] = CTL_ACCEL;
        ghost_runs[k][n] = RUN_END;
    }
};

TEST_F(RaceFlowUnit, SetupPutsEveryBikeOnTheStartAndResetsTheRace) {
    StartPose = {1234, 0, -567, 0, 90, 0};
    for (BikeState& b : bikes) {
        b.pos_x = 9;
        b.lap = 3;
        b.section = 12;
        b.speed = 300;
        b.rpm = 2000;
        b.gear = 4;
        b.lean = 32;
        b.ghost_pos = 77;
        b.lap_clock[3] = 4321;
    }
    format_time(lap_time_text[1] + LAP_TEXT_TIME_FIELD, 1234);
    frame_count = 500;
    shift_latch = true;
    frame_budget = 7;
    bike_order[0] = 3;
    bike_order[3] = 0;
    set_run(0, 10);
    setup_race();

    int points = 0;
    while (edge_x[6 * points] != END_MARK) ++points;
    EXPECT_EQ(last_section, 6 * (points - 1));
    for (int k = 0; k < BIKE_SLOTS; ++k) {
        SCOPED_TRACE(k);
        const BikeState& b = bikes[k];
        EXPECT_EQ(b.pos_x, 1234);
        EXPECT_EQ(b.pos_z, -567);
        EXPECT_EQ(b.heading, 90);
        EXPECT_EQ(b.heading_fine, 90 * 64);
        EXPECT_EQ(b.lean, 0);
        EXPECT_EQ(b.lap, 0);
        EXPECT_EQ(b.section, 0);
        EXPECT_EQ(b.speed, 0);
        EXPECT_EQ(b.rpm, 0);
        EXPECT_EQ(b.gear, 0);
        EXPECT_EQ(b.ghost_pos, 0);
        EXPECT_EQ(b.lap_clock[3], 4321);  // survives from race to race
        EXPECT_EQ(bike_order[k], k);
    }
    EXPECT_EQ(bike_order[BIKE_SLOTS], BIKE_ORDER_END);
    EXPECT_EQ(bikes[0].model, 1);  // models are not touched
    EXPECT_EQ(bikes[1].run_length, 10);
    EXPECT_EQ(bikes[2].run_length, EMPTY_RUN_LENGTH);
    EXPECT_EQ(bikes[3].run_length, EMPTY_RUN_LENGTH);
    EXPECT_STREQ(lap_time_text[1], "Lap2  -\"--\"--");
    EXPECT_EQ(frame_count, 0);
    EXPECT_FALSE(shift_latch);
    EXPECT_EQ(frame_budget, 0);
}

TEST_F(RaceFlowUnit, RivalsShownFollowTheOptionTheOwnMachineAndTheFastestRun) {
    // Runs: slot 1 300 frames, slot 2 empty, slot 3 200 frames: fastest
    // first the order is 3, 1, 2.
    struct Case {
        int rivals_shown;
        int model;
        std::set<int> shown;
    };
    const Case cases[] = {
        {3, 1, {1, 2, 3}}, {0, 1, {}},     {1, 1, {2}},  // the own-machine rival, even with an empty run
        {1, 2, {3}},       {2, 0, {1, 3}},               // own rival and the fastest
        {2, 1, {2, 3}},    {2, 2, {3, 1}},               // own rival is the fastest: the next one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "-b" << c.rivals_shown << " model " << c.model);
        set_run(0, 300);
        set_run(1, 0);
        set_run(2, 200);
        ProgramOptions.rivals_shown = c.rivals_shown;
        bikes[0].model = static_cast<int16_t>(c.model);
        for (BikeState& b : bikes) b.hidden = 1;
        setup_race();
        EXPECT_EQ(bikes[0].hidden, 0);
        for (int k = 1; k < BIKE_SLOTS; ++k) EXPECT_EQ(bikes[k].hidden, c.shown.count(k) ? 0 : 1) << k;
    }
}

TEST_F(RaceFlowUnit, EqualAndEmptyRunsSortByTheRule) {
    // Lengths 50, 50, 20: the exchange sort swaps slots 1 and 3 and then
    // leaves the equal 2 and 1 alone, giving 3, 2, 1; so -b2 on Model C
    // (own rival 3, the fastest) adds slot 2.
    set_run(0, 50);
    set_run(1, 50);
    set_run(2, 20);
    ProgramOptions.rivals_shown = 2;
    bikes[0].model = 2;
    setup_race();
    EXPECT_EQ(bikes[1].hidden, 1);
    EXPECT_EQ(bikes[2].hidden, 0);
    EXPECT_EQ(bikes[3].hidden, 0);
}

TEST_F(RaceFlowUnit, RaceClockSaturatesInsteadOfWrapping) {
    struct Case {
        uint16_t clock, budget, result;
    };
    const Case cases[] = {
        {0, 5, 5},         {65275, 5, 65280},    {65280, 5, 65285}, {65530, 5, 65535},
        {65531, 5, 65535}, {65000, 1000, 65535}, {65535, 0, 65535}, {10, 65535, 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(advance_race_clock(c.clock, c.budget), c.result) << c.clock << " + " << c.budget;
    }
    // pace_frame itself: the frame's Ticks have passed already.
    ProgramOptions.pace_ticks = 5;
    frame_ticks = 6;
    race_clock = 65000;
    frame_budget = 1000;
    pace_frame();
    EXPECT_EQ(frame_ticks.load(), 0);
    EXPECT_EQ(race_clock, 65535);
    EXPECT_EQ(race_end_test(), RaceEnd::ClockLimit);
}

TEST_F(RaceFlowUnit, GearKeysActOnThePressOnly) {
    struct Case {
        const char* name;
        std::vector<uint16_t> raw;
        std::vector<uint16_t> applied;
    };
    const uint16_t U = CTL_UP, D = CTL_DOWN, X = CTL_ACCEL;
    const Case cases[] = {
        {"held up shifts once", {U, U, U, U, 0, U}, {U, 0, 0, 0, 0, U}},
        {"up then down without release", {U, D, 0, D}, {U, 0, 0, D}},
        {"other keys pass", {U | X, U | X, X}, {U | X, X, X}},
        {"both gear keys", {U | D, U | D, 0}, {U | D, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shift_latch = false;
        std::vector<uint16_t> got;
        for (uint16_t raw : c.raw) got.push_back(filter_player_controls(raw));
        EXPECT_EQ(got, c.applied);
    }
    // Through the dynamics: held for 20 frames, one gear up.
    test::start_race();
    shift_latch = false;
    for (int f = 0; f < 20; ++f) {
        current_slot = 0;
        control_word = filter_player_controls(CTL_UP | CTL_ACCEL);
        update_bike();
    }
    EXPECT_EQ(bikes[0].gear, 1);
}

TEST_F(RaceFlowUnit, AutoCentringStraightensALetGoLean) {
    struct Case {
        bool auto_centre;
        int16_t lean;
        uint16_t raw;
        uint16_t applied;
    };
    const Case cases[] = {
        {true, 32, 0, CTL_RIGHT},
        {true, 4, CTL_ACCEL, CTL_ACCEL | CTL_RIGHT},
        {true, 180, 0, CTL_RIGHT},
        {true, 181, 0, CTL_LEFT},
        {true, 328, 0, CTL_LEFT},
        {true, 0, 0, 0},
        {true, 360, 0, 0},
        {true, 32, CTL_LEFT, CTL_LEFT},
        {true, 32, CTL_RIGHT, CTL_RIGHT},
        {false, 32, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.auto_centre << " lean " << c.lean << " raw " << c.raw);
        ProgramOptions.auto_centre = c.auto_centre;
        bikes[0].lean = c.lean;
        EXPECT_EQ(filter_player_controls(c.raw), c.applied);
    }
    // Let go at 32: upright after 8 frames, then left alone.
    ProgramOptions.auto_centre = true;
    test::start_race();
    bikes[0].lean = 32;
    for (int f = 0; f < 8; ++f) {
        current_slot = 0;
        control_word = filter_player_controls(0);
        update_bike();
    }
    EXPECT_EQ(bikes[0].lean, 0);
    EXPECT_EQ(filter_player_controls(0), 0);
}

TEST_F(RaceFlowUnit, EndTestsInTheirOrder) {
    struct Case {
        uint16_t frames;
        uint16_t clock;
        int16_t lap;
        RaceEnd end;
        bool results;
    };
    const Case cases[] = {
        {100, 1000, 2, RaceEnd::None, false},
        {9498, 65280, -1, RaceEnd::None, false},
        {9499, 1000, 3, RaceEnd::FrameLimit, true},  // lap 3 on the last frame: no run-out, results
        {9499, 65300, -2, RaceEnd::FrameLimit, false},
        {100, 65281, 3, RaceEnd::ClockLimit, true},
        {100, 65281, 1, RaceEnd::ClockLimit, false},
        {100, 1000, -2, RaceEnd::Backwards, false},  // a lap driven backwards: no results
        {100, 1000, 3, RaceEnd::Won, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " " << c.clock << " " << c.lap);
        frame_count = c.frames;
        race_clock = c.clock;
        bikes[0].lap = c.lap;
        EXPECT_EQ(race_end_test(), c.end);
        EXPECT_EQ(results_due(), c.results);
    }
}

// ---------------------------------------------------------------------------
// The real program, headless.

struct TraceRow {
    int frame = 0;
    uint64_t tick = 0;
    std::string phase;
    int slot = 0;
    int control = 0;
    // pos_x, pos_z, heading_fine, heading, lean, speed, rpm, gear, section,
    // lap, race_clock: what a ghost must reproduce.
    std::vector<int> state;
    int lean() const { return state[4]; }
    int rpm() const { return state[6]; }
    int gear() const { return state[7]; }
    int lap() const { return state[9]; }
    int race_clock() const { return state[10]; }
};

// The races of a trace file: per race, per frame, the four slots' rows.
using Race = std::vector<std::vector<TraceRow>>;

std::vector<Race> read_trace(const std::string& path) {
    std::istringstream in(test::read_file(path));
    std::string line;
    std::vector<Race> races;
    std::getline(in, line);
    EXPECT_EQ(line,
              "frame,tick,phase,slot,control,pos_x,pos_z,heading_fine,heading,lean,speed,rpm,gear,"
              "section,lap,race_clock");
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(cell);
        EXPECT_EQ(f.size(), 16u) << line;
        if (f.size() != 16) continue;
        TraceRow r;
        r.frame = std::stoi(f[0]);
        r.tick = std::stoull(f[1]);
        r.phase = f[2];
        r.slot = std::stoi(f[3]);
        r.control = std::stoi(f[4]);
        for (int i = 5; i < 16; ++i) r.state.push_back(std::stoi(f[i]));
        if (r.frame == 0 && r.slot == 0) races.emplace_back();
        if (races.empty()) continue;
        Race& race = races.back();
        if (r.slot == 0) race.emplace_back();
        race.back().push_back(r);
    }
    return races;
}

struct BeepEvent {
    uint64_t ms;
    std::string event;
    unsigned value;
};

std::vector<BeepEvent> read_beeps(const std::string& path) {
    std::istringstream in(test::read_file(path));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ms,event,value");
    std::vector<BeepEvent> out;
    while (std::getline(in, line)) {
        BeepEvent e{};
        char name[16] = {};
        unsigned long long ms = 0;
        if (std::sscanf(line.c_str(), "%llu,%15[a-z],%u", &ms, name, &e.value) == 3) {
            e.ms = ms;
            e.event = name;
            out.push_back(e);
        }
    }
    return out;
}

std::string block(uint16_t model, const std::vector<uint8_t>& run) {
    std::string b;
    b.push_back(static_cast<char>(model & 0xFF));
    b.push_back(static_cast<char>(model >> 8));
    b.push_back(static_cast<char>(run.size() & 0xFF));
    b.push_back(static_cast<char>(run.size() >> 8));
    b.append(run.begin(), run.end());
    b.push_back(static_cast<char>(RUN_END));
    return b;
}

// The course "oval.kvr" of the editor's making and its record file in a
// fresh directory; the player's winning ride planned in-process.
class RaceFlowE2E : public test::PlayDirectoryTest {
protected:
    void SetUp() override {
        PlayDirectoryTest::SetUp();
        test::save_editor_course(test::flow_course_points(), "oval.kvr");
        // Slot 1 (Model A): 4 frames; slot 2 (Model B, the player's
        // machine): empty; slot 3 (Model C): 10 frames.
        block_a_ = block(0, std::vector<uint8_t>(4, CTL_ACCEL));
        block_b_ = block(1, {});
        block_c_ = block(2, std::vector<uint8_t>(10, CTL_ACCEL | CTL_LEFT));
        test::write_file("oval.rec", block_a_ + block_b_ + block_c_);
    }

    // From program start to the green light: Race on the title menu, the
    // machine chooser opened and left with ESC, the course chooser, the
    // course loaded, Race Start. The shots cost no time.
    static void to_race(test::ScriptBuilder& s) {
        s.wait(140).shot("title.png").wait(10).tap("RETURN");
        s.wait(160);
        s.tap("RETURN").wait(20).shot("machine.png");
        s.tap("ESC");
        s.tap("DOWN").tap("RETURN").wait(20).shot("course.png");
        s.tap("RETURN").wait(20).shot("selection.png");
        s.tap("DOWN").tap("RETURN");
    }

    // The tick at which the first race frame reads its controls with the
    // default pacing, from a short run of the same start.
    uint64_t first_frame_tick() {
        test::ScriptBuilder s;
        to_race(s);
        s.wait(1200);
        const test::RunResult r = test::run_kvr(dir(), {"--trace=probe.csv"}, s.text());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<Race> races = read_trace(path("probe.csv"));
        if (races.empty() || races[0].empty()) {
            ADD_FAILURE() << "the probe race did not start";
            return 0;
        }
        fs::remove(path("probe.csv"));
        return races[0][0][0].tick;
    }

    std::string block_a_, block_b_, block_c_;
};

// A whole race from the title menu, the results and the save, then a second
// race on the course with the stored run as a ghost.
TEST_F(RaceFlowE2E, WholeRaceStoresTheGhostThatTheNextRaceReplays) {
    // The ride: the real dynamics on the course as the program loads it.
    std::strcpy(course_file_name, "oval    .KVR");
    ASSERT_EQ(load_course(), 0);
    const std::vector<uint16_t> plan = test::plan_winning_ride();
    ASSERT_EQ(bikes[0].lap, 3) << "the planned ride does not finish";
    const int n = static_cast<int>(plan.size());

    const uint64_t r0 = first_frame_tick();
    ASSERT_GT(r0, 0u);
    const uint64_t green = r0 - 6;
    constexpr int GOAL_FRAMES = 20;

    test::ScriptBuilder s;
    to_race(s);
    test::Timeline t;
    t.add(green - 200, "shot countdown.png");  // red lamps
    t.add(green - 120, "down Z");              // typed during the countdown: no effect
    t.add(green - 117, "up Z");
    add_controls(t, r0, 6, plan);
    t.add(r0 + 6 * 300 + 1, "shot race.png");
    t.add(r0 + 6 * (n + 10) + 1, "shot goal.png");
    const uint64_t leave = r0 + 6 * (n + GOAL_FRAMES);
    t.add(leave, "down RETURN");
    t.add(leave + 3, "up RETURN");
    // The results blink: five shots over more than one blink period.
    for (int i = 0; i < 5; ++i) t.add(leave + 200 + 3 * i, "shot results" + std::to_string(i) + ".png");
    t.emit(s);
    s.wait(10).tap("RETURN");  // stops the blinking; the save is offered
    s.wait(20).shot("save.png");
    s.tap("RETURN");  // yes
    // The second race: the course chosen again, the player stands still
    // until the ghost has ridden the whole recorded run, then ESC.
    s.wait(250).tap("RETURN");
    s.wait(160).tap("DOWN").tap("RETURN").wait(20).tap("RETURN").wait(20).tap("DOWN").tap("RETURN");
    s.wait(900 + 6 * (n + GOAL_FRAMES + 30));
    s.line("down ESC").wait(10).line("up ESC").wait(200);

    // -b1: of the rivals only the one on the player's machine is shown.
    const test::RunResult r =
        test::run_kvr(dir(), {"-b1", "--trace=trace.csv", "--beep-log=beep.csv"}, s.text());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Race> races = read_trace(path("trace.csv"));
    ASSERT_EQ(races.size(), 2u);
    const Race& first = races[0];
    ASSERT_EQ(static_cast<int>(first.size()), n + GOAL_FRAMES);

    // Race 1: every frame read its controls on time and applied the plan;
    // lap 3 on the last planned frame, then the goal run-out braking.
    for (int k = 0; k < n + GOAL_FRAMES; ++k) {
        const TraceRow& p = first[k][0];
        ASSERT_EQ(p.tick, r0 + 6u * k) << "frame " << k;
        ASSERT_EQ(p.race_clock(), 5 * (k + 1)) << "frame " << k;
        if (k < n) {
            ASSERT_EQ(p.phase, "race") << "frame " << k;
            ASSERT_EQ(p.control, plan[k]) << "frame " << k;
            ASSERT_EQ(p.lap() == 3, k == n - 1) << "frame " << k;
        } else {
            ASSERT_EQ(p.phase, "goal") << "frame " << k;
            ASSERT_NE(p.control & CTL_BRAKE, 0) << "frame " << k;
        }
    }

    // The beeps: three countdown beeps and the start beep, then the engine
    // note following the revolutions of every frame.
    const std::vector<BeepEvent> beeps = read_beeps(path("beep.csv"));
    std::size_t at = 0;
    while (at < beeps.size() && !(beeps[at].event == "divisor" && beeps[at].value == 10000)) ++at;
    ASSERT_LT(at + 11, beeps.size());
    const uint64_t b0 = beeps[at].ms;
    const std::vector<std::pair<uint64_t, std::string>> countdown = {
        {0, "divisor"}, {0, "on"},         {500, "off"}, {1000, "on"},  {1500, "off"}, {2000, "on"},
        {2500, "off"},  {3000, "divisor"}, {3000, "on"}, {3800, "off"}, {3800, "on"},
    };
    for (std::size_t i = 0; i < countdown.size(); ++i) {
        EXPECT_EQ(beeps[at + i].ms - b0, countdown[i].first) << i;
        EXPECT_EQ(beeps[at + i].event, countdown[i].second) << i;
    }
    EXPECT_EQ(beeps[at + 7].value, 5000u);
    // Lamps red at 250 Ticks after the curtain opened, green at 630.
    EXPECT_EQ(green * 10, b0 + 3800);
    at += countdown.size();
    uint64_t divisor = 5000;
    for (const auto& frame : first) {
        while (at < beeps.size() && beeps[at].ms <= frame[0].tick * 10) {
            if (beeps[at].event == "divisor") divisor = beeps[at].value;
            ASSERT_NE(beeps[at].event, "off") << "the engine note stopped at " << beeps[at].ms;
            ++at;
        }
        ASSERT_EQ(divisor, engine_tone_divisor(static_cast<int16_t>(frame[0].rpm())))
            << "frame " << frame[0].frame;
    }
    ASSERT_LT(at + 1, beeps.size());
    EXPECT_EQ(beeps[at].event, "off");  // the clean-up
    EXPECT_EQ(beeps[at + 1].event, "divisor");
    EXPECT_EQ(beeps[at + 1].value, 1229u);

    // The record file: the run in the block of Model B, the others as they
    // were, byte for byte.
    std::vector<uint8_t> run(plan.begin(), plan.end());
    EXPECT_EQ(test::read_file(path("oval.rec")), block_a_ + block(1, run) + block_c_);

    // Race 2: the ghost on Model B (slot 2) retraces race 1's player, frame
    // by frame, through the goal run-out (a finished run brakes the same way).
    const Race& second = races[1];
    ASSERT_GE(second.size(), first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
        const TraceRow& ghost = second[k][2];
        const TraceRow& player = first[k][0];
        ASSERT_EQ(ghost.control, player.control) << "frame " << k;
        ASSERT_EQ(ghost.state, player.state) << "frame " << k;
    }
    EXPECT_EQ(second.back()[0].phase, "race");  // left with ESC

    // What the player saw.
    const int shown_row_y = 30;  // inside the first results row, left of its texts
    std::set<uint32_t> first_row_fills;
    for (int i = 0; i < 5; ++i) {
        test::Image img;
        ASSERT_TRUE(test::load_png(path("results" + std::to_string(i) + ".png"), img)) << i;
        first_row_fills.insert(img.at(40, shown_row_y));
    }
    const auto rgb = [](int index) {
        const uint8_t* c = NORMAL_PALETTE[index];
        return (uint32_t{17u * c[0]} << 16) | (uint32_t{17u * c[1]} << 8) | (17u * c[2]);
    };
    // The player won: the first row is the player's, blinking 10 and 9.
    EXPECT_EQ(first_row_fills, (std::set<uint32_t>{rgb(10), rgb(9)}));
    // Then Rival C and Rival A (a little way from the start, both hidden:
    // black rows) and Rival B (shown, standing).
    test::Image results;
    ASSERT_TRUE(test::load_png(path("results0.png"), results));
    EXPECT_EQ(results.at(40, 96 + shown_row_y), rgb(0));
    EXPECT_EQ(results.at(40, 192 + shown_row_y), rgb(0));
    EXPECT_EQ(results.at(40, 288 + shown_row_y), rgb(9));
    for (const char* shot : {"machine.png", "course.png", "selection.png", "countdown.png", "race.png",
                             "goal.png", "save.png"}) {
        test::Image img;
        EXPECT_TRUE(test::load_png(path(shot), img)) << shot;
    }
    test::Image goal;
    ASSERT_TRUE(test::load_png(path("goal.png"), goal));
    // The banner's chequered patch (race rows are shown doubled).
    EXPECT_EQ(goal.at(180, 2 * 86), rgb(8));
    EXPECT_EQ(goal.at(180, 2 * 94), rgb(0));
}

// Short races: the start, some frames, ESC.
class ShortRace : public RaceFlowE2E {
protected:
    // Runs the start, then the timeline, then ESC at `esc` and a few
    // presses of RETURN once the curtain has closed; returns the first race.
    Race run(const std::vector<std::string>& options, test::Timeline& t, uint64_t esc,
             const std::string& after = "") {
        test::ScriptBuilder s;
        to_race(s);
        t.add(esc, "down ESC");
        t.add(esc + 3, "up ESC");
        t.emit(s);
        s.wait(250).line(after).tap("RETURN").wait(20).tap("RETURN").wait(20).tap("RETURN").wait(50);
        std::vector<std::string> args = options;
        args.push_back("--trace=short.csv");
        args.push_back("--beep-log=short_beep.csv");
        const test::RunResult r = test::run_kvr(dir(), args, s.text());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<Race> races = read_trace(path("short.csv"));
        EXPECT_GE(races.size(), 1u);
        return races.empty() ? Race{} : races[0];
    }
};

TEST_F(ShortRace, PaceOptionsSetTheFrameLengthAndTheBudget) {
    const uint64_t r0 = first_frame_tick();
    const uint64_t green = r0 - 6;
    struct Case {
        const char* option;
        uint64_t frame_ticks;
        int budget;
    };
    // -t9: ten Ticks and a budget of 9. -t0: at least one Tick (a frame
    // also waits for the next retrace when the last flip fell in the same
    // one) and a budget of 0, since the fallback budget is pace_ticks itself.
    const Case cases[] = {{"-t5", 6, 5}, {"-t9", 10, 9}, {"-t0", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        test::Timeline t;
        const Race race = run({c.option}, t, green + c.frame_ticks * 20);
        ASSERT_GE(race.size(), 10u);
        uint64_t previous = green;
        for (std::size_t k = 0; k < race.size(); ++k) {
            const uint64_t tick = race[k][0].tick;
            if (c.frame_ticks > 1) {
                EXPECT_EQ(tick, previous + c.frame_ticks) << k;
            } else {
                EXPECT_GE(tick, previous + 1) << k;
                EXPECT_LE(tick, previous + 2) << k;
            }
            previous = tick;
            EXPECT_EQ(race[k][0].race_clock(), c.budget * static_cast<int>(k + 1)) << k;
        }
        if (c.frame_ticks > 1) {
            EXPECT_EQ(race.size(), 19u);
        }
    }
}

TEST_F(ShortRace, FrameTimingOptionShowsTheCountersOnTheTextLayer) {
    const uint64_t r0 = first_frame_tick();
    for (const char* option : {"-s", "-f"}) {
        test::Timeline t;
        t.add(r0 + 6 * 10 + 1, std::string("shot ") + (option[1] == 'f' ? "timed" : "plain") + ".png");
        run({option}, t, r0 + 6 * 20);
    }
    test::Image plain, timed;
    ASSERT_TRUE(test::load_png(path("plain.png"), plain));
    ASSERT_TRUE(test::load_png(path("timed.png"), timed));
    // Identical pictures but for text cells 75..79 of row 24.
    int differ_inside = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= 600 && y >= 384;
            if (!inside) {
                ASSERT_EQ(plain.at(x, y), timed.at(x, y)) << x << "," << y;
            }
            differ_inside += inside && plain.at(x, y) != timed.at(x, y);
        }
    }
    EXPECT_GT(differ_inside, 20);
}

TEST_F(ShortRace, AutoCentringStraightensTheBikeWhenTheSteeringIsLetGo) {
    const uint64_t r0 = first_frame_tick();
    for (bool centre : {false, true}) {
        SCOPED_TRACE(centre);
        test::Timeline t;
        add_controls(t, r0, 6, std::vector<uint16_t>(10, CTL_LEFT));
        const Race race =
            run(centre ? std::vector<std::string>{"-c"} : std::vector<std::string>{}, t, r0 + 6 * 30);
        ASSERT_EQ(race.size(), 30u);
        for (int k = 0; k < 30; ++k) {
            const TraceRow& p = race[k][0];
            int lean = 4 * (k + 1) > 32 ? 32 : 4 * (k + 1);
            int control = CTL_LEFT;
            if (k >= 10) {
                lean = centre ? std::max(0, 32 - 4 * (k - 9)) : 32;
                control = centre && k < 18 ? CTL_RIGHT : 0;
            }
            EXPECT_EQ(p.lean(), lean) << "frame " << k;
            EXPECT_EQ(p.control, control) << "frame " << k;
        }
    }
}

TEST_F(ShortRace, KeysTypedDuringTheCountdownAndEscAbandonTheRace) {
    const uint64_t r0 = first_frame_tick();
    const uint64_t green = r0 - 6;
    const std::string record = test::read_file(path("oval.rec"));
    test::Timeline t;
    // During the lamps: the gear keys, steering, ESC, throttle and typing.
    uint64_t at = green - 300;
    for (const char* key : {"UP", "DOWN", "LEFT", "RIGHT", "ESC", "X", "RETURN", "SPACE", "KP8", "A", "B"}) {
        t.add(at, std::string("down ") + key);
        t.add(at + 3, std::string("up ") + key);
        at += 8;
    }
    // ESC on frame 30: the race is abandoned there.
    const Race race = run({}, t, r0 + 6 * 30, "shot after.png");
    ASSERT_EQ(race.size(), 30u);
    for (const auto& frame : race) {
        const TraceRow& p = frame[0];
        EXPECT_EQ(p.phase, "race");
        EXPECT_EQ(p.control, 0) << "frame " << p.frame;
        EXPECT_EQ(p.gear(), 0) << "frame " << p.frame;
        EXPECT_EQ(p.lean(), 0) << "frame " << p.frame;
    }
    // No results and nothing stored: after the race the title menu is back
    // (the RETURNs then only go to the selection screen), the record file is
    // as it was.
    test::Image title, after;
    ASSERT_TRUE(test::load_png(path("title.png"), title));
    ASSERT_TRUE(test::load_png(path("after.png"), after));
    EXPECT_EQ(title.rgb, after.rgb);
    EXPECT_EQ(test::read_file(path("oval.rec")), record);
}

}  // namespace

namespace {

// The native resolution through a whole race: once the curtain has opened,
// the countdown's three start pictures, the race frames and the goal
// run-out's frames are the native painter's (written by `native-shot`, at
// the race screen's size times two, with the lamps and the banner where
// the screen has them); the results are the original picture again. The
// trace and the shots are those of the same run without it.
TEST_F(RaceFlowE2E, TheNativeViewShowsTheCountdownTheRaceAndTheGoal) {
    std::strcpy(course_file_name, "oval    .KVR");
    ASSERT_EQ(load_course(), 0);
    const std::vector<uint16_t> plan = test::plan_winning_ride();
    ASSERT_EQ(bikes[0].lap, 3) << "the planned ride does not finish";
    const int n = static_cast<int>(plan.size());
    const uint64_t r0 = first_frame_tick();
    ASSERT_GT(r0, 0u);
    // The countdown ends at r0 - 6: the green lamps light 80 Ticks before,
    // the red ones 300 Ticks before those.
    const uint64_t start = r0 - 6, green = start - 80, red = green - 300;
    constexpr int GOAL_FRAMES = 20;
    test::ScriptBuilder s;
    to_race(s);
    test::Timeline t;
    t.add(red - 100, "native-shot 1280 400 dark.png");
    t.add(red - 100, "shot dark-original.png");
    t.add(red + 50, "native-shot 1280 400 red.png");
    t.add(green + 40, "native-shot 1280 400 green.png");
    add_controls(t, r0, 6, plan);
    t.add(r0 + 6 * 300 + 1, "native-shot 1280 400 race.png");
    t.add(r0 + 6 * 300 + 1, "shot race-original.png");
    t.add(r0 + 6 * (n + 10) + 1, "native-shot 1280 400 goal.png");
    const uint64_t leave = r0 + 6 * (n + GOAL_FRAMES);
    t.add(leave, "down RETURN");
    t.add(leave + 3, "up RETURN");
    t.add(leave + 200, "native-shot 1280 400 results.png");
    t.add(leave + 200, "shot results.png");
    t.emit(s);

    std::string trace[2], shots[2];
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "original");
        for (const char* f : {"dark.png", "red.png", "green.png", "race.png", "goal.png", "results.png"})
            fs::remove(path(f));
        std::vector<std::string> args = {"--trace=native.csv"};
        if (native) args.push_back("--render=native");
        const test::RunResult r = test::run_kvr(dir(), args, s.text());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        trace[native] = test::read_file(path("native.csv"));
        for (const char* f : {"dark-original.png", "race-original.png", "results.png"})
            shots[native] += test::read_file(path(f));
        const std::vector<Race> races = read_trace(path("native.csv"));
        ASSERT_EQ(races.size(), 1u);
        ASSERT_EQ(static_cast<int>(races[0].size()), n + GOAL_FRAMES);
        // The results are never native: that native-shot writes nothing.
        EXPECT_NE(r.err.find("no native picture to write as results.png"), std::string::npos) << r.err;
        if (!native) {
            for (const char* f : {"dark.png", "red.png", "green.png", "race.png", "goal.png"})
                EXPECT_FALSE(fs::exists(path(f))) << f;
            continue;
        }
        const auto rgb = [](int index) {
            const uint8_t* c = NORMAL_PALETTE[index];
            return (uint32_t{17u * c[0]} << 16) | (uint32_t{17u * c[1]} << 8) | (17u * c[2]);
        };
        // Race screen pixel (x, y) is the canvas block at (2x, 2y).
        struct Look {
            const char* file;
            int x, y, colour;
        };
        const Look looks[] = {
            // The lamps: the top row red only with the red lamps, the bottom
            // row green only with the green ones, each with its white
            // crescent on top.
            {"dark.png", 310, 62, 0},
            {"dark.png", 310, 92, 0},
            {"dark.png", 310, 56, 15},
            {"red.png", 310, 62, 2},
            {"red.png", 330, 62, 2},
            {"red.png", 310, 92, 0},
            {"green.png", 310, 62, 0},
            {"green.png", 330, 92, 12},
            {"green.png", 310, 86, 15},
            {"green.png", 320, 75, 8},  // the housing between the lamps
            // The goal banner: its black box and a grey check.
            {"goal.png", 175, 100, 0},
            {"goal.png", 183, 87, 8},
            // The cockpit in every one: the dashboard black, the grey panel.
            {"race.png", 160, 190, 0},
            {"race.png", 190, 195, 8},
            {"goal.png", 190, 195, 8},
        };
        for (const Look& l : looks) {
            test::Image img;
            ASSERT_TRUE(test::load_png(path(l.file), img)) << l.file;
            ASSERT_EQ(img.width, 1280);
            ASSERT_EQ(img.height, 400);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    EXPECT_EQ(img.at(2 * l.x + dx, 2 * l.y + dy), rgb(l.colour))
                        << l.file << " at " << l.x << "," << l.y;
        }
    }
    EXPECT_EQ(trace[0], trace[1]);
    EXPECT_EQ(shots[0], shots[1]);
}

// The goal run-out: SPACE and ESC leave it at once, like RETURN, and the
// results follow; without a key it lasts until the race clock has passed
// 65280.
TEST_F(RaceFlowE2E, GoalRunOutLeavesOnSpaceOrEscAndOtherwiseEndsAfterTheClockLimit) {
    std::strcpy(course_file_name, "oval    .KVR");
    ASSERT_EQ(load_course(), 0);
    const std::vector<uint16_t> plan = test::plan_winning_ride();
    ASSERT_EQ(bikes[0].lap, 3) << "the planned ride does not finish";
    const int n = static_cast<int>(plan.size());
    const uint64_t r0 = first_frame_tick();
    ASSERT_GT(r0, 0u);
    const auto rgb = [](int index) {
        const uint8_t* c = NORMAL_PALETTE[index];
        return (uint32_t{17u * c[0]} << 16) | (uint32_t{17u * c[1]} << 8) | (17u * c[2]);
    };
    // 65280 / 5 frames keep the clock at or below the limit; one more frame
    // passes it.
    constexpr int CLOCK_LIMIT_FRAMES = 65280 / 5 + 1;

    struct Case {
        const char* key;  // nullptr: no key
        int goal_frames;
    };
    const Case cases[] = {{"SPACE", 7}, {"ESC", 3}, {nullptr, CLOCK_LIMIT_FRAMES - n}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "no key");
        test::ScriptBuilder s;
        to_race(s);
        test::Timeline t;
        add_controls(t, r0, 6, plan);
        const uint64_t leave = r0 + 6 * static_cast<uint64_t>(n + c.goal_frames);
        if (c.key) {
            t.add(leave, std::string("down ") + c.key);
            t.add(leave + 3, std::string("up ") + c.key);
        }
        t.add(leave + 200, "shot results.png");
        t.emit(s);
        fs::remove(path("goal.csv"));
        const test::RunResult r = test::run_kvr(dir(), {"--trace=goal.csv"}, s.text());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<Race> races = read_trace(path("goal.csv"));
        ASSERT_EQ(races.size(), 1u);
        const Race& race = races[0];
        ASSERT_EQ(static_cast<int>(race.size()), n + c.goal_frames);
        for (int k = n; k < n + c.goal_frames; ++k) ASSERT_EQ(race[k][0].phase, "goal") << "frame " << k;
        if (!c.key) {
            EXPECT_EQ(race.back()[0].race_clock(), 5 * CLOCK_LIMIT_FRAMES);
            EXPECT_GT(race.back()[0].race_clock(), 65280);
        }
        // The results: the winner's row (the player's, blinking 10 and 9).
        test::Image img;
        ASSERT_TRUE(test::load_png(path("results.png"), img));
        const uint32_t fill = img.at(40, 30);
        EXPECT_TRUE(fill == rgb(10) || fill == rgb(9)) << std::hex << fill;
    }
}

}  // namespace
