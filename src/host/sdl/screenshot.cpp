#include "host/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/compose.h"
#include "host/png_writer.h"
#include "host/sdl/window_backend.h"
#include "os/xdg.h"

namespace kvr::host {

std::string save_numbered_shot(const std::string& dir, const uint32_t* pixels) {
    for (int n = 1; n < 1000000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "kvr-%04d.png", n);
        std::string path = dir.empty() ? std::string(name) : dir + "/" + name;
        // Taking the name first makes it ours; the picture then replaces
        // the empty file we made.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        ::close(fd);
        if (!write_png_pixels(path, pixels, SCREEN_WIDTH, SCREEN_HEIGHT)) {
            ::unlink(path.c_str());
            return {};
        }
        return name;
    }
    return {};
}

void WindowBackend::save_shot() {
    // What the window shows, without what is drawn over it there.
    std::vector<uint32_t> picture(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    compose_screen(presenter_.shown(), picture.data());
    std::string name = save_numbered_shot("", picture.data());
    if (name.empty())
        std::fprintf(stderr, "kvr: cannot write a screenshot here\n");
    else
        std::fprintf(stderr, "kvr: screenshot saved as %s\n", name.c_str());
    // Shown over the picture for a while, naming the folder ("~" for the
    // home directory); the shot itself is without it.
    std::error_code ec;
    const std::string folder = os::tilde_path(std::filesystem::current_path(ec).string());
    shot_label_ = name.empty() ? "Cannot write a screenshot in " + folder : "Saved " + name + " in " + folder;
    shot_label_until_ns_ = clock_.script_ns() + SHOT_LABEL_NS;
    update_words();
}

}  // namespace kvr::host
