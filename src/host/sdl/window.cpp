#include "host/sdl/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/compose.h"
#include "host/host_keys.h"
#include "host/machine.h"
#include "host/overlay.h"
#include "host/png_writer.h"
#include "host/script_player.h"
#include "host/sdl/audio.h"
#include "host/sdl/clock.h"
#include "host/sdl/input.h"
#include "host/sdl/screen.h"
#include "host/settings.h"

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
        attributes_ = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(
            dlsym(xlib_, "XGetWindowAttributes"));
        query_pointer_ = reinterpret_cast<QueryPointer>(dlsym(xlib_, "XQueryPointer"));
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
    // Where the pointer is on the window, as the X server has it.
    bool pointer(SDL_Window* window, int& x, int& y) {
        if (!display_ || !query_pointer_) return false;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0;
        unsigned mask = 0;
        return query_pointer_(display_, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask);
    }
    // The window's size as the X server has it.
    bool real_size(SDL_Window* window, int& w, int& h) {
        if (!display_ || !attributes_) return false;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        XWindowAttributes attr{};
        if (!attributes_(display_, info.info.x11.window, &attr)) return false;
        w = attr.width;
        h = attr.height;
        return true;
    }

private:
    void* xlib_ = nullptr;
    Display* display_ = nullptr;
    int (*flush_)(Display*) = nullptr;
    int (*queued_)(Display*, int) = nullptr;
    Status (*attributes_)(Display*, Window, XWindowAttributes*) = nullptr;
    using QueryPointer = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
    QueryPointer query_pointer_ = nullptr;
    int x_fd_ = -1;
};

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

bool display_named() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && x[0] != '\0') || (wayland && wayland[0] != '\0');
}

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

class WindowBackend final : public Backend, private ScriptInput {
public:
    WindowBackend(Script script, bool has_script) : script_(std::move(script), has_script) {}
    ~WindowBackend() override;

    bool open(const HostOptions& options, std::string& error, int& exit_status);

    void idle() override { wait(0); }
    void idle_for_ticks(uint32_t ticks) override { wait(ticks); }
    uint64_t now_ns() const override { return clock_.now_ns(); }
    uint64_t retrace_count() const override {
        retrace_watched_ = true;
        return retraces_by(now_ns());
    }
    void screen_changed() override { dirty_ = true; }
    void picture_flipped() override;
    void beeper_changed() override {
        // A paused machine is silent; the beeper's state sounds again when
        // the pause ends.
        if (!clock_.paused()) sound_.set(beeper_is_on(), beeper_divisor(), now_ns());
    }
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
    // The window's size changed, or may have: the picture is laid out anew.
    void size_changed();
    // The size the settings remember from the last run, if any, within the
    // usable area.
    static void remembered_size(const SDL_Rect* usable, int& width, int& height);
    // At exit: a window the player resized is remembered in the settings.
    void keep_window_size();
    void save_shot();
    // "PAUSE" and the shot's name over the picture, as they stand now.
    void update_words();
    void toggle_pause();
    bool take_pause_presses();
    // X's own pointer motion, which SDL drops in relative mode: pointers
    // that give positions move the game's pointer too.
    bool pointer_position(const SDL_SysWMmsg& msg);
    std::pair<int, int> pointer_in_window();
    // The script's input goes the way the desktop's does.
    void key_down(uint8_t code) override { feed_.press(code); }
    void key_up(uint8_t code) override { feed_.release(code); }
    void mouse_move(int dx, int dy) override { mouse_event(dx, dy, mouse_.left(), mouse_.right()); }
    void mouse_button(int button, bool pressed) override {
        mouse_.button(button == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT, pressed);
    }
    void host_key(const std::string& name, bool down) override {
        if (script_host_key(script_keys_, name, down).pause) pause_pressed_ = true;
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
    // The window's own words over the picture.
    WordsOverlay words_;
    std::string shot_label_;
    uint64_t shot_label_until_ns_ = 0;  // script time
    static constexpr uint64_t SHOT_LABEL_NS = 2'000'000'000;
    size_t typed_at_pause_ = 0;
    // The window's size when opened and when last not fullscreen.
    int opened_w_ = 0, opened_h_ = 0, windowed_w_ = 0, windowed_h_ = 0;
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
    HostKeys script_keys_{feed_};
    bool pause_pressed_ = false;
    bool mouse_installed_ = false;

    BeeperSound sound_;

    ScriptPlayer script_;
    bool quit_pending_ = false;  // the window was closed
    bool quit_thrown_ = false;
};

WindowBackend::~WindowBackend() {
    keep_window_size();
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

bool WindowBackend::open(const HostOptions& options, std::string& error, int& exit_status) {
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
        if (!display_named()) {
            error = NO_DISPLAY;
            exit_status = 1;
            return false;
        }
        error = std::string("cannot open a window (") + SDL_GetError() +
                "); run with --headless to play without one";
        return false;
    }
    video_ = true;
    if (invisible_driver_unasked(SDL_GetCurrentVideoDriver())) {
        error = no_display_message();
        exit_status = 1;
        return false;
    }

    int scale = options.scale;
    SDL_Rect usable;
    const bool have_usable = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    if (have_usable) scale = fitting_scale(scale, usable.w, usable.h);
    int width = SCREEN_WIDTH * scale, height = SCREEN_HEIGHT * scale;
    if (settings().aspect == Aspect::FourThree) {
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
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("KV-R", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    presenter_.set_aspect(settings().aspect);
    if (!presenter_.open(window_, error)) return false;
    SDL_ShowWindow(window_);
    x11_wait_.open(window_);
    SDL_StartTextInput();
    // X's pointer motion, for pointers that give positions (see handle()).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    // Without controllers or sound the game still runs. The sound device
    // opens when the beeper first sounds.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) pads_subsystem_ = true;
    quiet_alsa_messages();
    sound_.set_volume(settings().volume);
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
    mouse_.set_view_size(presenter_.view_width(), presenter_.view_height());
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
        // The script runs on its own time, which goes on while paused.
        const uint64_t script_now = clock_.script_ns();
        if (!quit_pending()) happened |= script_.run_due(script_now, *this);
        if (take_pause_presses()) toggle_pause();
        if (!shot_label_.empty() && script_now >= shot_label_until_ns_) {
            shot_label_.clear();
            update_words();
        }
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
        // While paused the machine stands still: the program is not given
        // back control until the pause key comes again.
        if (!clock_.paused() && (ticks != 0 ? ticks_.next_index() > goal : happened)) {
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
        if (clock_.paused()) {
            // Nothing of the machine is due: only input, the script and
            // the shot's name.
        } else if (ticks != 0) {
            deadline = std::min(deadline, ticks_.time_of(goal));
        } else {
            if (ticks_.handler()) deadline = std::min(deadline, ticks_.time_of(ticks_.next_index()));
            if (retrace_watched_ || pads_.open_count() > 0) deadline = std::min(deadline, next_retrace);
            deadline = std::min(deadline, pads_.next_repeat_ns());
        }
        if (!clock_.paused() && dirty_ && visible_) deadline = std::min(deadline, next_retrace);
        deadline = std::min(deadline, sound_.next_update_ns());
        // The script's and the shot name's times, on the machine's clock.
        const uint64_t script_lead = script_now - std::min(script_now, now);
        auto on_machine_clock = [&](uint64_t script_time) {
            if (script_time == UINT64_MAX) return UINT64_MAX;
            return script_time > script_lead ? script_time - script_lead : 0;
        };
        if (!quit_pending()) deadline = std::min(deadline, on_machine_clock(script_.next_ns()));
        if (!shot_label_.empty()) deadline = std::min(deadline, on_machine_clock(shot_label_until_ns_));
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
    words_.set(clock_.paused(), shot_label_);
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

void WindowBackend::remembered_size(const SDL_Rect* usable, int& width, int& height) {
    const Settings& s = settings();
    if (s.window_width <= 0 || s.window_height <= 0) return;
    width = std::max(s.window_width, SCREEN_WIDTH / 2);
    height = std::max(s.window_height, SCREEN_HEIGHT / 2);
    if (usable) {
        width = std::min(width, std::max(usable->w, SCREEN_WIDTH / 2));
        height = std::min(height, std::max(usable->h, SCREEN_HEIGHT / 2));
    }
}

void WindowBackend::keep_window_size() {
    if (!window_ || settings_path().empty() || settings_file_broken()) return;
    if (windowed_w_ == opened_w_ && windowed_h_ == opened_h_) return;
    save_settings(
        {{"", "window_size", "[" + std::to_string(windowed_w_) + ", " + std::to_string(windowed_h_) + "]"}});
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

void WindowBackend::save_shot() {
    // What the window shows, without what is drawn over it there.
    std::vector<uint32_t> picture(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    compose_screen(presenter_.shown(), picture.data());
    std::string name = save_numbered_shot("", picture.data());
    if (name.empty())
        std::fprintf(stderr, "kvr: cannot write a screenshot here\n");
    else
        std::fprintf(stderr, "kvr: screenshot saved as %s\n", name.c_str());
    // Shown over the picture for a while; the shot itself is without it.
    shot_label_ = name.empty() ? "Cannot write a screenshot here" : "Saved " + name;
    shot_label_until_ns_ = clock_.script_ns() + SHOT_LABEL_NS;
    update_words();
}

bool WindowBackend::pointer_position(const SDL_SysWMmsg& msg) {
    // XInput 2's XI_Motion: the pointer moved on the window, by a device or
    // a warp. Relative motion comes before it as SDL's own motion event.
    constexpr int XI_MOTION = 6;
    if (msg.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& e = msg.msg.x11.event;
    if (e.type != MotionNotify && !(e.type == GenericEvent && e.xcookie.evtype == XI_MOTION)) return false;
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

}  // namespace

std::unique_ptr<Backend> make_window_backend(const HostOptions& options, Script script, std::string& error,
                                             int& exit_status) {
    auto backend = std::make_unique<WindowBackend>(std::move(script), !options.script_path.empty());
    if (!backend->open(options, error, exit_status)) return nullptr;
    return backend;
}

}  // namespace kvr::host

// Sanitizer builds. Libraries that SDL loads at run time may be unloaded
// before the leak check at exit: a graphics driver that keeps a buffer
// from one of its globals (Mesa's swrast_dri.so behind an OpenGL renderer
// does), and once the driver is gone that buffer looks leaked, with an
// unnamed frame that no suppression can match. So in these builds dlclose
// keeps every library loaded: their globals stay visible to the checker and
// a real leak is reported with the library's name. libdbus, which SDL
// starts for the desktop's services, keeps one buffer to the end that no
// shutdown call frees; it is the only library the checker is told about.
#if defined(__SANITIZE_ADDRESS__)
#define KVR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVR_LEAK_CHECKED 1
#endif
#endif
#ifdef KVR_LEAK_CHECKED
extern "C" int dlclose(void*) noexcept { return 0; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
