/*
 * Takes one race from the selection screen to the results. Each pass of the frame loop draws on
 * the hidden page, flips it in, waits out the pace, then moves the player's bike and the rivals
 * and tests for an end. Bikes are stepped through the shared control_word and current_slot, which
 * must be set before each update_bike. The countdown fixes frame_budget, the amount every later
 * frame adds to race_clock.
 */
#include "race/race_sequence.h"

#include "course/track.h"
#include "frame/controls.h"
#include "frame/curtain.h"
#include "frame/options.h"
#include "frame/page_flip.h"
#include "platform/draw.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "race/dynamics.h"
#include "race/ghost.h"
#include "race/race_state.h"
#include "race/results.h"
#include "race/selection.h"
#include "race/trace.h"
#include "scene/cockpit.h"

namespace kvr {

namespace {

// Countdown instants, in Ticks after the curtain has opened.
constexpr uint16_t RED_LAMPS_AT = 250;
constexpr uint16_t BEEP_TIMES[3][2] = {{250, 300}, {350, 400}, {450, 500}};  // on, off
constexpr uint16_t GREEN_LAMPS_AT = 550;
constexpr uint16_t START_BEEP_OFF_AT = 630;
constexpr uint16_t COUNTDOWN_BEEP_DIVISOR = 10000;
constexpr uint16_t START_BEEP_DIVISOR = 5000;

constexpr uint16_t GEAR_KEYS = CTL_UP | CTL_DOWN;
constexpr uint16_t STEER_KEYS = CTL_LEFT | CTL_RIGHT;
constexpr uint16_t GOAL_LEAVE_KEYS = CTL_ESC | CTL_RETURN | CTL_SPACE;

// "ＧＯＡＬ!!"
constexpr char GOAL_TEXT[] = "\x82\x66\x82\x6e\x82\x60\x82\x6b!!";

int16_t i16(int v) { return static_cast<int16_t>(v); }

// A value for a two-cell "#2" field: its last two decimal digits are kept
// when it is too large for the formatter's signed 16 bits.
int16_t two_digit_field(uint16_t v) { return i16(v > 32767 ? v % 10000 + 10000 : v); }

// Waits until countdown_ticks reaches `t`, discarding every typed key, so
// that nothing typed during the countdown reaches the race.
void wait_countdown_until(uint16_t t) {
    // Keys are flushed before the test, so a flush happens even if t has already passed. All
    // instants count from one reset, so a slow draw delays its own step without shifting the later
    // ones.
    for (;;) {
        flush_keys();
        if (countdown_ticks.load() >= t) return;
        wait_for_tick();
    }
}

// The player's lean straightened by one step: right while leaning left
// (1..180), left while leaning right (181..359), nothing when upright.
uint16_t straighten_up(int16_t lean) {
    if (lean >= 1 && lean <= 180) return CTL_RIGHT;
    if (lean >= 181 && lean <= 359) return CTL_LEFT;
    return 0;
}

void draw_goal_banner() {
    fill_box(174, 83, 465, 116, 0);
    // Chequers of 16 by 8 pixels on both sides of the text: at r = 0 the left ones start at x =
    // 176 and 208, at r = 8 they shift to 192 and 224.
    for (int r = 0; r <= 24; r += 8) {
        const int c0 = r % 16 == 0 ? 0 : 16;
        for (int c = c0; c <= c0 + 32; c += 32) {
            fill_box(i16(176 + c), i16(84 + r), i16(191 + c), i16(91 + r), 8);
            fill_box(i16(400 + c), i16(84 + r), i16(415 + c), i16(91 + r), 8);
        }
    }
    draw_big_text(240, 84, 2, 0x37, GOAL_TEXT);
}

// Draws on the page not being shown. The caller flips it in with set_display_page(page_toggle),
// which leaves room to add an overlay such as the goal banner first.
void flip_race_frame() {
    page_toggle ^= 1;
    set_draw_page(page_toggle);
    draw_race_frame();
}

}  // namespace

uint16_t advance_race_clock(uint16_t clock, uint16_t budget) {
    // Summed in 32 bits: 65000 + 600 gives 65600 and is held at 65535, while a 16-bit sum would
    // wrap to 64 and slip under the clock limit.
    const uint32_t sum = uint32_t{clock} + budget;
    return static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

void setup_race() {
    // Steps one point at a time until the next point starts with END_MARK, so s stays on the last
    // real point. The capacity test keeps the look-ahead inside the table when there is no mark.
    int s = 0;
    while (s + 2 * EDGES_PER_POINT < TRACK_CAPACITY && edge_x[s + EDGES_PER_POINT] != END_MARK)
        s += EDGES_PER_POINT;
    last_section = i16(s);

    for (int k = 1; k < BIKE_SLOTS; ++k) {
        const int n = run_frames(ghost_runs[k - 1]);
        bikes[k].run_length = n == 0 ? EMPTY_RUN_LENGTH : i16(n);
        bike_order[k] = i16(k);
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
        // Rival slots are model + 1. With two rivals shown and model 1, own is slot 2; if slot 2
        // is also the fastest, the next in bike_order is shown, so the same rival is not picked
        // twice.
        const int own = (model >= 0 && model <= 2) ? model + 1 : 0;  // the rival on the player's machine
        if (shown >= 1 && own != 0) bikes[own].hidden = 0;
        if (shown >= 2) {
            const int fastest = bike_order[1] == own ? bike_order[2] : bike_order[1];
            bikes[fastest].hidden = 0;
        }
    }

    for (int k = 0; k < BIKE_SLOTS; ++k) {
        BikeState& b = bikes[k];
        b.pos_x = StartPose.x;
        b.pos_y = StartPose.y;
        b.pos_z = StartPose.z;
        b.pitch = StartPose.pitch;
        b.heading = StartPose.heading;
        // Heading in 64ths: 90 becomes 5760.
        b.heading_fine = i16(StartPose.heading * 64);
        b.lean = StartPose.lean;
        b.lap = 0;
        b.section = 0;
        b.speed = 0;
        b.rpm = 0;
        b.gear = 0;
        b.ghost_pos = 0;
        b.applied_control = 0;
        // The order by run length served only to choose the visible rivals; the race starts from
        // plain slot order.
        bike_order[k] = i16(k);
    }
    bike_order[BIKE_SLOTS] = BIKE_ORDER_END;
    bikes[0].hidden = 0;

    reset_lap_time_text();
    frame_count = 0;
    shift_latch = false;
    frame_budget = 0;
}

// The timer must already be installed, or countdown_ticks stays at 0 and the waits do not end.
void countdown() {
    countdown_ticks = 0;
    draw_start_scene(LAMPS_DARK);
    const uint16_t measured = countdown_ticks.load();
    // A slow machine takes its drawing time as the budget.
    frame_budget = measured > QUICK_FRAME_TICKS ? measured : ProgramOptions.pace_ticks;
    open_curtain();

    // Reset again so that the time spent on the first scene and the curtain does not count towards
    // the lamp and beep instants.
    countdown_ticks = 0;
    wait_countdown_until(RED_LAMPS_AT);
    draw_start_scene(LAMPS_RED);
    set_beep_divisor(COUNTDOWN_BEEP_DIVISOR);
    for (int i = 0; i < 3; ++i) {
        wait_countdown_until(BEEP_TIMES[i][0]);
        beeper_on();
        wait_countdown_until(BEEP_TIMES[i][1]);
        beeper_off();
    }
    wait_countdown_until(GREEN_LAMPS_AT);
    draw_start_scene(LAMPS_GREEN);
    set_beep_divisor(START_BEEP_DIVISOR);
    beeper_on();
    wait_countdown_until(START_BEEP_OFF_AT);
    beeper_off();

    race_clock = 0;
    frame_ticks = 0;
}

void pace_frame() {
    while (frame_ticks.load() <= ProgramOptions.pace_ticks) wait_for_tick();
    frame_ticks = 0;
    // Adds the fixed budget, not the time really taken: with a budget of 6, a frame that lasted 9
    // Ticks still adds 6.
    race_clock = advance_race_clock(race_clock, frame_budget);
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
        // Both 0 and 360 are upright. A lean of 20 steers right and one of 340 steers left, back
        // towards upright.
        const int16_t lean = bikes[0].lean;
        if (lean != 0 && lean != 360) controls |= lean <= 180 ? CTL_RIGHT : CTL_LEFT;
    }
    return controls;
}

// The order matters when two ends fall on one frame: reaching the frame limit while completing lap
// 3 gives FrameLimit, which skips the goal run-out, yet results_due still holds because it looks
// at the lap alone.
RaceEnd race_end_test() {
    if (frame_count >= RACE_FRAME_LIMIT) return RaceEnd::FrameLimit;
    if (race_clock > RACE_CLOCK_LIMIT) return RaceEnd::ClockLimit;
    if (bikes[0].lap == LAP_BACKWARDS_END) return RaceEnd::Backwards;
    if (bikes[0].lap == LAPS_TO_WIN) return RaceEnd::Won;
    return RaceEnd::None;
}

bool results_due() { return bikes[0].lap == LAPS_TO_WIN; }

// Nothing is recorded here, so the stored run ends with the winning frame. The clock carries on
// from the race, and its limit ends the loop if no key does.
void goal_run_out() {
    while (race_clock <= RACE_CLOCK_LIMIT) {
        flip_race_frame();
        draw_goal_banner();
        set_display_page(page_toggle);
        pace_frame();

        const uint32_t tick = ticks_since_start();
        // Read only to look for a leave key; the braking controls replace it below.
        control_word = read_controls();
        if (control_word & GOAL_LEAVE_KEYS) return;
        current_slot = 0;
        flush_keys();
        // The player's bike brakes to a stop and straightens up.
        control_word = static_cast<uint16_t>(CTL_BRAKE | straighten_up(bikes[0].lean));
        update_bike();
        step_rivals();
        set_beep_divisor(engine_tone_divisor(bikes[0].rpm));
        trace_race_frame(tick, TracePhase::Goal);
    }
}

void run_race() {
    install_timer();
    countdown();
    // Sounds at the start beep's pitch until the first frame sets the engine divisor.
    beeper_on();  // the engine note
    trace_begin_race();

    for (;;) {
        flip_race_frame();
        set_display_page(page_toggle);
        if (ProgramOptions.show_timing) {
            write_text_cells(75, 24, 7, "#2/#2",
                             {two_digit_field(frame_ticks.load()), two_digit_field(frame_budget)});
        }
        pace_frame();

        current_slot = 0;
        flush_keys();
        const uint32_t tick = ticks_since_start();
        control_word = read_controls();
        if (control_word & CTL_ESC) break;  // the race is abandoned
        // The filtered value is what gets recorded, because step_rivals replays the bytes without
        // filtering them again.
        control_word = filter_player_controls(control_word);
        update_bike();
        // Must come before step_rivals, which overwrites control_word for each rival.
        record_frame();
        step_rivals();
        set_beep_divisor(engine_tone_divisor(bikes[0].rpm));
        trace_race_frame(tick, TracePhase::Race);

        const RaceEnd end = race_end_test();
        if (end == RaceEnd::None) continue;
        if (end == RaceEnd::Won) goal_run_out();
        break;
    }

    // Every way out of the loop passes here. Without the terminator, a recording shorter than the
    // previous one would run on into that one's leftover bytes when run_frames measures it.
    end_recording();
    remove_timer();
    beeper_off();
    set_default_beep_tone();
    close_curtain();
}

uint8_t race_sequence() {
    if (select_machine_and_course() == SELECT_BACK) return 0xFF;
    enter_race_mode();
    setup_race();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    run_race();
    // The results table reaches down to y = 376, so the 400-line mode has to be back before it is
    // drawn.
    enter_menu_mode();
    if (results_due()) show_results();
    return 0;
}

}  // namespace kvr
