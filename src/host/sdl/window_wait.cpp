// The window backend's wait: the one loop in which the program sleeps,
// reads the desktop's input and the controllers, runs the script, delivers
// the Ticks and shows pictures at the retrace.
#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "host/help.h"
#include "host/league_link.h"
#include "host/sdl/window_backend.h"

namespace kvr::host {

void WindowBackend::wait(uint32_t ticks) {
    if (quit_pending() && !quit_thrown_) throw_quit();
    // The last Tick waited for: the next to fall is the first of them.
    const uint64_t goal = ticks != 0 ? ticks_.next_index() + ticks - 1 : 0;
    uint64_t now = clock_.look();
    bool happened = false;
    bool x_ready = false;
    for (;;) {
        // Controllers are read on every turn while one is open; otherwise
        // now and then, to see one plugged in.
        if (pads_subsystem_ && (pads_.open_count() > 0 || now >= next_pad_scan_ns_)) {
            SDL_GameControllerUpdate();
            next_pad_scan_ns_ = now + HOUSEKEEPING_NS;
        }
        // The connection is pumped when X has something for us, and now and
        // then for SDL's own housekeeping.
        if (!x11_wait_.active() || x_ready || now >= next_pump_ns_ || x11_wait_.x_pending()) {
            SDL_PumpEvents();
            next_pump_ns_ = now + HOUSEKEEPING_NS;
        }
        x_ready = false;
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            happened |= handle(ev);
        happened |= pads_.repeat(now);
        // The script runs on its own time, which goes on while paused.
        const uint64_t script_now = clock_.script_ns();
        if (!quit_pending()) happened |= script_.run_due(script_now, *this);
        if (take_pause_presses()) toggle_pause();
        if (keyboard_.take_help()) {
            help_shown_ = !help_shown_;
            update_words();
        }
        if (help_shown_ && help_screen() != seen_help_screen_) update_words();
        if (!shot_label_.empty() && script_now >= shot_label_until_ns_) {
            shot_label_.clear();
            update_words();
        }
        if (!startup_notice_.empty() && script_now >= startup_notice_until_ns_) {
            startup_notice_.clear();
            update_words();
        }
        if (const std::string league = take_league_notice(); !league.empty()) set_notice(league);
        if (notice_version() != seen_notice_) update_words();
        // A league answer gives the program back control: a list waiting
        // for a key draws its new entries.
        if (const uint64_t answers = league_answers(); answers != seen_league_answers_) {
            seen_league_answers_ = answers;
            happened = true;
        }
        if (ticks_.deliver(now) > 0) happened = true;
        const uint64_t retrace = retraces_by(now);
        if (retrace != seen_retrace_) {
            seen_retrace_ = retrace;
            happened = true;
        }
        // A changed picture shows as soon as the pacing rule lets it: when
        // the program waits, or at the next retrace.
        if (tweening()) {
            if (visible_ && !clock_.paused() && now >= tween_clock_.next_ns()) present_tween(now);
        } else if (dirty_ && visible_ && may_present(now)) {
            present(now);
        }
        sound_.update(now);
        if (quit_pending() && !quit_thrown_) throw_quit();
        // While paused the machine stands still: the program is not given
        // back control until the pause key comes again.
        if (!clock_.paused() && (ticks != 0 ? ticks_.next_index() > goal : happened)) {
            retrace_watched_ = false;
            return;
        }

        // Sleep until input, the next due repeat or script action, the next
        // housekeeping, and: for a wait on Ticks the last of them; else the
        // next Tick while a tick handler counts them, and the next retrace
        // when it matters (a caller that watches the retrace count, or
        // open controllers, read only when awake). A picture that waits for
        // its retrace wakes the program then in either case. A menu waiting
        // for a key costs next to nothing.
        const uint64_t next_retrace = retrace_start_ns(retrace + 1);
        uint64_t deadline = std::min(next_pump_ns_, pads_subsystem_ ? next_pad_scan_ns_ : UINT64_MAX);
        if (clock_.paused()) {
            // Nothing of the machine is due: only input, the script and
            // the shot's name.
        } else if (ticks != 0) {
            deadline = std::min(deadline, ticks_.time_of(goal));
        } else {
            if (ticks_.handler()) deadline = std::min(deadline, ticks_.time_of(ticks_.next_index()));
            if (retrace_watched_ || pads_.open_count() > 0) deadline = std::min(deadline, next_retrace);
            deadline = std::min(deadline, pads_.next_repeat_ns());
        }
        if (!clock_.paused() && tweening() && visible_) {
            deadline = std::min(deadline, tween_clock_.next_ns());
        } else if (!clock_.paused() && dirty_ && visible_) {
            deadline = std::min(deadline, next_retrace);
        }
        deadline = std::min(deadline, sound_.next_update_ns());
        // The league's worker cannot wake the X wait: look for its answer
        // every 50 ms while one is awaited.
        if (league_fetch_pending()) deadline = std::min(deadline, now + LEAGUE_LOOK_NS);
        // The script's and the shot name's times, on the machine's clock.
        const uint64_t script_lead = script_now - std::min(script_now, now);
        auto on_machine_clock = [&](uint64_t script_time) {
            if (script_time == UINT64_MAX) return UINT64_MAX;
            return script_time > script_lead ? script_time - script_lead : 0;
        };
        if (!quit_pending()) deadline = std::min(deadline, on_machine_clock(script_.next_ns()));
        if (!shot_label_.empty()) deadline = std::min(deadline, on_machine_clock(shot_label_until_ns_));
        if (!startup_notice_.empty())
            deadline = std::min(deadline, on_machine_clock(startup_notice_until_ns_));
        if (deadline > now) {
            if (x11_wait_.active()) {
                x_ready = x11_wait_.sleep(deadline - now);
            } else {
                const int timeout_ms =
                    static_cast<int>(std::min<uint64_t>((deadline - now + 999'999) / 1'000'000, 1000));
                if (SDL_WaitEventTimeout(&ev, timeout_ms)) happened |= handle(ev);
            }
        }
        now = clock_.look(deadline);
    }
}

}  // namespace kvr::host
