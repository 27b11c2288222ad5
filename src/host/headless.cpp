#include "host/headless.h"

#include <algorithm>
#include <vector>

#include "host/host_keys.h"
#include "host/machine.h"
#include "host/script_player.h"
#include "host/tween.h"

namespace kvr::host {

namespace {

// The size the native view is drawn at headless.
constexpr int NATIVE_TEST_WIDTH = 1280;
constexpr int NATIVE_TEST_HEIGHT = 800;

class HeadlessBackend final : public Backend, private ScriptInput {
public:
    HeadlessBackend(Script script, uint64_t max_ticks)
        : script_(std::move(script), true), max_ticks_(max_ticks) {}

    uint64_t now_ns() const override { return now_; }
    // Smooth motion headless: the pictures between frames are drawn at
    // their times as in a window (and shown to nobody), so that a run with
    // it is tested to be the run without it.
    void picture_flipped() override {
        if (tweening()) tween_clock_.flipped(now_);
        // The native view headless: each frame's picture is drawn at a
        // window's size as in a window (and shown to nobody), so that a run
        // with it is tested to be the run without it.
        if (NativePainter native = native_painter()) {
            native_.resize(static_cast<size_t>(NATIVE_TEST_WIDTH) * NATIVE_TEST_HEIGHT);
            native(1.0, NATIVE_TEST_WIDTH, NATIVE_TEST_HEIGHT, native_.data());
        }
    }
    void tween_painter_changed() override { tween_clock_.reset(); }
    uint64_t retrace_count() const override { return retraces_; }

    // The script runs on its own clock, which goes on while the machine is
    // paused; the machine's time is the script's less the time paused.
    void idle() override {
        throw_quit_once();
        while (paused_) {
            // Only the script's clock runs, to its next action.
            const uint64_t script_now = now_ + paused_ns_;
            const uint64_t next = script_.next_ns();
            if (next != UINT64_MAX && next > script_now) paused_ns_ += next - script_now;
            script_.run_due(now_ + paused_ns_, *this);
            throw_quit_once();
            if (!paused_) return;
        }
        const uint64_t next_tick = (ticks_ + 1) * TICK_NS;
        const uint64_t script_next = script_.next_ns();
        const uint64_t next = std::min({next_tick, retrace_start_ns(retraces_ + 1),
                                        script_next == UINT64_MAX ? UINT64_MAX : script_next - paused_ns_});
        if (next > now_) {
            paint_tweens_until(next);
            now_ = next;
        }

        while ((ticks_ + 1) * TICK_NS <= now_) {
            ++ticks_;
            if (max_ticks_ != 0 && ticks_ > max_ticks_) throw MaxTicksPassed{max_ticks_};
            if (TickHandler h = tick_handler()) h();
        }
        retraces_ = retraces_by(now_);
        script_.run_due(now_ + paused_ns_, *this);
        throw_quit_once();
    }

private:
    bool tweening() const { return machine_setup().smooth && tween_painter() != nullptr; }
    void paint_tweens_until(uint64_t end) {
        if (!tweening()) return;
        const uint64_t period = choose_tween_pacing(false, 0, machine_setup().smooth_rate).period_ns;
        while (tween_clock_.next_ns() < end) {
            const uint64_t at = std::max(tween_clock_.next_ns(), now_);
            tween_painter()(tween_clock_.weight(at), tween_page_.data());
            tween_clock_.shown(at, period);
        }
    }

    void throw_quit_once() {
        if (!script_.quit_requested() || quit_thrown_) return;
        quit_thrown_ = true;
        throw QuitRequest{};
    }

    // The script's input, exact: a key let go before the program samples
    // the matrix is simply not held then.
    void key_down(uint8_t code) override { set_key_held(code, true); }
    void key_up(uint8_t code) override { set_key_held(code, false); }
    void mouse_move(int dx, int dy) override { mouse_event(dx, dy, left_, right_); }
    void mouse_button(int button, bool pressed) override {
        // The mouse interrupt runs only when a button really changes.
        bool& held = button == 0 ? left_ : right_;
        if (held == pressed) return;
        held = pressed;
        mouse_event(0, 0, left_, right_);
    }
    // A pause key freezes the machine until it is pressed again.
    void host_key(const std::string& name, bool down) override {
        if (script_host_key(keys_, name, down).pause) paused_ = !paused_;
    }

    ScriptPlayer script_;
    KeyMatrixFeed feed_;
    HostKeys keys_{feed_};
    bool paused_ = false;
    uint64_t paused_ns_ = 0;
    uint64_t max_ticks_;
    uint64_t now_ = 0;
    std::vector<uint8_t> native_;  // the native picture drawn headless
    uint64_t ticks_ = 0;
    uint64_t retraces_ = 0;
    bool quit_thrown_ = false;
    bool left_ = false, right_ = false;
    TweenClock tween_clock_;
    std::vector<uint8_t> tween_page_ = std::vector<uint8_t>(PAGE_PIXELS);
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(Script script, uint64_t max_ticks) {
    return std::make_unique<HeadlessBackend>(std::move(script), max_ticks);
}

}  // namespace kvr::host
