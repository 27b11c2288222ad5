// The program's own directories under the desktop's base directories.
#pragma once

#include <string>

namespace kvr::os {

enum class BaseDirectory {
    Config,  // $XDG_CONFIG_HOME, by default ~/.config
    Data,    // $XDG_DATA_HOME, by default ~/.local/share
};

// "<base>/kvr": the base directory is the variable's value when that is an
// absolute path (a relative one is ignored, as the desktop's rule says),
// else its default under $HOME. Empty when neither gives one (no HOME).
// Nothing is created.
std::string kvr_directory(BaseDirectory base);

// The path as a player reads it: "~" for $HOME where the path begins with
// it ("~/.config/kvr/kvr.conf"), else as it is.
std::string tilde_path(const std::string& path);

}  // namespace kvr::os
