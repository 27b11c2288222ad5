/*
 * Plays a WatchRide back on the race screen under the player's keys. watch_run sets up race mode,
 * timer, countdown and beeper, hands the loop to Watching, then takes the setup down again. Each
 * pass draws the current frame, waits out the frame time, reads the keys and only then moves the
 * ride, by no step, one or several. Drawing and engine tone both read the global bikes, so another
 * rider's view is a swap of slots that lasts for one drawing.
 */
#include "screens/watch_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "game/controls.h"
#include "game/dynamics.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/trace.h"
#include "host/help.h"
#include "host/key_bindings.h"
#include "host/machine.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "screens/race_run.h"

namespace kvr {

namespace {

using host::GameKey;

// Speeds in quarters: 1/4x .. 8x; 1x is the fourth.
constexpr int SPEED_QUARTERS[] = {1, 2, 4, 8, 16, 32};
constexpr int SPEED_COUNT = 6;
// Index into SPEED_QUARTERS: entry 2 is 4 quarters, or 1x.
constexpr int NORMAL_SPEED = 2;
constexpr int JUMP_TICKS = 500;  // 5 s

constexpr uint16_t GOAL_LEAVE_KEYS = CTL_ESC | CTL_RETURN | CTL_SPACE;

bool pressed(GameKey k) {
    const int code = host::game_key_info(k).code;
    return code >= 0 && key_pressed_since(static_cast<uint8_t>(code));
}

// Asks for each key from Runs onward and drops the answers, so that presses made during the
// countdown do not act on the first watched frame.
void forget_presses() {
    for (int k = static_cast<int>(GameKey::Runs); k < host::GAME_KEY_COUNT; ++k)
        (void)pressed(static_cast<GameKey>(k));
}

const char* speed_text(int speed) {
    static const char* const TEXTS[SPEED_COUNT] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x"};
    return TEXTS[speed];
}

const char* rider_name(int slot) {
    static const char* const NAMES[BIKE_SLOTS] = {"the run", "Rival A", "Rival B", "Rival C"};
    return NAMES[slot];
}

class Watching {
public:
    explicit Watching(WatchRide& ride) : ride_(ride) {}

    void run() {
        for (;;) {
            draw_watch_frame(ride_, view_);
            show_notice();
            wait_frame_time();
            const uint32_t tick = ticks_since_start();
            flush_keys();
            const uint16_t controls = read_controls();
            const uint16_t leave_keys = ride_.phase() == WatchPhase::Goal ? GOAL_LEAVE_KEYS : CTL_ESC;
            if (controls & leave_keys) return;
            take_controls(tick);
            if (!paused_) play(tick);
            set_beep_divisor(engine_tone_divisor(bikes[view_].rpm));
            // Tested only when not paused: a ride paused at its end stays on screen and can still
            // be stepped or jumped back.
            if (ride_.phase() == WatchPhase::Over && !paused_) return;
        }
    }

private:
    void step(uint32_t tick) {
        if (ride_.phase() == WatchPhase::Over) return;
        ride_.step();
        // Frames ridden again after a jump back are not traced twice: back from 300 to 100, rows
        // resume at 301.
        if (ride_.frame() > traced_) {
            traced_ = ride_.frame();
            trace_race_frame(tick,
                             ride_.phase_of_last() == WatchPhase::Race ? TracePhase::Race : TracePhase::Goal);
        }
    }

    void go_to(int frame, uint32_t tick) {
        frame = std::max(frame, 0);
        // Only going back needs a seek. Going forward runs through step, so that skipped frames
        // still get their trace rows, all with the same tick.
        if (frame < ride_.frame()) ride_.seek(frame);
        while (ride_.frame() < frame && ride_.phase() != WatchPhase::Over) step(tick);
    }

    void play(uint32_t tick) {
        const int quarters = SPEED_QUARTERS[speed_];
        if (quarters >= 4) {
            for (int i = 0; i < quarters / 4; ++i) step(tick);
            return;
        }
        // Slower than 1x: one step every 4 / quarters frame times.
        if (++slow_count_ >= 4 / quarters) {
            slow_count_ = 0;
            step(tick);
        }
    }

    void take_controls(uint32_t tick) {
        // The jump in frames: a budget of 6 ticks gives 500 / 6 = 83. The inner max prevents a
        // division by zero, the outer one a jump of no frames.
        const int jump = std::max(1, JUMP_TICKS / std::max<int>(1, ride_.frame_budget()));
        if (pressed(GameKey::WatchPause)) paused_ = !paused_;
        if (pressed(GameKey::WatchSlower) && speed_ > 0) --speed_;
        if (pressed(GameKey::WatchFaster) && speed_ < SPEED_COUNT - 1) ++speed_;
        // Both frame keys are read even while running, so that a press made then is not left over
        // for the next pause.
        const bool back = pressed(GameKey::WatchFrameBack);
        const bool forward = pressed(GameKey::WatchFrameForward);
        if (paused_ && back) go_to(ride_.frame() - 1, tick);
        if (paused_ && forward) step(tick);
        if (pressed(GameKey::WatchJumpBack)) go_to(ride_.frame() - jump, tick);
        if (pressed(GameKey::WatchJumpForward)) go_to(ride_.frame() + jump, tick);
        if (pressed(GameKey::WatchRestart)) go_to(0, tick);
        if (pressed(GameKey::WatchView)) view_ = next_watch_view(ride_, view_);
    }

    void show_notice() {
        char text[96];
        std::snprintf(text, sizeof text, "%s %s  frame %d  view: %s", paused_ ? "paused" : "watch",
                      speed_text(speed_), ride_.frame(), rider_name(view_));
        host::set_notice(text);
    }

    WatchRide& ride_;
    int view_ = 0;
    int speed_ = NORMAL_SPEED;
    int slow_count_ = 0;
    bool paused_ = false;
    int traced_ = 0;
};

// Draws with slot `view`'s bike in slot 0's place, where the scene looks
// from, and slot 0's in its place.
class ViewSwap {
public:
    explicit ViewSwap(int view) : view_(view) {
        if (view_ != 0) std::swap(bikes[0], bikes[view_]);
    }
    ~ViewSwap() {
        if (view_ != 0) std::swap(bikes[0], bikes[view_]);
    }
    // A copy's destructor would swap the bikes a second time.
    ViewSwap(const ViewSwap&) = delete;
    ViewSwap& operator=(const ViewSwap&) = delete;

private:
    int view_;
};

}  // namespace

int next_watch_view(const WatchRide& ride, int view) {
    // Counting up to BIKE_SLOTS tries `view` itself last: with four slots, view 2 tries 3, 0, 1,
    // 2.
    for (int i = 1; i <= BIKE_SLOTS; ++i) {
        const int slot = (view + i) % BIKE_SLOTS;
        if (ride.rides(slot)) return slot;
    }
    return 0;
}

void draw_watch_frame(const WatchRide& ride, int view) {
    begin_picture();
    {
        // A slot that does not ride falls back to slot 0. The inner scope puts the bikes back
        // before the picture is finished.
        const ViewSwap swap(ride.rides(view) ? view : 0);
        draw_race_frame();
    }
    if (ride.phase() != WatchPhase::Race && ride.finish_frame() > 0) draw_goal_banner();
    show_picture();
}

void watch_run(WatchRide& ride) {
    host::set_help_screen(host::HelpScreen::Watch);
    const RaceTablesKeeper keeper;
    enter_race_mode();
    ride.restart();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    install_timer();
    countdown();
    // Must precede the loop, which derives its jump length from the ride's budget.
    ride.set_frame_budget(frame_budget);
    beeper_on();
    trace_begin_race();
    forget_presses();
    {
        Watching watching(ride);
        watching.run();
    }
    host::set_notice("");
    remove_timer();
    beeper_off();
    set_default_beep_tone();
    close_curtain();
    enter_menu_mode();
}

}  // namespace kvr
