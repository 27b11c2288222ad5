// Host options: single words beginning with "--", value joined with "=".
#pragma once

#include <cstdint>
#include <string>

namespace kvr::host {

struct HostOptions {
    bool headless = false;
    std::string script_path;
    std::string trace_path;
    std::string beep_log_path;
    uint64_t max_ticks = 0;  // 0: no limit
    int scale = 2;
    bool fullscreen = false;
    bool show_version = false;  // print the version and end
};

HostOptions& host_options();

// Reads every word that begins with "--". Returns false and fills error
// for an unknown host option or a bad value.
bool parse_host_options(int argc, char** argv, HostOptions& out, std::string& error);

}  // namespace kvr::host
