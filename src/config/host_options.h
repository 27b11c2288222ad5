// Host options: single words beginning with "--", value joined with "=".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/settings.h"

namespace kvr::config {

struct HostOptions {
    bool headless = false;
    std::string script_path;
    std::string trace_path;
    std::string beep_log_path;
    uint64_t max_ticks = 0;     // 0: no limit
    bool show_version = false;  // print the version and end
    // The settings file (--config=FILE), empty for the usual place.
    std::string config_path;
    bool setup = false;  // --setup: ask for the key bindings
    bool help = false;   // --help
    // --watch=NAME:M: watch machine M's stored run on course NAME.
    std::string watch;
    // --runs=NAME: list the course's kept runs.
    std::string runs;
    bool keep_runs = false;   // --keep-runs: keep runs headless too
    std::string rivals;       // --rivals=S1,S2,S3
    std::string splits_path;  // --splits=FILE
    // Settings given on the command line; they win over the file.
    std::optional<int> scale_option;
    std::optional<bool> fullscreen_option;
    std::optional<Aspect> aspect_option;
    std::optional<int> volume_option;
    std::optional<Language> language_option;
    std::optional<bool> reduce_flashing_option;
    std::optional<bool> smooth_option;
    std::optional<bool> render_native_option;
};

// Reads every word that begins with "--". Fails for an unknown host option
// or a bad value.
Result<HostOptions> parse_host_options(int argc, const char* const* argv);

// Puts the settings given on the command line over those of the file.
void apply_setting_options(const HostOptions& options, Settings& settings);

// The host options as --help lists them: the word and what it does.
struct HostOptionInfo {
    const char* word;
    const char* meaning;
};
const std::vector<HostOptionInfo>& host_option_infos();

}  // namespace kvr::config
