#include "host/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/compose.h"
#include "host/help.h"
#include "host/sdl/alsa_quiet.h"
#include "host/sdl/video_driver.h"
#include "host/sdl/window_backend.h"

namespace kvr::host {

namespace {

constexpr char NO_DISPLAY[] =
    "no display for a window: set DISPLAY (or WAYLAND_DISPLAY) to a running desktop, "
    "or run kvr with --headless and a --script";

// SDL's drivers that open no window anybody can see. They are used only when
// SDL_VIDEODRIVER names them; otherwise the game would run invisibly.
bool invisible_driver_unasked(const char* driver) {
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return !asked || std::strstr(asked, driver) == nullptr;
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
}

bool display_named() { return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"); }

// Why no visible window could be had: no display named at all, or the one
// named could not be reached.
std::string no_display_message() {
    if (!display_named()) return NO_DISPLAY;
    std::string named;
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        named += std::string(named.empty() ? "" : ", ") + var + "=" + v;
    }
    return "cannot reach the display (" + named + "); start kvr on a running desktop, " +
           "or run it with --headless and a --script";
}

}  // namespace

WindowBackend::~WindowBackend() {
    presenter_.set_overlay(nullptr);
    x11_wait_.close();
    sound_.close();
    pads_.close_all();
    if (pads_subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (video_) SDL_SetRelativeMouseMode(SDL_FALSE);
    presenter_.close();
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_Quit();
}

Result<void> WindowBackend::open() {
    // Ctrl-C belongs to the game's break hook, which ignores it; SDL must
    // not turn it into a quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Controllers are read in the wait call; left to SDL, they would make
    // every wait poll once a millisecond.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Without a hardware renderer the picture goes straight into the
    // window's pixels (shared memory), not through a software OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "KV-R");
    // The desktop entry's id as the Wayland application id and the X11
    // WM_CLASS, so that docks show the game's own entry and icon.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", KVR_APP_ID, 1);
    setenv("SDL_VIDEO_X11_WMCLASS", KVR_APP_ID, 1);
    // Native Wayland under a Wayland compositor, falling back to X11.
    const DriverChoice drivers = choose_video_drivers(std::getenv("SDL_VIDEODRIVER"), env_set("DISPLAY"),
                                                      env_set("WAYLAND_DISPLAY"), probe_wayland());
    if (!drivers.refusal.empty()) {
        return fail(drivers.refusal, ENXIO);
    }
    if (!drivers.drivers.empty())
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.drivers.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (!display_named()) {
            return fail(NO_DISPLAY, ENXIO);
        }
        return fail(std::string("cannot open a window (") + SDL_GetError() +
                    "); run with --headless to play without one");
    }
    video_ = true;
    // SDL's Wayland driver has no window pixels of its own: they are
    // emulated through a renderer's texture, which the hint must allow.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "wayland") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    if (invisible_driver_unasked(SDL_GetCurrentVideoDriver())) {
        return fail(no_display_message(), ENXIO);
    }

    int scale = config_.scale;
    shown_scale_ = scale;
    SDL_Rect usable;
    const bool have_usable = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    if (have_usable) scale = fitting_scale(scale, usable.w, usable.h);
    int width = SCREEN_WIDTH * scale, height = SCREEN_HEIGHT * scale;
    if (config_.aspect == Aspect::FourThree) {
        // The original monitor's shape: 640 x 480 times the scale.
        while (scale > 1 && have_usable && SCREEN_WIDTH * scale * 3 / 4 > usable.h) --scale;
        width = SCREEN_WIDTH * scale;
        height = width * 3 / 4;
    }
    remembered_size(have_usable ? &usable : nullptr, width, height);
    windowed_w_ = opened_w_ = width;
    windowed_h_ = opened_h_ = height;
    // Hidden until the way of drawing is settled: a GPU renderer may make
    // SDL replace the window with a new one.
    Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | (config_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("KV-R", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window_) {
        return fail(std::string("cannot open a window: ") + SDL_GetError());
    }
    SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    if (config_.icon_rgba && config_.icon_side > 0) {
        // The game's emblem, as the installed icons show it.
        if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<unsigned char*>(config_.icon_rgba), config_.icon_side, config_.icon_side, 32,
                config_.icon_side * 4, SDL_PIXELFORMAT_RGBA32)) {
            SDL_SetWindowIcon(window_, icon);
            SDL_FreeSurface(icon);
        }
    }
    presenter_.set_aspect(config_.aspect);
    presenter_.set_scaling(config_.scaling);
    if (Result<void> opened = presenter_.open(window_); !opened) return opened.error();
    SDL_ShowWindow(window_);
    x11_wait_.open(window_);
    SDL_StartTextInput();
    // X's pointer motion, for pointers that give positions (see handle()).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    // Without controllers or sound the game still runs. The sound device
    // opens when the beeper first sounds.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) pads_subsystem_ = true;
    quiet_alsa_messages();
    sound_.set_volume(config_.volume);
    sound_.set(beeper_is_on(), beeper_divisor(), now_ns());

    if (!config_.notices.empty()) {
        // Lines longer than the screen's 80 columns go on, indented, on
        // the next one.
        constexpr size_t COLUMNS = 78;
        auto add = [&](const std::string& line) {
            startup_notice_ += (startup_notice_.empty() ? "" : "\n") + line;
        };
        for (std::string rest : config_.notices) {
            while (rest.size() > COLUMNS) {
                size_t cut = rest.rfind(' ', COLUMNS);
                if (cut == std::string::npos || cut < COLUMNS / 2) cut = COLUMNS;
                add(rest.substr(0, cut));
                rest = "  " + rest.substr(cut < rest.size() && rest[cut] == ' ' ? cut + 1 : cut);
            }
            add(rest);
        }
        startup_notice_until_ns_ = clock_.script_ns() + STARTUP_NOTICE_NS;
        update_words();
    }
    seen_retrace_ = retraces_by(now_ns());
    present(now_ns());
    return success();
}

void WindowBackend::throw_quit() {
    quit_thrown_ = true;
    throw QuitRequest{};
}

void WindowBackend::present(uint64_t now) {
    dirty_ = false;
    presented_retrace_ = retraces_by(now);
    if (NativePainter native = native_painter()) {
        presenter_.show_native(machine_screen(),
                               [native](int w, int h, uint8_t* out) { native(1.0, w, h, out); });
    } else {
        presenter_.show(machine_screen());
    }
    mouse_.set_view_size(presenter_.view_width(), presenter_.view_height());
}

void WindowBackend::present_tween(uint64_t now) {
    const double weight = tween_clock_.weight(now);
    tween_painter()(weight, tween_page_.data());
    ScreenSource screen = machine_screen();
    screen.page = tween_page_.data();
    dirty_ = false;
    presented_retrace_ = retraces_by(now);
    if (NativePainter native = native_painter()) {
        presenter_.show_native(screen,
                               [native, weight](int w, int h, uint8_t* out) { native(weight, w, h, out); });
    } else {
        presenter_.show(screen);
    }
    mouse_.set_view_size(presenter_.view_width(), presenter_.view_height());
    tween_clock_.shown(now, tween_pacing_.period_ns);
}

void WindowBackend::tween_painter_changed() {
    const uint64_t now = clock_.look();
    if (tweening()) {
        tween_clock_.reset();
        tween_pacing_ = choose_tween_pacing(presenter_.uses_renderer(), presenter_.refresh_rate(),
                                            machine_setup().smooth_rate);
        return;
    }
    // Back to the pages: the one on show now.
    dirty_ = true;
    if (visible_ && may_present(now)) present(now);
}

void WindowBackend::picture_flipped() {
    dirty_ = true;
    // The Ticks that fell while the picture was drawn count now: the
    // countdown measures the drawing by them.
    const uint64_t now = clock_.look();
    ticks_.deliver(now);
    if (tweening()) {
        // The new frame shows by the pictures between it and the last.
        tween_clock_.flipped(now);
        if (visible_) present_tween(now);
        return;
    }
    // The picture shows at once, unless one has shown in this retrace
    // period already; then at the next retrace.
    if (visible_ && may_present(now)) present(now);
}

bool WindowBackend::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT:
            quit_pending_ = true;
            return true;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    size_changed();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    presenter_.refresh();
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    // Nobody sees it: pictures wait until it is back.
                    visible_ = false;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    visible_ = true;
                    if (dirty_)
                        present(now_ns());
                    else
                        presenter_.refresh();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Keys released elsewhere would never come back up.
                    keyboard_.release_all();
                    pads_.release_all();
                    return true;
                default:
                    break;
            }
            return false;
        case SDL_KEYDOWN:
            return handle_key_down(ev.key);
        case SDL_KEYUP:
            return keyboard_.key_up(ev.key);
        case SDL_TEXTINPUT:
            return keyboard_.text_input(ev.text);
        case SDL_MOUSEMOTION:
            if (!mouse_installed_ || clock_.paused()) return false;
            mouse_.motion(ev.motion.xrel, ev.motion.yrel);
            return true;
        case SDL_SYSWMEVENT:
            return pointer_position(*ev.syswm.msg);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            mouse_.button(ev.button.button, ev.type == SDL_MOUSEBUTTONDOWN);
            return mouse_installed_;
        case SDL_CONTROLLERDEVICEADDED:
            pads_.device_added(ev.cdevice.which);
            return false;
        case SDL_CONTROLLERDEVICEREMOVED:
            return pads_.device_removed(ev.cdevice.which);
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            return pads_.button(ev.cbutton, now_ns());
        case SDL_CONTROLLERAXISMOTION:
            return pads_.axis(ev.caxis, now_ns());
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            presenter_.device_reset();
            return false;
        default:
            return false;
    }
}

bool WindowBackend::handle_key_down(const SDL_KeyboardEvent& key) {
    SDL_Scancode sc = key.keysym.scancode;
    bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (sc == SDL_SCANCODE_F11 || (alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER))) {
        if (!key.repeat) toggle_fullscreen();
        return false;
    }
    if (sc == SDL_SCANCODE_F12) {
        if (!key.repeat) save_shot();
        return false;
    }
    return keyboard_.key_down(key);
}

void WindowBackend::update_words() {
    // The lines under the old words are shown again without them first.
    presenter_.set_overlay(nullptr);
    seen_notice_ = notice_version();
    const std::string message =
        startup_notice_ + (startup_notice_.empty() || shot_label_.empty() ? "" : "\n") + shot_label_;
    seen_help_screen_ = help_screen();
    std::vector<std::string> help;
    if (help_shown_) help = help_lines(seen_help_screen_, machine_setup().bindings, machine_setup().language);
    words_.set(clock_.paused(), message, notice(), notice_ink(), help);
    if (!words_.empty()) presenter_.set_overlay(&words_);
}

bool WindowBackend::take_pause_presses() {
    bool pressed = keyboard_.take_pause();
    pressed |= pads_.take_pause();
    pressed |= pause_pressed_;
    pause_pressed_ = false;
    return pressed;
}

void WindowBackend::toggle_pause() {
    if (clock_.paused()) {
        clock_.resume();
        // What was typed while paused never reaches the machine.
        drop_typed_keys_after(typed_at_pause_);
        sound_.set(beeper_is_on(), beeper_divisor(), clock_.look());
    } else {
        const uint64_t now = clock_.look();
        // The Ticks due so far still count; none falls while paused.
        ticks_.deliver(now);
        clock_.pause();
        typed_at_pause_ = typed_key_count();
        sound_.set(false, beeper_divisor(), now);
    }
    update_words();
}

void WindowBackend::toggle_fullscreen() {
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    size_changed();
}

bool WindowBackend::change_display(const DisplayChoice& choice) {
    sound_.set_volume(choice.volume);
    presenter_.set_aspect(choice.aspect);
    presenter_.set_scaling(choice.scaling);
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (full != choice.fullscreen)
        SDL_SetWindowFullscreen(window_, choice.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!choice.fullscreen && choice.scale != shown_scale_) {
        // A new scale: the window takes its size (640 x 480 times it in 4:3).
        const int width = SCREEN_WIDTH * choice.scale;
        SDL_SetWindowSize(window_, width,
                          choice.aspect == Aspect::FourThree ? width * 3 / 4 : SCREEN_HEIGHT * choice.scale);
    }
    shown_scale_ = choice.scale;
    size_changed();
    return true;
}

void WindowBackend::remembered_size(const SDL_Rect* usable, int& width, int& height) const {
    if (config_.window_width <= 0 || config_.window_height <= 0) return;
    width = std::max(config_.window_width, SCREEN_WIDTH / 2);
    height = std::max(config_.window_height, SCREEN_HEIGHT / 2);
    if (usable) {
        width = std::min(width, std::max(usable->w, SCREEN_WIDTH / 2));
        height = std::min(height, std::max(usable->h, SCREEN_HEIGHT / 2));
    }
}

WindowChanges WindowBackend::window_changes() const {
    WindowChanges changes;
    if (!window_) return changes;
    changes.resized = windowed_w_ != opened_w_ || windowed_h_ != opened_h_;
    changes.width = windowed_w_;
    changes.height = windowed_h_;
    changes.fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    return changes;
}

void WindowBackend::size_changed() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0)
        SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
    // Without a window manager SDL believes a fullscreen window has the
    // desktop's size while the X window keeps its own: the real one counts.
    int w = 0, h = 0;
    if (x11_wait_.real_size(window_, w, h))
        presenter_.set_real_size(w, h);
    else
        presenter_.set_real_size(0, 0);
    presenter_.size_changed();
    presenter_.refresh();
    mouse_.set_view_size(presenter_.view_width(), presenter_.view_height());
}

bool WindowBackend::pointer_position(const SDL_SysWMmsg& msg) {
    // The pointer moved on the window, by a device or a warp. Relative
    // motion comes before it as SDL's own motion event.
    if (!is_x_pointer_motion(msg)) return false;
    if (!mouse_installed_ || clock_.paused()) return false;
    mouse_.position(pointer_in_window());
    return true;
}

std::pair<int, int> WindowBackend::pointer_in_window() {
    // Asked of the X server: SDL's own record misses warps.
    int x = 0, y = 0;
    if (x11_wait_.pointer(window_, x, y)) return {x, y};
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    return {gx - wx, gy - wy};
}

void WindowBackend::mouse_handler_changed(bool installed) {
    mouse_installed_ = installed;
    mouse_.reset_remainder();
    // Where the host's pointer is now, for the positions that follow.
    if (installed) mouse_.position(pointer_in_window());
    // While the driver is installed the desktop pointer is hidden and held
    // in the window; the game draws its own.
    SDL_SetRelativeMouseMode(installed ? SDL_TRUE : SDL_FALSE);
}

Result<std::unique_ptr<Backend>> make_window_backend(const WindowConfig& config, Script script) {
    auto backend = std::make_unique<WindowBackend>(config, std::move(script));
    if (Result<void> opened = backend->open(); !opened) return opened.error();
    return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace kvr::host
