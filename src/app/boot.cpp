/*
 * Starts and stops one run of the machine. The settings are read into a HostSetup with the command
 * line's options laid over them; start_machine turns that into the machine setup and one installed
 * backend, and stop_machine takes the backend down and closes the logs. Both get the HostSetup,
 * since stopping needs to know which settings file to write the window size to. The icon travels
 * apart from it in file-level variables, so it has to be set before start_machine opens a window.
 */
#include "app/boot.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings_file.h"
#include "host/backend.h"
#include "host/beep_log.h"
#include "host/headless.h"
#include "host/machine.h"
#include "host/script.h"
#include "host/sdl/window.h"
#include "os/log_file.h"
#include "os/stale_temporaries.h"

namespace kvr {

namespace {
// Only the pointer is kept here, not the pixels, so the array must still exist when start_machine
// hands it to the window.
const unsigned char* g_icon_rgba = nullptr;
int g_icon_side = 0;
}  // namespace

void set_window_icon(const unsigned char* rgba, int side) {
    g_icon_rgba = rgba;
    g_icon_side = side;
}

namespace {

std::string settings_path_of(const std::string& config_path) {
    return config_path.empty() ? config::default_settings_path() : config_path;
}

// The last --config= word wins; none, or one with nothing after the sign, gives the usual path.
std::string config_path_from(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // The prefix is 9 characters long, so the path starts at index 9.
        if (word.rfind("--config=", 0) == 0) path = word.substr(9);
    }
    return settings_path_of(path);
}

}  // namespace

host::Language usage_language(int argc, char** argv) {
    std::optional<host::Language> chosen;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--lang=en") chosen = host::Language::English;
        if (word == "--lang=ja") chosen = host::Language::Japanese;
    }
    // A language word settles it before the settings file is looked for or read.
    if (chosen) return *chosen;
    config::Settings s;
    std::vector<config::SettingsProblem> problems;
    const std::string path = config_path_from(argc, argv);
    if (path.empty()) return s.language;
    if (Result<std::string> text = config::read_text_file(path))
        (void)config::parse_settings(*text, s, problems);
    // Still the default language when the file could not be read.
    return s.language;
}

HostSetup read_host_setup(const config::HostOptions& options) {
    config::LoadedSettings loaded =
        config::load_settings(settings_path_of(options.config_path), host::known_host_key_name);
    for (const std::string& fault : loaded.faults) std::fprintf(stderr, "%s\n", fault.c_str());
    HostSetup setup{options, std::move(loaded.settings), std::move(loaded.file), std::move(loaded.notices)};
    // The file's values are already in place here, so an option given on the command line replaces
    // them.
    config::apply_setting_options(options, setup.settings);
    return setup;
}

// The script and the beep log come first, so a failure in either returns before the machine setup
// is edited or a backend installed.
Result<void> start_machine(const HostSetup& setup) {
    // A write beyond a file size limit (ulimit -f) fails with EFBIG and the
    // save or log fails as on a full disk, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const config::HostOptions& options = setup.options;
    const config::Settings& s = setup.settings;
    host::Script script;
    if (!options.script_path.empty()) {
        Result<host::Script> loaded = host::load_script(options.script_path);
        if (!loaded) return loaded.error();
        script = std::move(*loaded);
    }
    if (!options.beep_log_path.empty())
        if (Result<void> opened = host::open_beep_log(options.beep_log_path); !opened) return opened;
    // What a game killed while saving here left behind.
    os::remove_stale_temporaries(".");
    host::reset_page_guards();
    host::MachineSetup& machine = host::edit_machine_setup();
    machine.language = s.language;
    machine.reduce_flashing = s.reduce_flashing;
    machine.smooth = s.smooth;
    machine.smooth_rate = s.smooth_rate;
    machine.render_native = s.render_native;
    machine.trace_path = options.trace_path;
    machine.bindings = s.bindings;
    if (options.headless) {
        // The script is moved into whichever backend is made; this branch returns, so the window
        // branch below still finds it whole.
        host::install_backend(host::make_headless_backend(std::move(script), options.max_ticks));
        return success();
    }
    // The first start in a window says which key shows the help.
    std::vector<std::string> notices = setup.notices;
    // With no key bound to help there is nothing to name, and the hint is left out.
    const std::vector<std::string>& help_keys = s.bindings.keys[static_cast<int>(host::GameKey::Help)];
    if (setup.file.missing && s.hints && !help_keys.empty())
        notices.push_back(host::joined_names(help_keys, "") + ": help");
    const host::WindowConfig config{s.scale,     s.fullscreen, s.window_width, s.window_height,
                                    s.aspect,    s.scaling,    s.volume,       !options.script_path.empty(),
                                    g_icon_rgba, g_icon_side,  notices};
    Result<std::unique_ptr<host::Backend>> window = host::make_window_backend(config, std::move(script));
    if (!window) return window.error();
    // The settings file is written only once the window is open: after a failed start it is still
    // missing, and the next start counts as the first again.
    host::install_backend(std::move(*window));
    // A player's first start: the file with every default, to edit.
    // Headless runs leave the player's settings alone.
    if (setup.file.missing && !setup.file.path.empty())
        (void)config::write_settings_file(setup.file.path, config::default_settings_text());
    return success();
}

// A window resized to 1280 by 800 is kept as [1280, 800]. A settings file that is broken or has no
// path is not edited, and a failed save is reported without making the stop fail.
Result<void> stop_machine(const HostSetup& setup) {
    // Asked for before the backend is removed, as it alone knows the window's size. Without a
    // backend the default value stands in.
    const host::WindowChanges changes =
        host::backend() ? host::backend()->window_changes() : host::WindowChanges{};
    host::remove_backend();
    // A window the player resized is remembered in the settings; going
    // fullscreen is not (the file says how a run starts).
    if (changes.resized && !setup.file.path.empty() && !setup.file.broken)
        (void)kvr::save_settings(setup.file, {{"", "window_size",
                                               "[" + std::to_string(changes.width) + ", " +
                                                   std::to_string(changes.height) + "]"}});
    if (!os::close_logs()) return fail("a log could not be written");
    return success();
}

bool save_settings(const config::SettingsFile& file, const std::vector<config::SettingEdit>& edits) {
    const Result<void> saved = config::save_settings(file, edits);
    if (!saved) std::fprintf(stderr, "kvr: %s\n", saved.error().message.c_str());
    return saved.ok();
}

}  // namespace kvr
