// Presentation in the window backend: how pictures reach the window (a
// GPU renderer where there is one, else the window's own pixels), the
// presenter that sends only the lines whose source changed, and numbered
// screenshots.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/compose.h"
#include "host/machine.h"
#include "host/machine_setup.h"
#include "host/scaling.h"

namespace kvr::host {

// The place of the picture in an output of out_w x out_h pixels in the
// chosen shape: square pixels (fit_view), or the original monitor's 4:3,
// the largest 4:3 rectangle that fits, centred, each pixel scaled to the
// nearest whole pixel of the window (sharp, no blur).
ViewRect fit_view(int out_w, int out_h, Aspect aspect);

// What decides the way pictures reach the window, all of it known without
// loading a graphics driver.
struct DisplayFacts {
    std::string video_driver;  // SDL's current video driver: "x11", "wayland", ...
    // SDL's render drivers in its order, and which of them use graphics
    // hardware when there is some.
    std::vector<std::string> render_drivers;
    std::vector<bool> render_accelerated;
    // The display has graphics hardware: an X server that offers DRI3 or
    // DRI2, or elsewhere a DRM render node.
    bool gpu = false;
    std::string render_driver_hint;  // the SDL_RENDER_DRIVER the user set, or ""
};

// The way to present: a hardware renderer (the index of its render driver)
// or, with renderer -1, the window's own pixels. Without graphics hardware
// an OpenGL renderer would run on a software rasterizer, which costs far
// more (and loads a large driver with threads of its own) than scaling
// into the window's pixels; such a driver is then never tried.
struct PresentChoice {
    int renderer = -1;
};
PresentChoice choose_presentation(const DisplayFacts& facts);

// Gathers the facts for a window (the X server's extensions, SDL's driver
// list, the hint).
DisplayFacts display_facts(SDL_Window* window);

// Shows the machine's screen in a window. Each picture is compared with
// the one on show by its source (page rows, text rows, palette and mode),
// and only the screen lines that changed are composed and sent: straight
// into the window's pixels at the window's scale, or into a streaming
// texture that a hardware renderer scales with vsync.
class Presenter {
public:
    Presenter() = default;
    ~Presenter() { close(); }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    Result<void> open(SDL_Window* window);
    void close();
    // Shows the screen as `screen` holds it now.
    void show(const ScreenSource& screen);
    // Shows the screen as `screen` holds it, with the race picture drawn by
    // `paint` at the view's own size (w x h palette indices, through the
    // screen's palette) in place of the scaled page; the overlay over it.
    // Screenshots stay the screen's own picture.
    using NativePaint = std::function<void(int w, int h, uint8_t* out)>;
    void show_native(const ScreenSource& screen, const NativePaint& paint);
    // Shows the picture on show again (exposed, restored).
    void refresh();
    // The window changed size: its pixels are fetched anew.
    void size_changed();
    // The renderer lost its textures.
    void device_reset();
    // Draws `overlay` (null: none) over the picture from now on, in the
    // window only; the lines it covers, before and after, are shown again at
    // once. Call it again when the overlay's picture changes.
    void set_overlay(const Overlay* overlay);
    // The source of the picture on show, as it was when shown: what a
    // screenshot saves. Before the first picture, the machine's screen.
    ScreenSource shown() const;
    // Width and height in window coordinates that the 640 x 400 screen
    // pixels are shown at.
    int view_width() const { return view_width_; }
    int view_height() const { return view_height_; }
    void set_aspect(Aspect aspect) { aspect_ = aspect; }
    void set_scaling(Scaling scaling) { scaling_ = scaling; }
    // The window's size as the display server has it, when it differs from
    // SDL's (fullscreen without a window manager changes only SDL's idea);
    // the picture is laid out for it. 0, 0: SDL's size.
    void set_real_size(int w, int h) {
        real_w_ = w;
        real_h_ = h;
    }
    bool uses_renderer() const { return renderer_ != nullptr; }
    // The display's refresh rate in Hz, 0 when SDL does not know it.
    int refresh_rate() const;

private:
    // The picture's place in an output of out_w x out_h pixels.
    ViewRect layout(int out_w, int out_h) const;
    bool create_texture();
    // Copies the texture widened by `factor` into widened_.
    bool copy_widened(int factor);
    // Marks the lines whose source differs from the picture on show and
    // takes the new source over.
    void take_changes(const ScreenSource& screen);
    // Sends the marked lines (all of them, with the borders, when
    // `everything`) and clears the marks.
    void paint(bool everything);
    void paint_surface(bool everything);
    void paint_renderer(bool everything);
    void mark_lines(RowBand lines);
    // Native pictures: the view's size held within the native limits, the
    // picture through the palette into `pixels` (pitch in bytes), the
    // overlay's pixels over it.
    // With `previous` (the last native picture, whose colours `pixels`
    // still hold), only the blocks that differ from it are written. Returns
    // the rows written.
    RowBand native_to_pixels(const ScreenSource& screen, int w, int h, uint8_t* pixels, int pitch,
                             const uint8_t* previous = nullptr);
    std::vector<uint8_t> native_;
    // The window surface's last native picture and where it went: the next
    // one writes only what differs from it while all of this stays.
    struct NativePlace {
        const void* pixels = nullptr;
        int pitch = 0, x = 0, y = 0, w = 0, h = 0;
        uint8_t palette[16][3] = {};
        bool operator==(const NativePlace&) const = default;
    };
    std::vector<uint8_t> native_previous_;
    NativePlace native_place_;
    bool native_previous_valid_ = false;
    SDL_Texture* native_texture_ = nullptr;
    int native_texture_w_ = 0, native_texture_h_ = 0;
    bool native_shown_ = false;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // "smooth" on a renderer: the picture widened by a whole factor, which
    // the renderer then scales bilinearly to the view.
    SDL_Texture* widened_ = nullptr;
    int widened_factor_ = 0;
    const Overlay* overlay_ = nullptr;

    // The picture on show, by its source.
    struct Shown {
        std::vector<uint8_t> page = std::vector<uint8_t>(PAGE_PIXELS);
        uint16_t text_code[TEXT_CELLS] = {};
        uint8_t text_attr[TEXT_CELLS] = {};
        uint8_t palette[16][3] = {};
        bool lines200 = false;
        bool graphics_shown = false;
        bool valid = false;
    };
    Shown shown_;
    bool changed_[SCREEN_HEIGHT] = {};
    // The window's pixels hold the picture on show (false after a resize:
    // the borders and everything are drawn anew).
    bool window_valid_ = false;
    // The renderer's texture, composed at scale 1.
    std::vector<uint32_t> texture_pixels_;
    // A window of another pixel format: the composed picture, which SDL
    // converts as it scales.
    std::vector<uint32_t> converted_;
    int view_width_ = SCREEN_WIDTH;
    int view_height_ = SCREEN_HEIGHT;
    Aspect aspect_ = Aspect::Square;
    Scaling scaling_ = Scaling::Integer;
    SmoothPainter smooth_;
    int real_w_ = 0, real_h_ = 0;
};

}  // namespace kvr::host
