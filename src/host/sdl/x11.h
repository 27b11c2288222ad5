// The X server behind an SDL window, through the Xlib that SDL has loaded
// (looked up, never loaded again): the program's wait on the X connection
// and what only the server knows (the pointer's place, the window's real
// size, direct rendering). Xlib's headers stay inside x11.cpp: their short
// macro names would clash with the code that includes this.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

namespace kvr::host {

class X11Wait {
public:
    X11Wait();
    ~X11Wait();
    X11Wait(const X11Wait&) = delete;
    X11Wait& operator=(const X11Wait&) = delete;

    // False, and inactive, unless the window is on X11.
    bool open(SDL_Window* window);
    void close();
    bool active() const;
    // True when X events wait to be pumped: read already, or on the way.
    bool x_pending();
    // Sleeps for up to timeout_ns, or less when X events come. Returns true
    // when X events wait.
    bool sleep(uint64_t timeout_ns);
    // Where the pointer is on the window, as the X server has it.
    bool pointer(SDL_Window* window, int& x, int& y);
    // The window's size as the X server has it.
    bool real_size(SDL_Window* window, int& w, int& h);

private:
    struct Calls;
    std::unique_ptr<Calls> calls_;
};

// Whether the window's X server offers direct rendering (DRI3 or DRI2),
// which only a server with graphics hardware does. False off X11.
bool x_server_has_dri(SDL_Window* window);

// True for X's own pointer motion on a window (core MotionNotify or
// XInput 2's XI_Motion), which SDL passes on as a window-manager message.
bool is_x_pointer_motion(const SDL_SysWMmsg& msg);

}  // namespace kvr::host
