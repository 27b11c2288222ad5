/*
 * Forwards settings and clock readings from the host, and keeps the hook list that release_devices
 * runs before it resets the timer, beeper and screen mode.
 */
#include "platform/system.h"

#include <string>
#include <vector>

#include "host/machine.h"
#include "host/wall_clock.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace kvr {

namespace {
std::vector<ReleaseHook>& release_hooks() {
    // Built on first use, so hooks can be added during static initialisation.
    static std::vector<ReleaseHook> hooks;
    return hooks;
}
}  // namespace

const std::string& trace_file_path() { return host::machine_setup().trace_path; }

uint32_t ticks_since_start() { return host::ticks_since_start(); }

std::string date_time_now() { return host::local_date_time(); }

bool english_texts() { return host::machine_setup().language == host::Language::English; }
bool reduce_flashing() { return host::machine_setup().reduce_flashing; }

void add_release_hook(ReleaseHook hook) { release_hooks().push_back(hook); }

void release_devices() {
    // Hooks stay listed and run again on a repeated call; none may add another during this loop.
    for (ReleaseHook hook : release_hooks()) hook();
    remove_timer();
    beeper_off();
    set_default_beep_tone();
    enter_menu_mode();
}

}  // namespace kvr
