/*
 * Decides how pictures reach an SDL window and draws them there, either through a hardware
 * renderer or by writing the window surface directly. open() settles the choice, and the painting
 * code then branches on whether renderer_ is set. New pictures pass through take_changes(), which
 * compares them with the copy in shown_, updates that copy and marks differing screen lines in
 * changed_. The painters compose the marked lines from the copy and send them. window_valid_
 * records whether the surface still holds the last picture, and native_shown_ that it holds one
 * drawn at the view's own size.
 */
#include "host/sdl/screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/compose.h"
#include "host/sdl/x11.h"

namespace kvr::host {

namespace {

// True for a renderer that really runs on graphics hardware. With
// graphics hardware present, OpenGL may still end up on a software
// rasterizer (llvmpipe, for one), which costs far more CPU than scaling
// into the window's pixels ourselves.
bool runs_on_hardware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    // A failed query counts as no hardware, so open() drops the renderer and falls back to the
    // window surface.
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (!(info.flags & SDL_RENDERER_ACCELERATED)) return false;
    // Six characters are compared, so names such as "opengles2" are examined further too. Other
    // accelerated drivers are taken at their flag's word.
    if (std::strncmp(info.name, "opengl", 6) != 0) return true;
    using GetString = const unsigned char* (*)(unsigned);
    // glGetString needs a current GL context, so this runs after open() has created the renderer.
    // Without an answer, here or below, the accelerated flag decides.
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return true;
    const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
    if (!name) return true;
    std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (text.find(soft) != std::string::npos) return false;
    return true;
}

bool drm_render_node_present() {
    // DRM numbers its render nodes from 128; the first eight, renderD128 to renderD135, are tried.
    for (int n = 128; n < 136; ++n) {
        const std::string node = "/dev/dri/renderD" + std::to_string(n);
        // The node must be readable and writable for this process: one that exists without that
        // permission does not count.
        if (access(node.c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

// True when a surface pixel is laid out as 0x00RRGGBB in 32 bits, so that composed pixels can be
// written to it without conversion.
bool native_format(const SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
}

// Consecutive marked lines as bands.
template <typename Band>
void for_each_band(const bool* lines, Band band) {
    int y = 0;
    while (y < SCREEN_HEIGHT) {
        if (!lines[y]) {
            ++y;
            continue;
        }
        const int first = y;
        while (y < SCREEN_HEIGHT && lines[y]) ++y;
        band(first, y);
    }
}

}  // namespace

PresentChoice choose_presentation(const DisplayFacts& facts) {
    PresentChoice choice;
    // The choice starts with renderer -1, so returning it untouched selects the window surface.
    if (!facts.gpu || facts.video_driver == "dummy" || facts.video_driver == "offscreen") return choice;
    // The shorter list sets the limit, so that an index is valid in both.
    const int n = static_cast<int>(std::min(facts.render_drivers.size(), facts.render_accelerated.size()));
    if (!facts.render_driver_hint.empty()) {
        // The user's choice, when it is a hardware renderer; "software" (or
        // anything else) means the window's own pixels, which beat SDL's
        // software renderer.
        for (int i = 0; i < n; ++i)
            if (facts.render_accelerated[i] &&
                SDL_strcasecmp(facts.render_drivers[i].c_str(), facts.render_driver_hint.c_str()) == 0)
                choice.renderer = i;
        // A hint that matches no accelerated driver leaves -1; no other hardware driver is tried
        // in its place.
        return choice;
    }
    // The loop ends at the first accelerated driver, which keeps SDL's own order of preference.
    for (int i = 0; i < n && choice.renderer < 0; ++i)
        if (facts.render_accelerated[i]) choice.renderer = i;
    return choice;
}

DisplayFacts display_facts(SDL_Window* window) {
    DisplayFacts facts;
    if (const char* driver = SDL_GetCurrentVideoDriver()) facts.video_driver = driver;
    const int n = SDL_GetNumRenderDrivers();
    for (int i = 0; i < n; ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0) {
            // A placeholder keeps list positions equal to SDL's driver indices; open() passes the
            // chosen position to SDL_CreateRenderer(), so skipping an entry would select the wrong
            // driver.
            facts.render_drivers.emplace_back();
            facts.render_accelerated.push_back(false);
            continue;
        }
        facts.render_drivers.emplace_back(info.name);
        facts.render_accelerated.push_back((info.flags & SDL_RENDERER_ACCELERATED) != 0);
    }
    facts.gpu = facts.video_driver == "x11" ? x_server_has_dri(window) : drm_render_node_present();
    if (const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER)) facts.render_driver_hint = hint;
    return facts;
}

ViewRect fit_view(int out_w, int out_h, Aspect aspect) {
    if (aspect == Aspect::Square) return fit_view(out_w, out_h);
    ViewRect r;
    if (out_w <= 0 || out_h <= 0) return r;
    // The height is limited by the output or by three quarters of its width, and the width follows
    // from it. An output of 1920 x 1080 gives h = min(1080, 1440) = 1080 and w = 1440, placed at x
    // = 240. The products are 64-bit so that large sizes cannot overflow.
    r.h = static_cast<int>(std::min<int64_t>(out_h, int64_t{out_w} * 3 / 4));
    r.w = static_cast<int>(int64_t{r.h} * 4 / 3);
    // Rounding can reach zero in a tiny output: a width of 1 gives a height of 3 / 4 = 0. The
    // result is then an empty rectangle, not one with a single zero side.
    if (r.w <= 0 || r.h <= 0) return ViewRect{};
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

ViewRect Presenter::layout(int out_w, int out_h) const {
    // The real size counts only when both sides are set, and it can only shrink the area: an
    // output of 1920 x 1080 with a real size of 1280 x 800 is laid out as 1280 x 800.
    if (real_w_ > 0 && real_h_ > 0)
        return place_view(std::min(out_w, real_w_), std::min(out_h, real_h_), aspect_ == Aspect::FourThree,
                          scaling_);
    return place_view(out_w, out_h, aspect_ == Aspect::FourThree, scaling_);
}

Result<void> Presenter::open(SDL_Window* window) {
    // Whatever an earlier open() left is released first, so the presenter can be opened again, on
    // another window too.
    close();
    window_ = window;
    const PresentChoice choice = choose_presentation(display_facts(window_));
    if (choice.renderer >= 0) {
        renderer_ = SDL_CreateRenderer(window_, choice.renderer,
                                       SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        // The order matters: the hardware test comes first, so no texture is made for a renderer
        // about to be dropped.
        if (renderer_ && (!runs_on_hardware(renderer_) || !create_texture())) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = nullptr;
            // The renderer has to go before the window surface is requested below, since SDL does
            // not allow both on one window.
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
    }
    if (!renderer_ && !SDL_GetWindowSurface(window_)) {
        // With window_ null again, show(), show_native() and refresh() return at once after a
        // failed open.
        window_ = nullptr;
        return fail(std::string("cannot draw into the window: ") + SDL_GetError());
    }
    if (renderer_) texture_pixels_.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    window_valid_ = false;
    // Makes the next take_changes() copy the whole source and mark all lines, which also fills the
    // new texture completely.
    shown_.valid = false;
    return success();
}

// Gives 0 without an open window or when SDL cannot report the mode.
int Presenter::refresh_rate() const {
    SDL_DisplayMode mode;
    if (!window_ || SDL_GetWindowDisplayMode(window_, &mode) != 0) return 0;
    return mode.refresh_rate;
}

// Textures are destroyed before the renderer, because SDL frees a renderer's textures along with
// it and the pointers would then dangle. The window itself belongs to the caller and is only
// forgotten. Calling this twice does no harm, as every pointer is cleared.
void Presenter::close() {
    if (native_texture_) SDL_DestroyTexture(native_texture_);
    native_texture_ = nullptr;
    native_texture_w_ = native_texture_h_ = 0;
    if (widened_) SDL_DestroyTexture(widened_);
    widened_ = nullptr;
    widened_factor_ = 0;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    shown_.valid = false;
}

// The format matches the 32-bit pixels in texture_pixels_. A new texture has no defined contents,
// so the caller must see that all lines are sent: open() invalidates shown_, device_reset() paints
// everything.
bool Presenter::create_texture() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH,
                                 SCREEN_HEIGHT);
    return texture_ != nullptr;
}

// The page is handed out as a pointer into shown_, so the next take_changes() alters it under a
// caller that kept the result.
ScreenSource Presenter::shown() const {
    if (!shown_.valid) return machine_screen();
    return {shown_.page.data(), shown_.palette,  shown_.text_code,
            shown_.text_attr,   shown_.lines200, shown_.graphics_shown};
}

// Takes a half-open band and clips it to the screen, so callers may pass lines outside it. Marks
// are only added here; they pile up until a painter has used them.
void Presenter::mark_lines(RowBand lines) {
    for (int y = std::max(lines.first, 0); y < std::min(lines.end, SCREEN_HEIGHT); ++y) changed_[y] = true;
}

void Presenter::take_changes(const ScreenSource& screen) {
    Shown& s = shown_;
    // A change of palette or mode can alter pixels on lines whose page and text bytes stayed the
    // same, so comparing rows would miss it. Everything is then taken over.
    const bool all = !s.valid || s.lines200 != screen.lines200 || s.graphics_shown != screen.graphics_shown ||
                     std::memcmp(s.palette, screen.palette, sizeof s.palette) != 0;
    if (all) {
        std::memcpy(s.page.data(), screen.page, PAGE_PIXELS);
        std::memcpy(s.text_code, screen.text_code, sizeof s.text_code);
        std::memcpy(s.text_attr, screen.text_attr, sizeof s.text_attr);
        std::memcpy(s.palette, screen.palette, sizeof s.palette);
        s.lines200 = screen.lines200;
        s.graphics_shown = screen.graphics_shown;
        s.valid = true;
        mark_lines({0, SCREEN_HEIGHT});
        return;
    }
    // Page rows: in 200-line mode rows 0..199, each on two lines.
    const int rows = s.lines200 ? SCREEN_HEIGHT / 2 : SCREEN_HEIGHT;
    const int lines_per_row = s.lines200 ? 2 : 1;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* now = screen.page + r * SCREEN_WIDTH;
        uint8_t* was = s.page.data() + r * SCREEN_WIDTH;
        if (std::memcmp(now, was, SCREEN_WIDTH) == 0) continue;
        std::memcpy(was, now, SCREEN_WIDTH);
        mark_lines({r * lines_per_row, (r + 1) * lines_per_row});
    }
    for (int t = 0; t < TEXT_ROWS; ++t) {
        const int first = t * TEXT_COLUMNS;
        if (std::memcmp(screen.text_code + first, s.text_code + first, TEXT_COLUMNS * sizeof(uint16_t)) ==
                0 &&
            std::memcmp(screen.text_attr + first, s.text_attr + first, TEXT_COLUMNS) == 0)
            continue;
        std::memcpy(s.text_code + first, screen.text_code + first, TEXT_COLUMNS * sizeof(uint16_t));
        std::memcpy(s.text_attr + first, screen.text_attr + first, TEXT_COLUMNS);
        mark_lines({t * 16, t * 16 + 16});
    }
}

void Presenter::show(const ScreenSource& screen) {
    if (!window_) return;
    if (native_shown_) {
        // The window holds a native picture: the page is shown whole.
        native_shown_ = false;
        // Only the surface path reads this flag; a renderer draws its whole texture at each paint.
        window_valid_ = false;
    }
    take_changes(screen);
    paint(false);
}

RowBand Presenter::native_to_pixels(const ScreenSource& screen, int w, int h, uint8_t* pixels, int pitch,
                                    const uint8_t* previous) {
    const PaletteRows palette(screen.palette);
    RowBand written;
    // Blocks of this many pixels are compared with the last picture.
    constexpr int BLOCK = 64;
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        const uint8_t* src = native_.data() + row;
        auto* dst = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
        bool any = false;
        if (!previous) {
            palette.expand_run(src, dst, w);
            any = true;
        } else {
            const uint8_t* before = previous + row;
            for (int x = 0; x < w; x += BLOCK) {
                // The last block may be shorter: a width of 1000 has 15 blocks of 64 and one of
                // 40.
                const int n = std::min(BLOCK, w - x);
                if (std::memcmp(src + x, before + x, static_cast<size_t>(n)) == 0) continue;
                palette.expand_run(src + x, dst + x, n);
                any = true;
            }
        }
        if (!any) continue;
        // An end of 0 means no row has been written yet. The band runs from the first written row
        // to the last, unchanged rows between them included: rows 5 and 90 give 5 to 91.
        if (written.end == 0) written.first = y;
        written.end = y + 1;
    }
    if (!overlay_) return written;
    // The overlay draws on screen lines: what it writes over a line of an
    // unused value goes over the block of window pixels of each screen pixel.
    constexpr uint32_t UNDRAWN = 0xFF000000u;
    uint32_t line[SCREEN_WIDTH];
    const RowBand over = overlay_->lines();
    for (int sy = std::max(over.first, 0); sy < std::min(over.end, SCREEN_HEIGHT); ++sy) {
        // Refilled for each line, so that pixels of the line before are not drawn again. An
        // overlay pixel of exactly this value would count as undrawn.
        std::fill(std::begin(line), std::end(line), UNDRAWN);
        overlay_->draw_line(sy, line);
        const int y0 = sy * h / SCREEN_HEIGHT, y1 = (sy + 1) * h / SCREEN_HEIGHT;
        for (int sx = 0; sx < SCREEN_WIDTH; ++sx) {
            if (line[sx] == UNDRAWN) continue;
            const int x0 = sx * w / SCREEN_WIDTH, x1 = (sx + 1) * w / SCREEN_WIDTH;
            for (int y = y0; y < y1; ++y) {
                auto* dst = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
                for (int x = x0; x < x1; ++x) dst[x] = line[sx] & 0xFFFFFF;
            }
        }
    }
    // With an overlay set, the whole height is reported, not just the rows that were written.
    return {0, h};
}

void Presenter::show_native(const ScreenSource& screen, const NativePaint& paint) {
    if (!window_) return;
    // Done before any drawing so that shown(), and with it a screenshot, has the screen's own
    // picture even though the window shows the native one.
    take_changes(screen);
    int out_w = 0, out_h = 0;
    SDL_Surface* surface = nullptr;
    if (renderer_) {
        if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        if (!native_format(surface)) {
            // A surface in another pixel format gets the scaled page instead of the native
            // picture.
            paint_surface(false);
            return;
        }
        out_w = surface->w;
        out_h = surface->h;
    }
    const ViewRect view = layout(out_w, out_h);
    if (view.w <= 0 || view.h <= 0) return;
    // A view beyond the native limits is not filled: the picture keeps the limit's size and is
    // centred in the view.
    const int w = std::min(view.w, NATIVE_MAX_WIDTH), h = std::min(view.h, NATIVE_MAX_HEIGHT);
    const int x = view.x + (view.w - w) / 2, y = view.y + (view.h - h) / 2;
    native_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // The callback must fill w * h bytes, row after row without padding, as native_to_pixels()
    // reads them.
    paint(w, h, native_.data());
    if (renderer_) {
        // The page's texture keeps up with the screen for the pictures after.
        const ViewRect texture_view{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        compose_into_view(shown(), changed_, reinterpret_cast<uint8_t*>(texture_pixels_.data()),
                          SCREEN_WIDTH * 4, texture_view, nullptr);
        for_each_band(changed_, [&](int first, int end) {
            SDL_Rect rect{0, first, SCREEN_WIDTH, end - first};
            SDL_UpdateTexture(texture_, &rect, texture_pixels_.data() + first * SCREEN_WIDTH,
                              SCREEN_WIDTH * 4);
        });
        // This path does not go through paint(), so it clears the marks itself once the texture
        // has the lines.
        std::fill(std::begin(changed_), std::end(changed_), false);
        if (!native_texture_ || native_texture_w_ != w || native_texture_h_ != h) {
            if (native_texture_) SDL_DestroyTexture(native_texture_);
            native_texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
            native_texture_w_ = w;
            native_texture_h_ = h;
            // The next call tries again, because a null texture is tested as well as the size.
            if (!native_texture_) return;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(native_texture_, nullptr, &pixels, &pitch) != 0) return;
        // A locked streaming texture need not hold its earlier pixels, so no previous picture is
        // passed and every row is written.
        native_to_pixels(screen, w, h, static_cast<uint8_t*>(pixels), pitch);
        SDL_UnlockTexture(native_texture_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_Rect dst{x, y, w, h};
        SDL_RenderCopy(renderer_, native_texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
        int win_w = 0, win_h = 0;
        SDL_GetWindowSize(window_, &win_w, &win_h);
        // Scales from output pixels to window coordinates: a view 1920 wide in an output of 3840,
        // on a window 1920 wide, gives 960.
        view_width_ = out_w > 0 && win_w > 0 ? static_cast<int>(int64_t{view.w} * win_w / out_w) : view.w;
        view_height_ = out_h > 0 && win_h > 0 ? static_cast<int>(int64_t{view.h} * win_h / out_h) : view.h;
        return;
    }
    // Blackens the borders as well, which the native picture does not cover.
    if (!window_valid_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    // The surface keeps the last native picture's colours while it stays in
    // place with the same palette and nothing drew over it: then only what
    // changed is written and sent.
    NativePlace place{surface->pixels, surface->pitch, x, y, w, h, {}};
    std::memcpy(place.palette, screen.palette, sizeof place.palette);
    const bool overlaid = overlay_ && overlay_->lines().end > overlay_->lines().first;
    // Each condition guards the claim that the surface still holds the colours of
    // native_previous_. If one fails, the comparison would skip blocks whose pixels are really
    // different, so all rows are written.
    const bool keep = window_valid_ && native_shown_ && native_previous_valid_ && !overlaid &&
                      place == native_place_ && native_previous_.size() == native_.size();
    const RowBand rows = native_to_pixels(
        screen, w, h,
        static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch + x * 4,
        surface->pitch, keep ? native_previous_.data() : nullptr);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // Swapped only after native_to_pixels() has read both buffers. The old one is reused for the
    // next picture.
    native_previous_.swap(native_);
    native_place_ = place;
    // Overlay pixels are not in native_previous_, so after an overlaid picture the next one is
    // written in full.
    native_previous_valid_ = !overlaid;
    if (!window_valid_) {
        SDL_UpdateWindowSurface(window_);
    } else if (rows.end > rows.first) {
        // The rows count from the top of the picture, so its y in the window is added.
        SDL_Rect rect{x, y + rows.first, w, rows.end - rows.first};
        SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
    std::fill(std::begin(changed_), std::end(changed_), false);
    // The window holds the native picture: the next page shown is painted
    // whole. The borders stay black meanwhile.
    native_shown_ = true;
    window_valid_ = true;
    view_width_ = view.w;
    view_height_ = view.h;
}

void Presenter::refresh() {
    if (!window_ || !shown_.valid) return;
    if (!renderer_ && window_valid_) {
        // The window's pixels still hold the picture: sent again as they are.
        SDL_UpdateWindowSurface(window_);
        return;
    }
    paint(true);
}

// Nothing is drawn here. The next show() or refresh() fetches the surface again, which SDL
// requires after a resize, and paints it with its borders.
void Presenter::size_changed() { window_valid_ = false; }

void Presenter::device_reset() {
    if (!renderer_) return;
    // The new texture is empty, so all lines are composed and sent, not just marked ones.
    if (create_texture() && shown_.valid) paint(true);
}

void Presenter::set_overlay(const Overlay* overlay) {
    // The outgoing overlay is still called here, so it must stay alive until this method returns.
    // Marking its lines lets the picture beneath reappear.
    if (overlay_) mark_lines(overlay_->lines());
    overlay_ = overlay;
    if (overlay_) mark_lines(overlay_->lines());
    if (window_ && shown_.valid) paint(false);
}

void Presenter::paint(bool everything) {
    if (everything) mark_lines({0, SCREEN_HEIGHT});
    if (renderer_)
        paint_renderer(everything);
    else
        paint_surface(everything);
    // Both painters read the marks, so they are cleared only afterwards.
    std::fill(std::begin(changed_), std::end(changed_), false);
}

void Presenter::paint_renderer(bool everything) {
    const ScreenSource source = shown();
    const ViewRect texture_view{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    auto* pixels = reinterpret_cast<uint8_t*>(texture_pixels_.data());
    // texture_pixels_ persists between calls: lines without a mark keep their composed pixels,
    // overlay included.
    compose_into_view(source, changed_, pixels, SCREEN_WIDTH * 4, texture_view, overlay_);
    for_each_band(changed_, [&](int first, int end) {
        SDL_Rect rect{0, first, SCREEN_WIDTH, end - first};
        SDL_UpdateTexture(texture_, &rect, texture_pixels_.data() + first * SCREEN_WIDTH, SCREEN_WIDTH * 4);
    });
    (void)everything;
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    const ViewRect view = layout(out_w, out_h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // A presented back buffer has no defined contents, so the output is cleared and the full
    // texture copied even when few lines changed.
    SDL_RenderClear(renderer_);
    SDL_Rect dst{view.x, view.y, view.w, view.h};
    // The width ratio rounded up: 640 gives 1, 1000 gives 2, 1920 gives 3.
    const int factor = std::max(1, (view.w + SCREEN_WIDTH - 1) / SCREEN_WIDTH);
    // A view 1000 wide is first widened to 1280 with sharp pixels, then blended down to 1000,
    // which softens only the pixel edges. A whole multiple of 640 needs no blending, and a failed
    // widening falls back to the plain copy.
    if (scaling_ == Scaling::Smooth && view.w % SCREEN_WIDTH != 0 && copy_widened(factor)) {
        SDL_RenderCopy(renderer_, widened_, nullptr, &dst);
    } else {
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
    // Mouse motion comes in window coordinates, which differ from the
    // output's pixels on high-density displays.
    int win_w = 0, win_h = 0;
    SDL_GetWindowSize(window_, &win_w, &win_h);
    view_width_ = out_w > 0 && win_w > 0 ? static_cast<int>(int64_t{view.w} * win_w / out_w) : view.w;
    view_height_ = out_h > 0 && win_h > 0 ? static_cast<int>(int64_t{view.h} * win_h / out_h) : view.h;
}

bool Presenter::copy_widened(int factor) {
    // The size depends on the factor, so another factor needs a new texture.
    if (widened_ && widened_factor_ != factor) {
        SDL_DestroyTexture(widened_);
        widened_ = nullptr;
    }
    if (!widened_) {
        widened_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                     SCREEN_WIDTH * factor, SCREEN_HEIGHT * factor);
        if (!widened_) return false;
        widened_factor_ = factor;
        // Nearest keeps the whole-number enlargement sharp; linear applies to the final step to
        // the view.
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        SDL_SetTextureScaleMode(widened_, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(renderer_, widened_) != 0) return false;
    const bool copied = SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) == 0;
    // Restored even after a failed copy, or the caller's drawing would land in widened_ instead of
    // the window.
    SDL_SetRenderTarget(renderer_, nullptr);
    return copied;
}

void Presenter::paint_surface(bool everything) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    const ViewRect view = layout(surface->w, surface->h);
    if (view.w <= 0 || view.h <= 0) return;
    const bool full = everything || !window_valid_;
    // Has to precede composing: the surface is blackened below, and any unmarked line would stay
    // black.
    if (full) mark_lines({0, SCREEN_HEIGHT});
    const ScreenSource source = shown();
    if (!native_format(surface)) {
        // Any other pixel format: SDL converts while it scales.
        converted_.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
        compose_screen(source, converted_.data());
        if (overlay_) {
            const RowBand over = overlay_->lines();
            // Clipped because each line is written straight into converted_, which has room for
            // the screen's lines only.
            for (int y = std::max(over.first, 0); y < std::min(over.end, SCREEN_HEIGHT); ++y)
                overlay_->draw_line(y, converted_.data() + y * SCREEN_WIDTH);
        }
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        // The surface wraps converted_ without copying it, so the buffer must stay untouched until
        // the blit is done; freeing the surface leaves the buffer alone.
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(converted_.data(), SCREEN_WIDTH, SCREEN_HEIGHT,
                                                              32, SCREEN_WIDTH * 4, SDL_PIXELFORMAT_RGB888);
        if (!src) return;
        SDL_Rect dst{view.x, view.y, view.w, view.h};
        SDL_BlitScaled(src, nullptr, surface, &dst);
        SDL_FreeSurface(src);
        SDL_UpdateWindowSurface(window_);
        // window_valid_ is not set on this path; while it is false, refresh() composes the picture
        // again instead of resending the surface.
        view_width_ = view.w;
        view_height_ = view.h;
        return;
    }
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (scaling_ == Scaling::Smooth) {
        // The surface has just been blackened, so the painter must not rely on what it drew there
        // before.
        if (full) smooth_.forget();
        smooth_.paint(source, changed_, static_cast<uint8_t*>(surface->pixels), surface->pitch, view,
                      overlay_);
    } else {
        compose_into_view(source, changed_, static_cast<uint8_t*>(surface->pixels), surface->pitch, view,
                          overlay_);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (full) {
        SDL_UpdateWindowSurface(window_);
        // Set only once the surface holds the complete picture; from then on, marked lines
        // suffice.
        window_valid_ = true;
    } else {
        std::vector<SDL_Rect> rects;
        for_each_band(changed_, [&](int first, int end) {
            RowBand band = scaled_rows(view, first, end - first);
            if (scaling_ == Scaling::Smooth) {
                // Blended rows beside the band show its lines too.
                band.first = std::max(view.y, band.first - 2);
                // Two rows are added on each side within the view: rows 100 to 110 become 98 to
                // 112.
                band.end = std::min(view.y + view.h, band.end + 2);
            }
            // In a view with fewer rows than the screen has lines, a band may cover no row at all.
            if (band.end > band.first)
                rects.push_back(SDL_Rect{view.x, band.first, view.w, band.end - band.first});
        });
        if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    }
    // Surface pixels are used as they are here, without the conversion to window coordinates that
    // the renderer path makes.
    view_width_ = view.w;
    view_height_ = view.h;
}

}  // namespace kvr::host
