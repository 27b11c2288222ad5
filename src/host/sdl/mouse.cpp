#include "host/sdl/mouse.h"

#include <algorithm>

#include "host/machine.h"
#include "host/mouse_counts.h"

namespace kvr::host {

void MouseInput::set_view_size(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == view_width_ && height == view_height_) return;
    view_width_ = width;
    view_height_ = height;
    rem_x_ = rem_y_ = 0;
}

void MouseInput::position(std::pair<int, int> at) {
    const auto [x, y] = at;
    const int dx = x - place_x_, dy = y - place_y_;
    const bool counted = placed_;
    placed_ = true;
    place_x_ = x;
    place_y_ = y;
    if (counted) {
        motion(dx, dy);
        placed_ = true;  // motion() forgets the place; this one is known
    }
}

void MouseInput::motion(int xrel, int yrel) {
    // The host's pointer has moved by this too: its next place is new.
    placed_ = false;
    // Motion is kept in units of 1/view_width_ window pixels, so that the
    // division by the scale leaves an exact remainder.
    rem_x_ += static_cast<int64_t>(xrel) * PAGE_WIDTH;
    rem_y_ += static_cast<int64_t>(yrel) * PAGE_HEIGHT;
    int64_t dx = rem_x_ / view_width_;
    int64_t dy = rem_y_ / view_height_;
    rem_x_ -= dx * view_width_;
    rem_y_ -= dy * view_height_;
    if (dx != 0 || dy != 0) deliver(dx, dy);
}

void MouseInput::button(uint8_t sdl_button, bool down) {
    if (sdl_button == SDL_BUTTON_LEFT) {
        if (left_ == down) return;
        left_ = down;
    } else if (sdl_button == SDL_BUTTON_RIGHT) {
        if (right_ == down) return;
        right_ = down;
    } else {
        return;
    }
    mouse_event(0, 0, left_, right_);
}

void MouseInput::reset_remainder() {
    rem_x_ = rem_y_ = 0;
    placed_ = false;
}

void MouseInput::deliver(int64_t dx, int64_t dy) {
    while (dx != 0 || dy != 0) {
        const int64_t sx = mouse_step(dx);
        const int64_t sy = mouse_step(dy);
        mouse_event(static_cast<int>(sx), static_cast<int>(sy), left_, right_);
        dx -= sx;
        dy -= sy;
    }
}

}  // namespace kvr::host
