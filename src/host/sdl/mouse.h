// The window's mouse: SDL pointer motion and buttons become the bus
// mouse's counts. Runs on the main thread, inside the host's wait call.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <utility>

#include "host/machine.h"

namespace kvr::host {

// Relative mouse motion in window pixels becomes counts of screen pixels:
// the motion is divided by the size of one screen pixel in the window, the
// remainder kept for the next motion. Counts go to host::mouse_event in
// steps within -127..127.
class MouseInput {
public:
    // The size in window pixels that the 640 x 400 screen pixels are shown
    // at (the height is not the width's 400/640 in the 4:3 shape).
    void set_view_size(int width, int height);
    void motion(int xrel, int yrel);
    // button: SDL_BUTTON_LEFT or SDL_BUTTON_RIGHT; others are ignored.
    void button(uint8_t sdl_button, bool down);
    // Where the host's pointer is in the window, in window pixels, from a
    // device that gives positions (a tablet, a VNC pointer, a pointer
    // warped): a change of place counts like motion, unless relative motion
    // just counted it. The first place only sets where the pointer is.
    void position(std::pair<int, int> at);
    // Drops the motion remainder (the driver was installed anew) and the
    // pointer's last place.
    void reset_remainder();
    bool left() const { return left_; }
    bool right() const { return right_; }

private:
    void deliver(int64_t dx, int64_t dy);
    int view_width_ = PAGE_WIDTH;
    int view_height_ = PAGE_HEIGHT;
    int64_t rem_x_ = 0, rem_y_ = 0;
    bool left_ = false, right_ = false;
    bool placed_ = false;  // place_x_, place_y_ hold the pointer's last place
    int place_x_ = 0, place_y_ = 0;
};

}  // namespace kvr::host
