#include "app/program.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/boot.h"
#include "app/extras_setup.h"
#include "app/options.h"
#include "app/settings_screen.h"
#include "app/title.h"
#include "app/watch_command.h"
#include "config/settings_file.h"
#include "config/settings_text.h"
#include "game/course_file.h"
#include "game/race_state.h"
#include "game/splits.h"
#include "game/trace.h"
#include "game/track.h"
#include "host/key_bindings.h"
#include "host/machine.h"
#include "os/log_file.h"
#include "platform/file_name.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "screens/curtain.h"
#include "screens/editor.h"
#include "screens/key_setup.h"
#include "screens/menu.h"
#include "screens/race_run.h"
#include "screens/selection.h"
#include "screens/watch_screen.h"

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

namespace {

// remember_choice: a window run (headless runs leave the settings alone)
// starts with the last run's machine and course and keeps its own.
bool remembers(const HostSetup& setup) {
    return setup.settings.remember_choice && !setup.options.headless && setup.options.watch.empty() &&
           !setup.options.setup;
}

void choose_remembered(const config::Settings& s) {
    bikes[0].model = static_cast<int16_t>(s.last_machine);
    if (!s.last_course.empty()) (void)load_course_named(s.last_course);
}

void keep_choice(const HostSetup& setup) {
    std::vector<config::SettingEdit> edits = {{"", "last_machine", std::to_string(bikes[0].model)}};
    if (course_file_name[0] != 0) {
        std::string name = host_file_name(course_file_name);
        if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
        while (!name.empty() && name.back() == ' ') name.pop_back();  // the filler of a listed name
        edits.push_back({"", "last_course", config::toml_quoted(name)});
    }
    (void)kvr::save_settings(setup.file, edits);
}

// The settings screen's run: the settings as they stand, changed there, and
// their file.
config::Settings* g_settings = nullptr;
const config::SettingsFile* g_settings_file = nullptr;

void open_settings() { settings_screen(*g_settings, *g_settings_file); }

// kvr --setup: the answers asked for, kept in the settings file.
void set_up_keys(const HostSetup& setup) {
    const std::vector<BindingChoice> choices = ask_key_bindings(setup.settings.bindings);
    std::vector<config::SettingEdit> edits;
    for (const BindingChoice& c : choices)
        edits.push_back(config::binding_edit(c.game_key, c.pad, chosen_names(setup.settings.bindings, c)));
    const bool saved = edits.empty() || kvr::save_settings(setup.file, edits);
    if (saved) std::printf("kvr: key bindings kept in %s\n", setup.file.path.c_str());
    show_key_setup_end(saved);
}

int run(const HostSetup& setup) {
    if (Result<void> extras = set_up_extras(setup); !extras) {
        std::fprintf(stderr, "kvr: %s\n", extras.error().message.c_str());
        return 2;
    }
    if (!setup.options.runs.empty()) return list_runs_command(setup.options.runs);
    // A run that cannot be watched is refused before anything starts.
    std::optional<WatchRide> watch;
    if (!setup.options.watch.empty()) {
        auto ride = prepare_watch(setup.options.watch);
        if (!ride) {
            std::fprintf(stderr, "kvr: %s\n", ride.error().message.c_str());
            return 1;
        }
        watch.emplace(std::move(*ride));
    }
    set_sound_off(ProgramOptions.sound_off);
    if (Result<void> started = start_machine(setup); !started) {
        std::fprintf(stderr, "kvr: %s\n", started.error().message.c_str());
        // Without a display for the window the run is refused, not failed.
        return started.error().error_number == ENXIO ? 1 : 2;
    }
    if (Result<void> splits = splits_log_open(setup.options.splits_path); !splits) {
        (void)stop_machine(setup);
        std::fprintf(stderr, "kvr: %s\n", splits.error().message.c_str());
        return 2;
    }
    if (!trace_open()) {
        // As for the other host files: nothing runs without its log.
        (void)stop_machine(setup);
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
        if (remembers(setup)) choose_remembered(setup.settings);
        config::Settings settings = setup.settings;
        g_settings = &settings;
        g_settings_file = &setup.file;
        set_settings_screen(open_settings);
        if (setup.options.setup)
            set_up_keys(setup);
        else if (watch)
            watch_run(*watch);
        else
            title_loop();
    } catch (const QuitRequest&) {
        // The window was closed or the script ended: leave from any screen.
        release_devices();
    }

    set_settings_screen(nullptr);
    if (remembers(setup)) keep_choice(setup);
    clear_bios_flag();
    remove_break_hook();
    show_text_cursor();
    graphics_shutdown();
    // A log that could not be written makes the run fail, once it is over.
    return stop_machine(setup) ? 0 : 2;
}

}  // namespace

int program_main(int argc, char** argv) {
    // The machine of this run; the usage text is in its language.
    host::MachineSetup first;
    first.language = usage_language(argc, argv);
    host::new_machine(first);
    // A bad option prints the usage and ends the process before anything
    // is touched.
    parse_options(argc, argv);
    Result<config::HostOptions> options = config::parse_host_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "kvr: %s\n", options.error().message.c_str());
        return 2;
    }
    if (options->show_version) {
        std::printf("kvr %s\n", KVR_VERSION);
        return 0;
    }
    const HostSetup setup = read_host_setup(*options);
    if (options->help) print_help(setup);
    if (options->setup && setup.file.broken) {
        std::fprintf(stderr, "kvr: mend or remove %s before --setup\n", setup.file.path.c_str());
        return 1;
    }
    try {
        return run(setup);
    } catch (const host::MaxTicksPassed& stop) {
        // The run took longer than allowed in virtual time. Nothing more of
        // it runs; the logs are closed (and one that could not be written
        // is named) on the way out.
        std::fprintf(stderr, "kvr: stopped: virtual time passed %llu Ticks (--max-ticks)\n",
                     static_cast<unsigned long long>(stop.max_ticks));
        (void)os::close_logs();
        std::fflush(nullptr);
        return 3;
    }
}

}  // namespace kvr
