// What the window backend is opened with: the script's presence, the
// scale and the fullscreen choice of this run, as the setup found them.
#pragma once

#include <string>

namespace kvr::host {

struct HostOptions {
    std::string script_path;
    int scale = 2;
    bool fullscreen = false;
};

}  // namespace kvr::host
