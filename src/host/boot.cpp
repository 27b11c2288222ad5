/*
 * Starts and stops the program's host side. read_host_setup fills the host options and settings
 * and must run before start_machine, which takes the script, the log path and the choice of
 * backend from them; stop_machine removes the backend and closes the logs. g_settings_missing
 * carries one fact from the first to the second: no settings file was found, so a start with a
 * window may write one. usage_language stands apart and keeps nothing it reads.
 */
#include "host/boot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/backend.h"
#include "host/beep_log.h"
#include "host/headless.h"
#include "host/host_options.h"
#include "host/machine.h"
#include "host/script.h"
#include "host/sdl/window.h"
#include "os/log_file.h"
#include "os/stale_temporaries.h"

namespace kvr::host {

namespace {

bool g_settings_missing = false;

// The last --config= word wins, even an empty one: after --config=a.toml --config= the default
// path is used. The 9 is the length of the prefix.
std::string config_path_from(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word.rfind("--config=", 0) == 0) path = word.substr(9);
    }
    return path.empty() ? default_settings_path() : path;
}

}  // namespace

Language usage_language(int argc, char** argv) {
    std::optional<Language> chosen;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--lang=en") chosen = Language::English;
        if (word == "--lang=ja") chosen = Language::Japanese;
    }
    if (chosen) return *chosen;
    // Reached only without a --lang= word for a known language. An unreadable file leaves the
    // language that Settings starts with.
    Settings s;
    std::vector<SettingsProblem> problems;
    std::string text;
    const std::string path = config_path_from(argc, argv);
    if (!path.empty() && read_text_file(path, text)) parse_settings(text, s, problems);
    return s.language;
}

void read_host_setup(int argc, char** argv) {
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
    Settings& s = settings();
    s = Settings{};
    const std::string path = options.config_path.empty() ? default_settings_path() : options.config_path;
    bool broken = false;
    std::string text;
    g_settings_missing = false;
    if (path.empty()) {
        // No HOME: the defaults, and nowhere to keep them.
    } else if (!read_text_file(path, text)) {
        // A missing file is normal and stays quiet; one that exists but cannot be read is reported
        // and marked broken.
        std::error_code ec;
        g_settings_missing = !std::filesystem::exists(path, ec);
        if (!g_settings_missing) {
            std::fprintf(stderr, "kvr: cannot read %s; the settings file is not used\n", path.c_str());
            broken = true;
        }
    } else {
        std::vector<SettingsProblem> problems;
        broken = !parse_settings(text, s, problems, known_host_key_name);
        for (const SettingsProblem& p : problems)
            std::fprintf(stderr, "kvr: %s:%d: %s%s\n", path.c_str(), p.line, p.what.c_str(),
                         broken ? "; the settings file is not used (and left as it is)" : "");
    }
    set_settings_file(path, broken);
    // Runs before scale and fullscreen are copied back, so that the copies hold the values left
    // after the options have been applied.
    apply_setting_options(options, s);
    // The window backend reads its size and mode from the options.
    options.scale = s.scale;
    options.fullscreen = s.fullscreen;
}

void start_machine() {
    // A write beyond a file size limit (ulimit -f) fails with EFBIG and the
    // save or log fails as on a full disk, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    HostOptions& options = host_options();
    std::string error;
    Script script;
    // Loaded first, so that a bad script ends the program before the beep log is opened.
    if (!options.script_path.empty() && !load_script(options.script_path, script, error)) {
        std::fprintf(stderr, "kvr: %s\n", error.c_str());
        std::exit(2);
    }
    if (!options.beep_log_path.empty() && !open_beep_log(options.beep_log_path)) std::exit(2);
    // What a game killed while saving here left behind.
    os::remove_stale_temporaries(".");
    reset_page_guards();
    if (options.headless) {
        install_backend(make_headless_backend(std::move(script), options.max_ticks));
    } else {
        // The exit status unless make_window_backend sets another.
        int status = 2;
        auto window = make_window_backend(options, std::move(script), error, status);
        if (!window) {
            std::fprintf(stderr, "kvr: %s\n", error.c_str());
            std::exit(status);
        }
        install_backend(std::move(window));
        // A player's first start: the file with every default, to edit.
        // Headless runs leave the player's settings alone.
        if (g_settings_missing && !settings_path().empty()) {
            std::string write_error;
            if (write_settings_file(settings_path(), default_settings_text(), write_error))
                g_settings_missing = false;
        }
    }
}

bool stop_machine() {
    // The backend goes while the logs are still open; close_logs then decides the result.
    remove_backend();
    return os::close_logs();
}

}  // namespace kvr::host
