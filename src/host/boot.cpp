#include "host/boot.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/backend.h"
#include "host/beep_log.h"
#include "host/headless.h"
#include "host/host_options.h"
#include "host/machine.h"
#include "host/script.h"
#include "host/sdl/window.h"

namespace kvr::host {

void start_machine(int argc, char** argv) {
    HostOptions& options = host_options();
    std::string error;
    if (!parse_host_options(argc, argv, options, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    if (options.show_version) {
        std::printf("kvr %s\n", KVR_VERSION);
        std::exit(0);
    }
    Script script;
    if (!options.script_path.empty() && !load_script(options.script_path, script, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    if (!options.beep_log_path.empty() && !open_beep_log(options.beep_log_path)) {
        std::fprintf(stderr, "kvr: cannot write beep log %s\n", options.beep_log_path.c_str());
        std::exit(2);
    }
    reset_page_guards();
    if (options.headless) {
        install_backend(make_headless_backend(std::move(script), options.max_ticks));
    } else {
        auto window = make_window_backend(options, std::move(script), error);
        if (!window) {
            std::fprintf(stderr, "kvr: %s\n", error.c_str());
            std::exit(2);
        }
        install_backend(std::move(window));
    }
}

void stop_machine() {
    remove_backend();
    close_beep_log();
}

}  // namespace kvr::host
