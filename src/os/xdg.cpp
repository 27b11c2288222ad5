/*
 * Derives the program's directories from environment variables and shortens paths for display; it
 * only builds strings and touches no file.
 */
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

std::string tilde_path(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return path;
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h == "/") return path;
    if (path == h) return "~";
    // The slash test keeps whole names apart: with HOME "/home/p", "/home/p/x" becomes "~/x" but
    // "/home/pat/x" stays as it is.
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
        return "~" + path.substr(h.size());
    return path;
}

}  // namespace kvr::os
