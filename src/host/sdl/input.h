// Input of the window backend: SDL keyboard, mouse and game-controller
// events become the PC-9801 key matrix, the DOS typed-key buffer and the
// bus mouse's counts. Everything here runs on the main thread, inside the
// host's wait call.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/host_keys.h"

namespace kvr::host {

// The PC-9801 key that a host key stands for. Letters and digits follow the
// keyboard layout (the key labelled X is X); keys whose label is no Latin
// letter or digit fall back to their US position. False for keys the game
// has no use for.
bool pc98_key_for(SDL_Scancode scancode, SDL_Keycode sym, uint8_t& code);

// The name of a host key in the bindings, by the same rule: its label when
// that is a printable character ("X", "1", "-"), else the name of its
// position ("Left", "Keypad 4", "Left Shift"; "X" for the X position of a
// Cyrillic layout).
std::string host_key_name(SDL_Scancode scancode, SDL_Keycode sym);

class KeyboardInput {
public:
    explicit KeyboardInput(KeyMatrixFeed& feed);
    // Each returns true when the game saw something (a key or a character).
    bool key_down(const SDL_KeyboardEvent& e);
    bool key_up(const SDL_KeyboardEvent& e);
    bool text_input(const SDL_TextInputEvent& e);
    // Focus lost: every key held from the keyboard is let go.
    void release_all();
    // A pause key was pressed since the last call.
    bool take_pause();

private:
    // The keys each pressed host key holds, by scancode; the release uses
    // them, whatever the layout or the bindings say by then.
    HostKeys keys_;
    // A key that types its character itself (a cursor key, a keypad key, a
    // key bound to RETURN): the text the host may send right after it is
    // dropped.
    bool drop_text_ = false;
    bool pause_ = false;
};

// Relative mouse motion in window pixels becomes counts of screen pixels:
// the motion is divided by the size of one screen pixel in the window, the
// remainder kept for the next motion. Counts go to host::mouse_event in
// steps within -127..127.
class MouseInput {
public:
    static constexpr int SCREEN_PIXELS_ACROSS = 640;
    // The width in window pixels that the 640 screen pixels are shown at.
    void set_view_width(int window_pixels);
    // The same with the height that the 400 screen rows are shown at (they
    // differ from a width's 400/640 in the 4:3 shape).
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
    static constexpr int SCREEN_PIXELS_DOWN = 400;
    int view_width_ = SCREEN_PIXELS_ACROSS;
    int view_height_ = SCREEN_PIXELS_DOWN;
    int64_t rem_x_ = 0, rem_y_ = 0;
    bool left_ = false, right_ = false;
    bool placed_ = false;  // place_x_, place_y_ hold the pointer's last place
    int place_x_ = 0, place_y_ = 0;
};

// Game controllers (SDL GameController, hot-plugged), through the [pad]
// bindings; by default D-pad and left stick: cursor keys; A: X (throttle);
// B: Z (brake); right and left shoulder: cursor up and down (gear up, gear
// down); right and left trigger: X and Z as well; Start: RETURN; Back: ESC;
// Guide: pause. Every press types the key's character, as a key press does,
// and a held direction repeats like a keyboard key.
class GamepadInput {
public:
    // Beyond this deflection (of 32767) the stick counts as pushed; below
    // STICK_RELEASE it counts as back in the centre.
    static constexpr int STICK_PRESS = 16000;
    static constexpr int STICK_RELEASE = 12000;
    // Triggers read 0..32767; some report half-way until first moved, so
    // a press needs more than that.
    static constexpr int TRIGGER_PRESS = 20000;
    static constexpr int TRIGGER_RELEASE = 12000;
    static constexpr uint64_t REPEAT_DELAY_NS = 500'000'000;
    static constexpr uint64_t REPEAT_PERIOD_NS = 100'000'000;

    explicit GamepadInput(KeyMatrixFeed& feed);
    ~GamepadInput();
    GamepadInput(const GamepadInput&) = delete;
    GamepadInput& operator=(const GamepadInput&) = delete;

    // SDL_CONTROLLERDEVICEADDED carries a device index, REMOVED an instance id.
    void device_added(int device_index);
    bool device_removed(SDL_JoystickID id);
    bool button(const SDL_ControllerButtonEvent& e, uint64_t now_ns);
    bool axis(const SDL_ControllerAxisEvent& e, uint64_t now_ns);
    // Types the repeats that are due; true when it typed something.
    bool repeat(uint64_t now_ns);
    // The time of the next repeat, or UINT64_MAX.
    uint64_t next_repeat_ns() const;
    // Lets go of every key held from a controller (focus lost).
    void release_all();
    void close_all();
    int open_count() const { return static_cast<int>(pads_.size()); }
    // A pause input was pressed since the last call.
    bool take_pause();

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        bool buttons[SDL_CONTROLLER_BUTTON_MAX] = {};
        int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {};
        // Directions of the left and right stick: -x, +x, -y, +y.
        std::array<std::array<bool, 4>, 2> sticks{};
        bool trigger_left = false, trigger_right = false;
        std::array<bool, 128> held{};     // key codes this pad holds
        std::vector<std::string> active;  // input names active at the last update
    };
    bool update(Pad& pad, uint64_t now_ns);
    void let_go(Pad& pad);

    KeyMatrixFeed& feed_;
    std::map<SDL_JoystickID, Pad> pads_;
    // The direction key that repeats (the last one pressed), as on a keyboard.
    uint8_t repeat_code_ = 0xFF;
    uint64_t repeat_due_ns_ = UINT64_MAX;
    bool pause_ = false;
};

}  // namespace kvr::host
