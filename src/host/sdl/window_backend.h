// The window backend's object, shared by the files that make it up: the
// window and its events (window.cpp), the wait (window_wait.cpp) and the
// screenshot key (screenshot.cpp). Only those include this.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>

#include "host/backend.h"
#include "host/help.h"
#include "host/host_keys.h"
#include "host/machine.h"
#include "host/overlay.h"
#include "host/script.h"
#include "host/script_player.h"
#include "host/sdl/audio.h"
#include "host/sdl/clock.h"
#include "host/sdl/gamepad.h"
#include "host/sdl/keyboard.h"
#include "host/sdl/mouse.h"
#include "host/sdl/screen.h"
#include "host/sdl/window.h"
#include "host/sdl/x11.h"
#include "host/tween.h"

namespace kvr::host {

class WindowBackend final : public Backend, private ScriptInput {
public:
    WindowBackend(const WindowConfig& config, Script script)
        : config_(config), script_(std::move(script), config.has_script) {}
    ~WindowBackend() override;

    // Fails with the reason (ENXIO: no display).
    Result<void> open();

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
    void tween_painter_changed() override;
    WindowChanges window_changes() const override;
    bool change_display(const DisplayChoice& choice) override;
    bool shows_window() const override { return true; }

private:
    // The wait: for `ticks` more Ticks, or with 0 for anything to happen.
    void wait(uint32_t ticks);
    // Returns true when the event was input that the game saw.
    bool handle(const SDL_Event& ev);
    bool handle_key_down(const SDL_KeyboardEvent& key);
    // A new picture may show now: none has shown in this retrace period.
    bool may_present(uint64_t now) const { return retraces_by(now) != presented_retrace_; }
    void present(uint64_t now);
    // Smooth motion: pictures between the race's frames are shown now.
    bool tweening() const { return machine_setup().smooth && tween_painter() != nullptr; }
    // Shows the picture between frames that is due now.
    void present_tween(uint64_t now);
    void toggle_fullscreen();
    // The window's size changed, or may have: the picture is laid out anew.
    void size_changed();
    // The size kept from the last run, if any, within the usable area.
    void remembered_size(const SDL_Rect* usable, int& width, int& height) const;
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

    const WindowConfig config_;
    MachineClock clock_;
    TickCounter ticks_;
    SDL_Window* window_ = nullptr;
    Presenter presenter_;
    X11Wait x11_wait_;
    bool video_ = false;
    bool pads_subsystem_ = false;

    bool dirty_ = true;
    TweenClock tween_clock_;
    TweenPacing tween_pacing_;
    std::vector<uint8_t> tween_page_ = std::vector<uint8_t>(PAGE_PIXELS);
    bool visible_ = true;
    // The window's own words over the picture.
    WordsOverlay words_;
    uint64_t seen_notice_ = 0;          // notice_version() last shown
    uint64_t seen_league_answers_ = 0;  // league_answers() last handed on
    std::string shot_label_;
    uint64_t shot_label_until_ns_ = 0;  // script time
    bool help_shown_ = false;           // the help key switched it on
    HelpScreen seen_help_screen_ = HelpScreen::None;
    std::string startup_notice_;  // WindowConfig::notices, one per line
    uint64_t startup_notice_until_ns_ = 0;
    static constexpr uint64_t SHOT_LABEL_NS = 2'000'000'000;
    static constexpr uint64_t STARTUP_NOTICE_NS = 8'000'000'000;
    size_t typed_at_pause_ = 0;
    // The window's size when opened and when last not fullscreen.
    int opened_w_ = 0, opened_h_ = 0, windowed_w_ = 0, windowed_h_ = 0;
    int shown_scale_ = 0;  // the scale the settings asked for last
    // The retrace period in which the last picture was shown.
    uint64_t presented_retrace_ = UINT64_MAX;
    uint64_t seen_retrace_ = 0;
    // The game read the retrace count since the wait last returned: it may
    // be waiting for the next retrace.
    mutable bool retrace_watched_ = true;
    // SDL's housekeeping (the screensaver) and looking for a controller
    // plugged in: once a second while nothing else wakes the program.
    static constexpr uint64_t HOUSEKEEPING_NS = 1'000'000'000;
    static constexpr uint64_t LEAGUE_LOOK_NS = 50'000'000;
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

}  // namespace kvr::host
