/*
 * Refuses each request for a window backend with null and an error text.
 */
#include "host/window.h"

namespace kvr::host {

std::unique_ptr<Backend> make_window_backend(const HostOptions&, Script, std::string& error) {
    error = "the window backend is not available in this build; run with --headless";
    return nullptr;
}

}  // namespace kvr::host
