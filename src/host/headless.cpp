#include "host/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/machine.h"
#include "host/png_writer.h"

namespace kvr::host {

[[noreturn]] void stop_for_max_ticks(uint64_t max_ticks);

namespace {

// Retrace k begins at k / 56.42 s, rounded up to the next nanosecond:
// 10^11 / 5642 ns per retrace is 17724211 ns and 1538 / 5642 ns, kept
// apart so that the sum neither drifts nor overflows.
uint64_t retrace_start_ns(uint64_t k) { return k * 17'724'211 + (k * 1538 + 5641) / 5642; }

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend(Script script, uint64_t max_ticks)
        : script_(std::move(script)), max_ticks_(max_ticks) {}

    uint64_t now_ns() const override { return now_; }
    uint64_t retrace_count() const override { return retraces_; }

    void idle() override {
        if (quit_pending_ && !quit_thrown_) {
            quit_thrown_ = true;
            throw QuitRequest{};
        }
        uint64_t next_tick = (ticks_ + 1) * TICK_NS;
        uint64_t next_retrace = retrace_start_ns(retraces_ + 1);
        uint64_t next = std::min(next_tick, next_retrace);
        if (!script_done_) next = std::min(next, next_script_time());
        if (next > now_) now_ = next;

        while ((ticks_ + 1) * TICK_NS <= now_) {
            ++ticks_;
            if (max_ticks_ != 0 && ticks_ > max_ticks_) stop_for_max_ticks(max_ticks_);
            if (TickHandler h = tick_handler()) h();
        }
        while (retrace_start_ns(retraces_ + 1) <= now_) ++retraces_;
        run_due_actions();
        if (quit_pending_ && !quit_thrown_) {
            quit_thrown_ = true;
            throw QuitRequest{};
        }
    }

private:
    uint64_t next_script_time() const {
        if (next_action_ < script_.actions.size())
            return script_.actions[next_action_].tick * TICK_NS;
        return script_.end_tick * TICK_NS;
    }

    void run_due_actions() {
        if (script_done_) return;
        while (next_action_ < script_.actions.size() &&
               script_.actions[next_action_].tick * TICK_NS <= now_) {
            run(script_.actions[next_action_++]);
            if (quit_pending_) {
                script_done_ = true;
                return;
            }
        }
        if (next_action_ >= script_.actions.size() && script_.end_tick * TICK_NS <= now_) {
            script_done_ = true;
            quit_pending_ = true;
        }
    }

    void run(const ScriptAction& a) {
        switch (a.kind) {
            case ScriptAction::Kind::KeyDown:
                set_key_held(a.key, true);
                if (a.typed >= 0) push_typed_key(static_cast<uint8_t>(a.typed));
                break;
            case ScriptAction::Kind::KeyUp:
                // A scripted release is exact: a key let go before the
                // program samples the matrix is simply not held then.
                set_key_held(a.key, false);
                break;
            case ScriptAction::Kind::MouseMove:
                mouse_event(a.dx, a.dy, left_, right_);
                break;
            case ScriptAction::Kind::MouseButton: {
                // The mouse interrupt runs only when a button really changes.
                bool& button = a.button == 0 ? left_ : right_;
                if (button == a.pressed) break;
                button = a.pressed;
                mouse_event(0, 0, left_, right_);
                break;
            }
            case ScriptAction::Kind::Shot:
                if (!write_screenshot(a.file))
                    std::fprintf(stderr, "kvr: cannot write screenshot %s\n", a.file.c_str());
                break;
            case ScriptAction::Kind::Quit:
                quit_pending_ = true;
                break;
        }
    }

    Script script_;
    uint64_t max_ticks_;
    uint64_t now_ = 0;
    uint64_t ticks_ = 0;
    uint64_t retraces_ = 0;
    size_t next_action_ = 0;
    bool script_done_ = false;
    bool quit_pending_ = false;
    bool quit_thrown_ = false;
    bool left_ = false, right_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(Script script, uint64_t max_ticks) {
    return std::make_unique<HeadlessBackend>(std::move(script), max_ticks);
}

}  // namespace kvr::host
