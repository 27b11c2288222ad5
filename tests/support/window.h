// The window tests' private X server, kvr run in a window on it, and what
// the server shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/sdl/screen.h"
#include "support/display.h"
#include "support/e2e.h"

namespace kvr::test {

// A private X server for one test, so that tests running side by side never
// share keyboard focus. Needs Xvfb; without it the display of the session
// is used.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    bool start();
    const std::string& display() const { return display_; }
    // Runs a shell command with this display; returns its output.
    std::string sh(const std::string& cmd) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

// kvr started in a window in its own directory.
class WindowRun {
public:
    WindowRun(const XServer& x, const std::filesystem::path& dir, std::vector<std::string> args);
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;
    ~WindowRun();

    pid_t pid() const { return pid_; }
    // The window's id once it is mapped and focused, or "" when it is not
    // within the time or the program has ended.
    std::string wait_for_window();
    void key(const std::string& name);
    bool running();
    // Waits up to `seconds` for the end; returns the exit status, -2 if it
    // did not end.
    int wait_exit(double seconds);
    double cpu_seconds() const;
    std::string err() const;

private:
    const XServer& x_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool finished_ = false;
    int exit_code_ = -1;
    rusage usage_{};
    std::string window_;
};

// Starts the test's X server `x`, or ends the test (support/display.h).
#define NEED_X(x)                                                                       \
    kvr::test::XServer x;                                                               \
    KVR_END_WITHOUT_DISPLAY(!std::getenv("DISPLAY") ? "no DISPLAY for the window tests" \
                            : !x.start()            ? "no X server could be started"    \
                                                    : nullptr)

// The window backend of this process, on the test's own X server and
// without sound, with the default options. False (and error) when no window
// opens.
bool install_window_backend(const XServer& x, std::string& error);

// The id of this process's visible window named `name` on `x`, or "".
std::string find_window(const XServer& x, const std::string& name = "KV-R");

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
bool close_window(const std::string& display, unsigned long window);

// The pixels the X server holds for the window, as RGB.
bool grab_window(const std::string& display, unsigned long window, Image& out);

// The title screen as a headless run shows it: what a window must show.
bool headless_title(Image& title);

// True when the window shows `picture` laid out by fit_view for the
// window's real size.
// With "fit" scaling (nearest neighbour at any size) or "smooth" (where a
// window column and row blend nothing, the screen pixel; elsewhere a colour
// between the screen pixels it blends) as the window lays it out.
bool shows_laid_out(const Image& got, const Image& picture,
                    kvr::host::Aspect aspect = kvr::host::Aspect::Square,
                    kvr::host::Scaling scaling = kvr::host::Scaling::Integer);

// Waits up to `seconds` until the window shows `picture` (the program has
// reached that screen); false if it never does.
bool wait_until_shown(const XServer& x, const std::string& window, const Image& picture, double seconds,
                      kvr::host::Aspect aspect = kvr::host::Aspect::Square,
                      kvr::host::Scaling scaling = kvr::host::Scaling::Integer);

}  // namespace kvr::test
