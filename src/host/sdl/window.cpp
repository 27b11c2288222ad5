#include "host/sdl/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"
#include "host/png_writer.h"
#include "host/script_player.h"
#include "host/sdl/audio.h"
#include "host/sdl/clock.h"
#include "host/sdl/input.h"
#include "host/sdl/screen.h"

// Last: it brings Xlib, whose short macro names would clash above.
#include <SDL_syswm.h>

namespace kvr::host {

namespace {

// ALSA reports a missing sound card on standard error while SDL looks for
// a device; a game without sound is no error, so its messages are dropped.
void silent_alsa_handler(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_messages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // SDL will not find it either
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&silent_alsa_handler);
    // The library stays loaded, so that the handler stays in place.
}

// The wait of the program on X11: a poll on the X connection with a
// timeout. A wake-up then costs one poll and one pump of the connection;
// SDL's own wait pumps it several times per wake-up.
class X11Wait {
public:
    ~X11Wait() { close(); }
    bool open(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        // The library SDL has loaded; only looked up, not loaded again.
        xlib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!xlib_) return false;
        flush_ = reinterpret_cast<int (*)(Display*)>(dlsym(xlib_, "XFlush"));
        queued_ = reinterpret_cast<int (*)(Display*, int)>(dlsym(xlib_, "XEventsQueued"));
        if (!flush_ || !queued_) {
            close();
            return false;
        }
        display_ = info.info.x11.display;
        x_fd_ = ConnectionNumber(display_);
        return true;
    }
    void close() {
        if (xlib_) dlclose(xlib_);
        x_fd_ = -1;
        xlib_ = nullptr;
        display_ = nullptr;
    }
    bool active() const { return display_ != nullptr; }
    // True when X events wait to be pumped: read already, or on the way.
    bool x_pending() {
        if (queued_(display_, QueuedAlready) > 0) return true;
        pollfd fd{x_fd_, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }
    // Sleeps for up to timeout_ns, or less when X events come. Returns true
    // when X events wait.
    bool sleep(uint64_t timeout_ns) {
        flush_(display_);
        if (queued_(display_, QueuedAlready) > 0) return true;  // read already, not yet handled
        pollfd fd{x_fd_, POLLIN, 0};
        timespec ts{static_cast<time_t>(timeout_ns / 1'000'000'000),
                    static_cast<long>(timeout_ns % 1'000'000'000)};
        if (ppoll(&fd, 1, &ts, nullptr) <= 0) return false;
        return (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }

private:
    void* xlib_ = nullptr;
    Display* display_ = nullptr;
    int (*flush_)(Display*) = nullptr;
    int (*queued_)(Display*, int) = nullptr;
    int x_fd_ = -1;
};

class WindowBackend final : public Backend, private ScriptInput {
public:
    WindowBackend(Script script, bool has_script) : script_(std::move(script), has_script) {}
    ~WindowBackend() override;

    bool open(const HostOptions& options, std::string& error);

    void idle() override { wait(0); }
    void idle_for_ticks(uint32_t ticks) override { wait(ticks); }
    uint64_t now_ns() const override { return clock_.now_ns(); }
    uint64_t retrace_count() const override {
        retrace_watched_ = true;
        return retraces_by(now_ns());
    }
    void screen_changed() override { dirty_ = true; }
    void picture_flipped() override;
    void beeper_changed() override { sound_.set(beeper_is_on(), beeper_divisor(), now_ns()); }
    void mouse_handler_changed(bool installed) override;
    void tick_handler_changed() override { ticks_.set_handler(tick_handler(), clock_.look()); }

private:
    // The wait: for `ticks` more Ticks, or with 0 for anything to happen.
    void wait(uint32_t ticks);
    // Returns true when the event was input that the game saw.
    bool handle(const SDL_Event& ev);
    bool handle_key_down(const SDL_KeyboardEvent& key);
    // A new picture may show now: none has shown in this retrace period.
    bool may_present(uint64_t now) const { return retraces_by(now) != presented_retrace_; }
    void present(uint64_t now);
    void toggle_fullscreen();
    void save_shot();
    // The script's input goes the way the desktop's does.
    void key_down(uint8_t code) override { feed_.press(code); }
    void key_up(uint8_t code) override { feed_.release(code); }
    void mouse_move(int dx, int dy) override { mouse_event(dx, dy, mouse_.left(), mouse_.right()); }
    void mouse_button(int button, bool pressed) override {
        mouse_.button(button == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT, pressed);
    }
    bool quit_pending() const { return quit_pending_ || script_.quit_requested(); }
    [[noreturn]] void throw_quit();

    MachineClock clock_;
    TickCounter ticks_;
    SDL_Window* window_ = nullptr;
    Presenter presenter_;
    X11Wait x11_wait_;
    bool video_ = false;
    bool pads_subsystem_ = false;

    bool dirty_ = true;
    bool visible_ = true;
    // The retrace period in which the last picture was shown.
    uint64_t presented_retrace_ = UINT64_MAX;
    uint64_t seen_retrace_ = 0;
    // The game read the retrace count since the wait last returned: it may
    // be waiting for the next retrace.
    mutable bool retrace_watched_ = true;
    // SDL's housekeeping (the screensaver) and looking for a controller
    // plugged in: once a second while nothing else wakes the program.
    static constexpr uint64_t HOUSEKEEPING_NS = 1'000'000'000;
    uint64_t next_pump_ns_ = 0;
    uint64_t next_pad_scan_ns_ = 0;

    KeyMatrixFeed feed_;
    KeyboardInput keyboard_{feed_};
    MouseInput mouse_;
    GamepadInput pads_{feed_};
    bool mouse_installed_ = false;

    BeeperSound sound_;

    ScriptPlayer script_;
    bool quit_pending_ = false;  // the window was closed
    bool quit_thrown_ = false;
};

WindowBackend::~WindowBackend() {
    x11_wait_.close();
    sound_.close();
    pads_.close_all();
    if (pads_subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (video_) SDL_SetRelativeMouseMode(SDL_FALSE);
    presenter_.close();
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_Quit();
}

bool WindowBackend::open(const HostOptions& options, std::string& error) {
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
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window (") + SDL_GetError() +
                "); run with --headless to play without one";
        return false;
    }
    video_ = true;

    int scale = options.scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = fitting_scale(scale, usable.w, usable.h);
    // Hidden until the way of drawing is settled: a GPU renderer may make
    // SDL replace the window with a new one.
    Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("KV-R", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                               SCREEN_HEIGHT * scale, flags);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    if (!presenter_.open(window_, error)) return false;
    SDL_ShowWindow(window_);
    x11_wait_.open(window_);
    SDL_StartTextInput();

    // Without controllers or sound the game still runs. The sound device
    // opens when the beeper first sounds.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) pads_subsystem_ = true;
    quiet_alsa_messages();
    sound_.set(beeper_is_on(), beeper_divisor(), now_ns());

    seen_retrace_ = retraces_by(now_ns());
    present(now_ns());
    return true;
}

void WindowBackend::throw_quit() {
    quit_thrown_ = true;
    throw QuitRequest{};
}

void WindowBackend::present(uint64_t now) {
    dirty_ = false;
    presented_retrace_ = retraces_by(now);
    presenter_.show(machine_screen());
    mouse_.set_view_width(presenter_.view_width());
}

void WindowBackend::picture_flipped() {
    dirty_ = true;
    // The Ticks that fell while the picture was drawn count now: the
    // countdown measures the drawing by them.
    const uint64_t now = clock_.look();
    ticks_.deliver(now);
    // The picture shows at once, unless one has shown in this retrace
    // period already; then at the next retrace.
    if (visible_ && may_present(now)) present(now);
}

void WindowBackend::wait(uint32_t ticks) {
    if (quit_pending() && !quit_thrown_) throw_quit();
    // The last Tick waited for: the next to fall is the first of them.
    const uint64_t goal = ticks != 0 ? ticks_.next_index() + ticks - 1 : 0;
    uint64_t now = clock_.look();
    bool happened = false;
    bool x_ready = false;
    for (;;) {
        // Controllers are read on every turn while one is open; otherwise
        // now and then, to see one plugged in.
        if (pads_subsystem_ && (pads_.open_count() > 0 || now >= next_pad_scan_ns_)) {
            SDL_GameControllerUpdate();
            next_pad_scan_ns_ = now + HOUSEKEEPING_NS;
        }
        // The connection is pumped when X has something for us, and now and
        // then for SDL's own housekeeping.
        if (!x11_wait_.active() || x_ready || now >= next_pump_ns_ || x11_wait_.x_pending()) {
            SDL_PumpEvents();
            next_pump_ns_ = now + HOUSEKEEPING_NS;
        }
        x_ready = false;
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            happened |= handle(ev);
        happened |= pads_.repeat(now);
        if (!quit_pending()) happened |= script_.run_due(now, *this);
        if (ticks_.deliver(now) > 0) happened = true;
        const uint64_t retrace = retraces_by(now);
        if (retrace != seen_retrace_) {
            seen_retrace_ = retrace;
            happened = true;
        }
        // A changed picture shows as soon as the pacing rule lets it: when
        // the program waits, or at the next retrace.
        if (dirty_ && visible_ && may_present(now)) present(now);
        sound_.update(now);
        if (quit_pending() && !quit_thrown_) throw_quit();
        if (ticks != 0 ? ticks_.next_index() > goal : happened) {
            retrace_watched_ = false;
            return;
        }

        // Sleep until input, the next due repeat or script action, the next
        // housekeeping, and: for a wait on Ticks the last of them; else the
        // next Tick while a tick handler counts them, and the next retrace
        // when it matters (a caller that watches the retrace count, or
        // open controllers, read only when awake). A picture that waits for
        // its retrace wakes the program then in either case. A menu waiting
        // for a key costs next to nothing.
        const uint64_t next_retrace = retrace_start_ns(retrace + 1);
        uint64_t deadline = std::min(next_pump_ns_, pads_subsystem_ ? next_pad_scan_ns_ : UINT64_MAX);
        if (ticks != 0) {
            deadline = std::min(deadline, ticks_.time_of(goal));
        } else {
            if (ticks_.handler()) deadline = std::min(deadline, ticks_.time_of(ticks_.next_index()));
            if (retrace_watched_ || pads_.open_count() > 0) deadline = std::min(deadline, next_retrace);
            deadline = std::min(deadline, pads_.next_repeat_ns());
        }
        if (dirty_ && visible_) deadline = std::min(deadline, next_retrace);
        if (!quit_pending()) deadline = std::min(deadline, script_.next_ns());
        deadline = std::min(deadline, sound_.next_update_ns());
        if (deadline > now) {
            if (x11_wait_.active()) {
                x_ready = x11_wait_.sleep(deadline - now);
            } else {
                const int timeout_ms =
                    static_cast<int>(std::min<uint64_t>((deadline - now + 999'999) / 1'000'000, 1000));
                if (SDL_WaitEventTimeout(&ev, timeout_ms)) happened |= handle(ev);
            }
        }
        now = clock_.look(deadline);
    }
}

bool WindowBackend::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT:
            quit_pending_ = true;
            return true;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    presenter_.size_changed();
                    presenter_.refresh();
                    mouse_.set_view_width(presenter_.view_width());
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
            if (!mouse_installed_) return false;
            mouse_.motion(ev.motion.xrel, ev.motion.yrel);
            return true;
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

void WindowBackend::toggle_fullscreen() {
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    presenter_.size_changed();
    presenter_.refresh();
    mouse_.set_view_width(presenter_.view_width());
}

void WindowBackend::save_shot() {
    // What the window shows, without what is drawn over it there.
    std::vector<uint32_t> picture(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    compose_screen(presenter_.shown(), picture.data());
    std::string name = save_numbered_shot("", picture.data());
    if (name.empty())
        std::fprintf(stderr, "kvr: cannot write a screenshot here\n");
    else
        std::fprintf(stderr, "kvr: screenshot saved as %s\n", name.c_str());
}

void WindowBackend::mouse_handler_changed(bool installed) {
    mouse_installed_ = installed;
    mouse_.reset_remainder();
    // While the driver is installed the desktop pointer is hidden and held
    // in the window; the game draws its own.
    SDL_SetRelativeMouseMode(installed ? SDL_TRUE : SDL_FALSE);
}

}  // namespace

std::unique_ptr<Backend> make_window_backend(const HostOptions& options, Script script, std::string& error) {
    auto backend = std::make_unique<WindowBackend>(std::move(script), !options.script_path.empty());
    if (!backend->open(options, error)) return nullptr;
    return backend;
}

}  // namespace kvr::host

// Sanitizer builds: libdbus, which SDL starts for the desktop's services,
// keeps one buffer to the end that no shutdown call frees. It is not ours;
// the leak checker is told so. (Unused in other builds.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
