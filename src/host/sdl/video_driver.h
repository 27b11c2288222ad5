// Which of SDL's video drivers the window uses. Under a Wayland compositor
// the game talks Wayland natively, falling back to X11 (XWayland) when the
// compositor cannot take it; elsewhere it is X11 as before.
#pragma once

#include <string>

namespace kvr::host {

// What the compositor of WAYLAND_DISPLAY offers, asked before SDL connects.
struct WaylandFacts {
    bool reached = false;  // a compositor answered
    // It announces a wl_seat. SDL 2.26 sets up its mouse through the seat's
    // input unconditionally and crashes on a compositor without one (a
    // headless compositor with no input devices).
    bool seat = false;
    bool shell = false;  // xdg_wm_base: it can show a top-level window
};

// Connects to the compositor that WAYLAND_DISPLAY names (through the
// libwayland-client that SDL uses, loaded only for this) and lists its
// globals. Without WAYLAND_DISPLAY, or when none answers: nothing reached.
WaylandFacts probe_wayland();

struct DriverChoice {
    // The list for SDL_VIDEODRIVER ("wayland,x11", "x11"), or "" to leave
    // SDL's own choice (and the user's) alone.
    std::string drivers;
    // Non-empty: no driver can open a window; why.
    std::string refusal;
};

// asked: the SDL_VIDEODRIVER the user set (null or empty: none).
// x_named, wayland_named: DISPLAY, WAYLAND_DISPLAY are set.
DriverChoice choose_video_drivers(const char* asked, bool x_named, bool wayland_named,
                                  const WaylandFacts& wayland);

}  // namespace kvr::host
