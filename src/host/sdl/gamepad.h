// The window's game controllers: SDL controller events become the PC-9801
// key matrix and typed keys, through the [pad] bindings. Runs on the main
// thread, inside the host's wait call.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_keys.h"

namespace kvr::host {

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
