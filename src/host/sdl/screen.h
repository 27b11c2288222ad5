// Presentation in the window backend: where the 640 x 400 picture goes in
// the window, the nearest-neighbour scaler, the presenter (a GPU renderer
// where there is one, else the window's own pixels), and numbered
// screenshots.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/settings.h"

namespace kvr::host {

struct ViewRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The place of the picture in an output of out_w x out_h pixels: the
// largest whole multiple of 640 x 400 that fits, centred, with black
// borders around it; an output smaller than 640 x 400 gets the largest
// picture of the same shape that fits.
ViewRect fit_view(int out_w, int out_h);
// The same for a picture shown in the original monitor's 4:3 shape: the
// largest 4:3 rectangle that fits, centred, each pixel scaled to the nearest
// whole pixel of the window (sharp, no blur). Square: fit_view.
ViewRect fit_view(int out_w, int out_h, Aspect aspect);

// The largest whole scale, at most `wanted`, at which a 640 x 400 window
// fits into a usable area of area_w x area_h (at least 1).
int fitting_scale(int wanted, int area_w, int area_h);

// Window rows [first, end).
struct RowBand {
    int first = 0, end = 0;
};
// The window rows that show source rows first_row .. first_row + rows - 1.
RowBand scaled_rows(const ViewRect& view, int first_row, int rows);

// Scales source rows first_row .. first_row + rows - 1 of 640 x 400 pixels
// into view (nearest neighbour) in a 32-bit destination of `pitch` bytes
// per row; pixels outside view are untouched.
void scale_picture(const uint32_t* src, uint8_t* dst, int pitch, const ViewRect& view, int first_row = 0,
                   int rows = 400);

// Shows composed pictures in a window. With a hardware renderer the
// picture is a streaming texture scaled by the GPU; without one (a software
// OpenGL such as under Xvfb, or none at all) it is scaled straight into the
// window's pixels, which costs a fraction of a software renderer's time.
class Presenter {
public:
    Presenter() = default;
    ~Presenter() { close(); }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool open(SDL_Window* window, std::string& error);
    void close();
    // Shows a new picture of 640 x 400 pixels (0x00RRGGBB).
    void show(const uint32_t* picture);
    // Shows the last picture again (exposed, resized, device reset).
    void refresh();
    // The window changed size: its pixels are fetched anew.
    void size_changed();
    // The renderer lost its textures.
    void device_reset();
    // Width in window coordinates that the 640 screen pixels are shown at.
    int view_width() const { return view_width_; }
    int view_height() const { return view_height_; }
    void set_aspect(Aspect aspect) { aspect_ = aspect; }
    // The window's size as the display server has it, when it differs from
    // SDL's (fullscreen without a window manager changes only SDL's idea);
    // the picture is laid out for it. 0, 0: SDL's size.
    void set_real_size(int w, int h) {
        real_w_ = w;
        real_h_ = h;
    }

private:
    // The picture's place in an output of out_w x out_h pixels.
    ViewRect layout(int out_w, int out_h) const;
    bool create_texture();
    void render();
    void blit_to_surface();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    const uint32_t* picture_ = nullptr;
    // What the window's pixels show, to find the rows that change.
    std::vector<uint32_t> shown_ = std::vector<uint32_t>(640 * 400, 0);
    bool borders_clean_ = false;
    int view_width_ = 640;
    int view_height_ = 400;
    Aspect aspect_ = Aspect::Square;
    int real_w_ = 0, real_h_ = 0;
};

// Writes 640 x 400 pixels (0x00RRGGBB) as a PNG named kvr-NNNN.png in dir
// (empty: the current directory) under the first free number. The name is
// created exclusively, so an existing file is never overwritten. Returns
// the file's name, or an empty string on failure.
std::string save_numbered_shot(const std::string& dir, const uint32_t* pixels);

}  // namespace kvr::host
