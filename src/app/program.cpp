#include "app/program.h"

#include <cstdio>

#include "app/options.h"
#include "app/title.h"
#include "game/race_state.h"
#include "game/trace.h"
#include "game/track.h"
#include "host/boot.h"
#include "host/host_options.h"
#include "host/settings.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "screens/curtain.h"
#include "screens/editor.h"
#include "screens/key_setup.h"
#include "screens/race_run.h"

namespace kvr {

void init_race_buffers() {
    for (auto& run : ghost_runs) run[0] = RUN_END;
    edge_x[0] = END_MARK;
}

void title_loop() {
    for (;;) {
        int choice = title_menu();
        if (choice == 0) {
            // Backing out of the selection and finishing a race both
            // return to the title menu.
            (void)race_sequence();
        } else if (choice == 1) {
            run_course_editor();
        } else {
            return;
        }
    }
}

int program_main(int argc, char** argv) {
    // A bad option prints the usage and ends the process before anything
    // is touched.
    host::settings().language = host::usage_language(argc, argv);
    parse_options(argc, argv);
    host::read_host_setup(argc, argv);
    if (host::host_options().help) print_help();
    if (host::host_options().setup && host::settings_file_broken()) {
        std::fprintf(stderr, "kvr: mend or remove %s before --setup\n", host::settings_path().c_str());
        return 1;
    }
    set_sound_off(ProgramOptions.sound_off);
    host::start_machine();
    if (!trace_open()) {
        // As for the other host files: nothing runs without its log.
        (void)host::stop_machine();
        std::fprintf(stderr, "kvr: %s\n", trace_error().c_str());
        return 2;
    }

    try {
        graphics_start();
        hide_text_cursor();
        install_break_hook();
        set_bios_flag();
        clear_text_screen();
        cover_screen();
        if (ProgramOptions.invert_palette) use_inverted_palette();
        init_race_buffers();
        if (host::host_options().setup)
            run_key_setup();
        else
            title_loop();
    } catch (const QuitRequest&) {
        // The window was closed or the script ended: leave from any screen.
        release_devices();
    }

    clear_bios_flag();
    remove_break_hook();
    show_text_cursor();
    graphics_shutdown();
    // A log that could not be written makes the run fail, once it is over.
    return host::stop_machine() ? 0 : 2;
}

}  // namespace kvr
