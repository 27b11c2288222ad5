#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/beep_log.h"
#include "host/headless.h"
#include "host/host_options.h"
#include "host/script.h"
#include "host/window.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace kvr {

namespace {
std::vector<ReleaseHook>& release_hooks() {
    static std::vector<ReleaseHook> hooks;
    return hooks;
}
}  // namespace

void start_machine(int argc, char** argv) {
    host::HostOptions& options = host::host_options();
    std::string error;
    if (!host::parse_host_options(argc, argv, options, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    host::Script script;
    if (!options.script_path.empty() && !host::load_script(options.script_path, script, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    if (!options.beep_log_path.empty() && !host::open_beep_log(options.beep_log_path)) {
        std::fprintf(stderr, "kvr: cannot write beep log %s\n", options.beep_log_path.c_str());
        std::exit(2);
    }
    host::reset_page_guards();
    if (options.headless) {
        host::install_backend(host::make_headless_backend(std::move(script), options.max_ticks));
    } else {
        auto window = host::make_window_backend(options, std::move(script), error);
        if (!window) {
            std::fprintf(stderr, "kvr: %s\n", error.c_str());
            std::exit(2);
        }
        host::install_backend(std::move(window));
    }
}

void stop_machine() {
    host::remove_backend();
    host::close_beep_log();
}

const std::string& trace_file_path() { return host::host_options().trace_path; }

uint32_t ticks_since_start() { return host::ticks_since_start(); }

void add_release_hook(ReleaseHook hook) { release_hooks().push_back(hook); }

void release_devices() {
    for (ReleaseHook hook : release_hooks()) hook();
    remove_timer();
    beeper_off();
    set_default_beep_tone();
    enter_menu_mode();
}

}  // namespace kvr
