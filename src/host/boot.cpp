#include "host/boot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/backend.h"
#include "host/beep_log.h"
#include "host/headless.h"
#include "host/host_options.h"
#include "host/machine.h"
#include "host/safe_files.h"
#include "host/script.h"
#include "host/sdl/window.h"

namespace kvr::host {

void start_machine(int argc, char** argv) {
    // A write beyond a file size limit (ulimit -f) fails with EFBIG and the
    // save or log fails as on a full disk, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    HostOptions& options = host_options();
    std::string error;
    if (!parse_host_options(argc, argv, options, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    Script script;
    if (!options.script_path.empty() && !load_script(options.script_path, script, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    if (!options.beep_log_path.empty() && !open_beep_log(options.beep_log_path)) std::exit(2);
    // What a game killed while saving here left behind.
    remove_stale_temporaries(".");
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

bool stop_machine() {
    remove_backend();
    return close_logs();
}

}  // namespace kvr::host
