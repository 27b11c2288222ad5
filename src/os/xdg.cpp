#include "os/xdg.h"

#include <cstdlib>

namespace kvr::os {

std::string kvr_directory(BaseDirectory base) {
    const bool config = base == BaseDirectory::Config;
    const char* xdg = std::getenv(config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kvr";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + (config ? "/.config/kvr" : "/.local/share/kvr");
    return "";
}

}  // namespace kvr::os
