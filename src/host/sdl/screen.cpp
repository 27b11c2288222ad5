#include "host/sdl/screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/compose.h"
#include "host/png_writer.h"

namespace kvr::host {

ViewRect fit_view(int out_w, int out_h) {
    ViewRect r;
    if (out_w <= 0 || out_h <= 0) return r;
    int scale = std::min(out_w / SCREEN_WIDTH, out_h / SCREEN_HEIGHT);
    if (scale >= 1) {
        r.w = SCREEN_WIDTH * scale;
        r.h = SCREEN_HEIGHT * scale;
    } else if (static_cast<int64_t>(out_w) * SCREEN_HEIGHT <= static_cast<int64_t>(out_h) * SCREEN_WIDTH) {
        r.w = out_w;
        r.h = std::max(1, static_cast<int>(static_cast<int64_t>(out_w) * SCREEN_HEIGHT / SCREEN_WIDTH));
    } else {
        r.h = out_h;
        r.w = std::max(1, static_cast<int>(static_cast<int64_t>(out_h) * SCREEN_WIDTH / SCREEN_HEIGHT));
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

ViewRect fit_view(int out_w, int out_h, Aspect aspect) {
    if (aspect == Aspect::Square) return fit_view(out_w, out_h);
    ViewRect r;
    if (out_w <= 0 || out_h <= 0) return r;
    r.h = static_cast<int>(std::min<int64_t>(out_h, int64_t{out_w} * 3 / 4));
    r.w = static_cast<int>(int64_t{r.h} * 4 / 3);
    if (r.w <= 0 || r.h <= 0) return ViewRect{};
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

int fitting_scale(int wanted, int area_w, int area_h) {
    int scale = std::max(1, wanted);
    while (scale > 1 && (SCREEN_WIDTH * scale > area_w || SCREEN_HEIGHT * scale > area_h)) --scale;
    return scale;
}

RowBand scaled_rows(const ViewRect& view, int first_row, int rows) {
    RowBand band;
    if (view.h <= 0 || rows <= 0) return band;
    // The window rows whose source row lies in the range.
    band.first = view.y + static_cast<int>((int64_t{first_row} * view.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    band.end =
        view.y + static_cast<int>((int64_t{first_row + rows} * view.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    return band;
}

void scale_picture(const uint32_t* src, uint8_t* dst, int pitch, const ViewRect& view, int first_row,
                   int rows) {
    if (view.w <= 0 || view.h <= 0) return;
    if (first_row < 0) {
        rows += first_row;
        first_row = 0;
    }
    rows = std::min(rows, SCREEN_HEIGHT - first_row);
    if (rows <= 0) return;
    auto dst_row = [&](int y) {
        return reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * pitch) + view.x;
    };
    int scale = view.w / SCREEN_WIDTH;
    if (scale >= 1 && view.w == SCREEN_WIDTH * scale && view.h == SCREEN_HEIGHT * scale) {
        // Whole multiples: each source row is widened once and copied down.
        for (int y = first_row; y < first_row + rows; ++y) {
            const uint32_t* s = src + y * SCREEN_WIDTH;
            uint32_t* d = dst_row(view.y + y * scale);
            if (scale == 1) {
                std::memcpy(d, s, SCREEN_WIDTH * sizeof(uint32_t));
            } else if (scale == 2) {
                for (int x = 0; x < SCREEN_WIDTH; ++x) {
                    uint64_t pair = s[x] | (uint64_t{s[x]} << 32);
                    std::memcpy(d + 2 * x, &pair, sizeof pair);
                }
            } else {
                for (int x = 0; x < SCREEN_WIDTH; ++x)
                    for (int k = 0; k < scale; ++k) d[x * scale + k] = s[x];
            }
            for (int k = 1; k < scale; ++k)
                std::memcpy(dst_row(view.y + y * scale + k), d,
                            static_cast<size_t>(view.w) * sizeof(uint32_t));
        }
        return;
    }
    std::vector<int> column(static_cast<size_t>(view.w));
    for (int x = 0; x < view.w; ++x)
        column[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * SCREEN_WIDTH / view.w);
    RowBand band = scaled_rows(view, first_row, rows);
    for (int y = band.first; y < band.end; ++y) {
        int sy = static_cast<int>(int64_t{y - view.y} * SCREEN_HEIGHT / view.h);
        const uint32_t* s = src + sy * SCREEN_WIDTH;
        uint32_t* d = dst_row(y);
        for (int x = 0; x < view.w; ++x) d[x] = s[column[static_cast<size_t>(x)]];
    }
}

namespace {

// True for a renderer that really runs on graphics hardware. An OpenGL
// renderer on a software rasterizer (llvmpipe under Xvfb, for one) costs
// far more CPU than scaling into the window's pixels ourselves.
bool runs_on_hardware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (!(info.flags & SDL_RENDERER_ACCELERATED)) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return true;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return true;
    const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
    if (!name) return true;
    std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (text.find(soft) != std::string::npos) return false;
    return true;
}

}  // namespace

bool Presenter::open(SDL_Window* window, std::string& error) {
    close();
    window_ = window;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && (!runs_on_hardware(renderer_) || !create_texture())) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (!renderer_ && !SDL_GetWindowSurface(window_)) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        window_ = nullptr;
        return false;
    }
    borders_clean_ = false;
    return true;
}

void Presenter::close() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    picture_ = nullptr;
}

bool Presenter::create_texture() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH,
                                 SCREEN_HEIGHT);
    return texture_ != nullptr;
}

void Presenter::show(const uint32_t* picture) {
    if (!window_) return;
    picture_ = picture;
    if (renderer_) {
        SDL_UpdateTexture(texture_, nullptr, picture_, SCREEN_WIDTH * 4);
        render();
    } else {
        blit_to_surface();
    }
}

void Presenter::refresh() {
    if (!window_ || !picture_) return;
    borders_clean_ = false;
    if (renderer_)
        render();
    else
        blit_to_surface();
}

void Presenter::size_changed() { borders_clean_ = false; }

void Presenter::device_reset() {
    if (!renderer_) return;
    if (create_texture() && picture_) {
        SDL_UpdateTexture(texture_, nullptr, picture_, SCREEN_WIDTH * 4);
        render();
    }
}

ViewRect Presenter::layout(int out_w, int out_h) const {
    if (real_w_ > 0 && real_h_ > 0)
        return fit_view(std::min(out_w, real_w_), std::min(out_h, real_h_), aspect_);
    return fit_view(out_w, out_h, aspect_);
}

void Presenter::render() {
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    ViewRect view = layout(out_w, out_h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect dst{view.x, view.y, view.w, view.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    // Mouse motion comes in window coordinates, which differ from the
    // output's pixels on high-density displays.
    int win_w = 0, win_h = 0;
    SDL_GetWindowSize(window_, &win_w, &win_h);
    view_width_ = out_w > 0 && win_w > 0 ? static_cast<int>(int64_t{view.w} * win_w / out_w) : view.w;
    view_height_ = out_h > 0 && win_h > 0 ? static_cast<int>(int64_t{view.h} * win_h / out_h) : view.h;
}

void Presenter::blit_to_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    ViewRect view = layout(surface->w, surface->h);
    if (view.w <= 0 || view.h <= 0) return;
    const SDL_PixelFormat* f = surface->format;
    bool native = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
    if (!native) {
        // Any other pixel format: SDL converts while it scales.
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_Surface* src =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture_), SCREEN_WIDTH, SCREEN_HEIGHT,
                                               32, SCREEN_WIDTH * 4, SDL_PIXELFORMAT_RGB888);
        if (!src) return;
        SDL_Rect dst{view.x, view.y, view.w, view.h};
        SDL_BlitScaled(src, nullptr, surface, &dst);
        SDL_FreeSurface(src);
        SDL_UpdateWindowSurface(window_);
        view_width_ = view.w;
        view_height_ = view.h;
        return;
    }
    bool full = !borders_clean_;
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    // Only the rows that differ from the picture on show are scaled and
    // sent: most pictures change in part, and the scaling and the copy to
    // the display are the bulk of the cost.
    std::vector<SDL_Rect> rects;
    int y = 0;
    while (y < SCREEN_HEIGHT) {
        auto row_differs = [&](int r) {
            return full || std::memcmp(picture_ + r * SCREEN_WIDTH, shown_.data() + r * SCREEN_WIDTH,
                                       SCREEN_WIDTH * sizeof(uint32_t)) != 0;
        };
        if (!row_differs(y)) {
            ++y;
            continue;
        }
        int first = y;
        while (y < SCREEN_HEIGHT && row_differs(y)) ++y;
        std::memcpy(shown_.data() + first * SCREEN_WIDTH, picture_ + first * SCREEN_WIDTH,
                    static_cast<size_t>(y - first) * SCREEN_WIDTH * sizeof(uint32_t));
        scale_picture(picture_, static_cast<uint8_t*>(surface->pixels), surface->pitch, view, first,
                      y - first);
        RowBand band = scaled_rows(view, first, y - first);
        if (band.end > band.first)
            rects.push_back(SDL_Rect{view.x, band.first, view.w, band.end - band.first});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (full) {
        SDL_UpdateWindowSurface(window_);
        borders_clean_ = true;
    } else if (!rects.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    }
    view_width_ = view.w;
    view_height_ = view.h;
}

std::string save_numbered_shot(const std::string& dir, const uint32_t* pixels) {
    std::vector<uint8_t> rgb(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    for (size_t i = 0; i < static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT; ++i) {
        rgb[i * 3 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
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
        if (!write_png_rgb(path, rgb.data(), SCREEN_WIDTH, SCREEN_HEIGHT)) {
            ::unlink(path.c_str());
            return {};
        }
        return name;
    }
    return {};
}

}  // namespace kvr::host
