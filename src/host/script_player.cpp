/*
 * Walks the parsed actions in order with one index, next_, and never goes back. The caller asks
 * next_ns how long it may sleep, then calls run_due with the current time, which passes each due
 * action to the input or writes a picture. Once done_ is set, neither does anything more.
 */
#include "host/script_player.h"

#include <cstdio>

#include "host/machine.h"
#include "host/png_writer.h"

namespace kvr::host {

uint64_t ScriptPlayer::next_ns() const {
    if (done_) return UINT64_MAX;
    if (next_ < script_.actions.size()) return script_.actions[next_].tick * TICK_NS;
    return script_.end_tick * TICK_NS;
}

bool ScriptPlayer::run_due(uint64_t now_ns, ScriptInput& input) {
    if (done_) return false;
    bool ran = false;
    // Catches up after a late call: everything overdue runs now, in order. A `quit` stops the loop
    // at once, so later actions of the same Tick do not run.
    while (next_ < script_.actions.size() && script_.actions[next_].tick * TICK_NS <= now_ns) {
        run(script_.actions[next_++], input);
        ran = true;
        if (quit_) {
            done_ = true;
            return true;
        }
    }
    // Reached only with the list used up, so a trailing `wait` still delays the end; an active
    // script without actions ends once end_tick is due.
    if (next_ >= script_.actions.size() && script_.end_tick * TICK_NS <= now_ns) {
        // The end of the script ends the program.
        done_ = true;
        quit_ = true;
        ran = true;
    }
    return ran;
}

void ScriptPlayer::run(const ScriptAction& a, ScriptInput& input) {
    switch (a.kind) {
        case ScriptAction::Kind::KeyDown:
            input.key_down(a.key);
            if (a.typed >= 0) push_typed_key(static_cast<uint8_t>(a.typed));
            break;
        case ScriptAction::Kind::KeyUp:
            input.key_up(a.key);
            break;
        case ScriptAction::Kind::MouseMove:
            input.mouse_move(a.dx, a.dy);
            break;
        case ScriptAction::Kind::MouseButton:
            input.mouse_button(a.button, a.pressed);
            break;
        case ScriptAction::Kind::Shot:
            // A picture that cannot be written is reported and the script goes on.
            if (!write_screenshot(a.file))
                std::fprintf(stderr, "kvr: cannot write screenshot %s\n", a.file.c_str());
            break;
        case ScriptAction::Kind::NativeShot:
            if (Result<void> done = write_native_shot(a.file, a.width, a.height); !done)
                std::fprintf(stderr, "kvr: %s\n", done.error().message.c_str());
            break;
        case ScriptAction::Kind::HostKeyDown:
        case ScriptAction::Kind::HostKeyUp:
            input.host_key(a.file, a.kind == ScriptAction::Kind::HostKeyDown);
            break;
        case ScriptAction::Kind::Quit:
            quit_ = true;
            break;
    }
}

}  // namespace kvr::host
