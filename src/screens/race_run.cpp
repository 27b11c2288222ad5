#include "screens/race_run.h"

#include <optional>
#include <string>
#include <vector>

#include "base/wrap16.h"
#include "game/dynamics.h"
#include "game/extras.h"
#include "game/ghost.h"
#include "game/program_options.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/splits.h"
#include "game/trace.h"
#include "game/track.h"
#include "host/help.h"
#include "host/key_bindings.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/cockpit_shapes.h"
#include "scene/tween.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "screens/results.h"
#include "screens/selection.h"

namespace kvr {

namespace {

// Countdown instants, in Ticks after the curtain has opened.
constexpr uint16_t RED_LAMPS_AT = 250;
constexpr uint16_t BEEP_TIMES[3][2] = {{250, 300}, {350, 400}, {450, 500}};  // on, off
constexpr uint16_t GREEN_LAMPS_AT = 550;
constexpr uint16_t START_BEEP_OFF_AT = 630;
constexpr uint16_t COUNTDOWN_BEEP_DIVISOR = 10000;
constexpr uint16_t START_BEEP_DIVISOR = 5000;

constexpr uint16_t GOAL_LEAVE_KEYS = CTL_ESC | CTL_RETURN | CTL_SPACE;

// A value for a two-cell "#2" field: its last two decimal digits are kept
// when it is too large for the formatter's signed 16 bits.
int16_t two_digit_field(uint16_t v) { return wrap16(v > 32767 ? v % 10000 + 10000 : v); }

// Waits until countdown_ticks reaches `t`, discarding every typed key, so
// that nothing typed during the countdown reaches the race.
void wait_countdown_until(uint16_t t) {
    // The counter is read again after each wait, and a time already past returns at once: at 100
    // with t = 250 the wait is 150 Ticks.
    for (;;) {
        flush_keys();
        const uint16_t now = countdown_ticks.load();
        if (now >= t) return;
        wait_for_ticks(static_cast<uint16_t>(t - now));
    }
}

// The race's splits: prepared before the set-up when the player asked
// for them, shown in the window's notice for 2 s each.
struct RaceSplits {
    bool on = false;       // a reference is prepared
    bool showing = false;  // shown in the window (the toggle key)
    SplitTimer timer;
    uint32_t clear_at = 0;  // tick when the shown split goes
};
RaceSplits& race_splits() {
    static RaceSplits s;
    return s;
}

constexpr uint32_t SPLIT_SHOWN_TICKS = 200;  // 2 s
constexpr uint32_t AHEAD_INK = 0x40FF40, BEHIND_INK = 0xFF5050;

void split_after_frame(uint32_t tick) {
    RaceSplits& s = race_splits();
    if (!s.on) return;
    const int key = host::game_key_info(host::GameKey::Splits).code;
    if (key >= 0 && key_pressed_since(static_cast<uint8_t>(key))) {
        s.showing = !s.showing;
        if (!s.showing) host::set_notice("");
    }
    const BikeState& me = bikes[0];
    if (const std::optional<Split> split =
            s.timer.after_frame(static_cast<int>(frame_count) - 1, me.lap, me.section, frame_budget)) {
        splits_log_write(*split);
        if (s.showing) {
            const std::string where = split->section == 0 ? "Lap " + std::to_string(split->lap) : "Split";
            host::set_notice(where + " " + split_text(split->gap_ticks),
                             split->gap_ticks < 0 ? AHEAD_INK : BEHIND_INK);
            s.clear_at = tick + SPLIT_SHOWN_TICKS;
        }
    }
    if (s.clear_at != 0 && tick >= s.clear_at) {
        s.clear_at = 0;
        host::set_notice("");
    }
}

// Leaves the page unshown, so that goal_run_out can add its banner before show_picture.
void flip_race_frame() {
    begin_picture();
    draw_race_frame();
}

}  // namespace

void draw_goal_banner() {
    using namespace cockpit_shapes;
    fill_box(GOAL_BOX[0], GOAL_BOX[1], GOAL_BOX[2], GOAL_BOX[3], 0);
    for_each_goal_check([](int x0, int y0, int x1, int y1) {
        fill_box(wrap16(x0), wrap16(y0), wrap16(x1), wrap16(y1), GOAL_CHECK_COLOUR);
    });
    draw_big_text(GOAL_TEXT_X, GOAL_TEXT_Y, GOAL_TEXT_SCALE, GOAL_TEXT_STYLE, GOAL_TEXT);
}

void prepare_race_splits() {
    RaceSplits& s = race_splits();
    s = RaceSplits{};
    const bool asked = Extras.splits != SplitsReference::Off || !Extras.splits_path.empty();
    if (!asked) return;
    std::vector<uint8_t> run;
    int model = 0;
    if (!choose_split_reference(Extras.splits == SplitsReference::Best, bikes[0].model, run, model)) return;
    s.timer.prepare(run.data(), model);
    s.on = s.timer.ready();
    s.showing = Extras.splits != SplitsReference::Off;
    // A press before the race does not toggle it.
    const int key = host::game_key_info(host::GameKey::Splits).code;
    if (key >= 0) (void)key_pressed_since(static_cast<uint8_t>(key));
}

std::string race_lap_gaps() {
    const RaceSplits& s = race_splits();
    if (!s.on || !s.showing) return "";
    std::string text;
    for (const Split& split : s.timer.lap_splits())
        if (split.lap >= 1)
            text += (text.empty() ? "Gap  Lap" : "  Lap") + std::to_string(split.lap) + " " +
                    split_text(split.gap_ticks);
    return text;
}

void draw_start_scene(int lamp_state) {
    begin_picture();
    draw_start_picture(lamp_state);
    show_picture();
}

void countdown(NativeStills* native) {
    // The curtain is the original screen's: the start pictures show at the
    // window's size once it is open.
    auto show_native = [native](int lamps) {
        if (native) native->start_picture(lamps);
    };
    countdown_ticks = 0;
    draw_start_scene(LAMPS_DARK);
    const uint16_t measured = countdown_ticks.load();
    // A slow machine takes its drawing time as the budget.
    frame_budget = measured > QUICK_FRAME_TICKS ? measured : ProgramOptions.pace_ticks;
    open_curtain();
    show_native(LAMPS_DARK);

    countdown_ticks = 0;
    wait_countdown_until(RED_LAMPS_AT);
    draw_start_scene(LAMPS_RED);
    show_native(LAMPS_RED);
    set_beep_divisor(COUNTDOWN_BEEP_DIVISOR);
    for (int i = 0; i < 3; ++i) {
        wait_countdown_until(BEEP_TIMES[i][0]);
        beeper_on();
        wait_countdown_until(BEEP_TIMES[i][1]);
        beeper_off();
    }
    wait_countdown_until(GREEN_LAMPS_AT);
    draw_start_scene(LAMPS_GREEN);
    show_native(LAMPS_GREEN);
    set_beep_divisor(START_BEEP_DIVISOR);
    beeper_on();
    wait_countdown_until(START_BEEP_OFF_AT);
    beeper_off();

    race_clock = 0;
    frame_ticks = 0;
}

void wait_frame_time() {
    // The frame ends at the (pace_ticks + 1)-th Tick after the reset.
    for (uint16_t n = frame_ticks.load(); n <= ProgramOptions.pace_ticks; n = frame_ticks.load())
        wait_for_ticks(static_cast<uint16_t>(ProgramOptions.pace_ticks + 1 - n));
    frame_ticks = 0;
}

void pace_frame() {
    wait_frame_time();
    race_clock = advance_race_clock(race_clock, frame_budget);
}

void goal_run_out() {
    host::set_help_screen(host::HelpScreen::Goal);
    NativeStills native;
    while (race_clock <= RACE_CLOCK_LIMIT) {
        native.goal_frame_begins();
        flip_race_frame();
        draw_goal_banner();
        show_picture();
        pace_frame();

        const uint32_t tick = ticks_since_start();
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
    host::set_help_screen(host::HelpScreen::Race);
    install_timer();
    // The start pictures at the window's size, with the native resolution,
    // until the race's first frame.
    NativeStills native;
    countdown(&native);
    beeper_on();  // the engine note
    trace_begin_race();

    // Smooth motion, when asked for: the window shows pictures between
    // these frames; the goal run-out's frames show as they are.
    TweenFrames tweens;
    for (;;) {
        tweens.frame_begins();
        flip_race_frame();
        show_picture();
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
        control_word = filter_player_controls(control_word);
        update_bike();
        record_frame();
        step_rivals();
        set_beep_divisor(engine_tone_divisor(bikes[0].rpm));
        trace_race_frame(tick, TracePhase::Race);
        split_after_frame(tick);

        const RaceEnd end = race_end_test();
        if (end == RaceEnd::None) continue;
        tweens.stop();
        if (end == RaceEnd::Won) goal_run_out();
        break;
    }

    // The curtain closes over the original screen.
    tweens.stop();
    end_recording();
    if (race_splits().clear_at != 0) host::set_notice("");
    remove_timer();
    beeper_off();
    set_default_beep_tone();
    close_curtain();
}

}  // namespace kvr
