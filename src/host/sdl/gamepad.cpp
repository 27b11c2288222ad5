/*
 * Turns controller events into key presses. A button or axis event stores its new value in the
 * state of its pad, and update() then works out afresh which inputs are on, maps their names to
 * key codes through the bindings and sends the feed just the differences from what the pad held.
 * The pads share one repeat timer and one pause flag: next_repeat_ns() tells when repeat() is due,
 * and take_pause() collects the flag. Removal, lost focus and closing go through let_go(), so no
 * key stays down without its pad.
 */
#include "host/sdl/gamepad.h"

#include <algorithm>
#include <cstdlib>

#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/pc98_layout.h"

namespace kvr::host {

namespace {

bool is_direction(uint8_t code) {
    return code == key::UP || code == key::DOWN || code == key::LEFT || code == key::RIGHT;
}

}  // namespace

GamepadInput::GamepadInput(KeyMatrixFeed& feed) : feed_(feed) {}

// Closing releases held keys through feed_, so the feed must outlive this object.
GamepadInput::~GamepadInput() { close_all(); }

void GamepadInput::device_added(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    // Later events name the pad by instance id, not by device index, so the map is keyed by that
    // id.
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (pads_.count(id) != 0) {
        // Already open: SDL counts the opens, so this one is given back.
        SDL_GameControllerClose(controller);
        return;
    }
    pads_[id].controller = controller;
}

bool GamepadInput::device_removed(SDL_JoystickID id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) return false;
    // The record of held keys goes with the map entry, so they must be released before the erase.
    let_go(it->second);
    SDL_GameControllerClose(it->second.controller);
    pads_.erase(it);
    return true;
}

bool GamepadInput::button(const SDL_ControllerButtonEvent& e, uint64_t now_ns) {
    auto it = pads_.find(e.which);
    // The index check keeps an unknown button from writing past the array.
    if (it == pads_.end() || e.button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    it->second.buttons[e.button] = e.state == SDL_PRESSED;
    return update(it->second, now_ns);
}

bool GamepadInput::axis(const SDL_ControllerAxisEvent& e, uint64_t now_ns) {
    auto it = pads_.find(e.which);
    if (it == pads_.end() || e.axis >= SDL_CONTROLLER_AXIS_MAX) return false;
    it->second.axes[e.axis] = e.value;
    return update(it->second, now_ns);
}

bool GamepadInput::update(Pad& pad, uint64_t now_ns) {
    // The inputs that are on, by their names in the bindings.
    std::vector<std::string> active;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        if (!pad.buttons[b]) continue;
        if (const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b)))
            active.emplace_back(name);
    }
    // Sticks with a dead zone and hysteresis, so that a stick resting near
    // the threshold does not chatter. The vertical direction counts only
    // when it dominates, so that leaning hard does not shift gears.
    static constexpr const char* STICK_NAMES[2][4] = {{"-leftx", "+leftx", "-lefty", "+lefty"},
                                                      {"-rightx", "+rightx", "-righty", "+righty"}};
    static constexpr SDL_GameControllerAxis STICK_AXES[2][2] = {
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY},
        {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY}};
    for (int stick = 0; stick < 2; ++stick) {
        const int x = pad.axes[STICK_AXES[stick][0]];
        const int y = pad.axes[STICK_AXES[stick][1]];
        // The values are already int, so even -32768 has an absolute value that fits.
        const int ax = std::abs(x), ay = std::abs(y);
        std::array<bool, 4>& d = pad.sticks[stick];
        // For x going -15000, -17000, -13000, -11000 this gives off, on, on, off.
        d[0] = d[0] ? x < -STICK_RELEASE : x < -STICK_PRESS;
        d[1] = d[1] ? x > STICK_RELEASE : x > STICK_PRESS;
        // With x at 18000, y at -17000 does not switch up on; once on, it stays until y reaches
        // -12000, whatever x does.
        d[2] = d[2] ? y < -STICK_RELEASE : (y < -STICK_PRESS && ay > ax);  // SDL's y grows downwards
        d[3] = d[3] ? y > STICK_RELEASE : (y > STICK_PRESS && ay > ax);
        for (int i = 0; i < 4; ++i)
            if (d[i]) active.emplace_back(STICK_NAMES[stick][i]);
    }
    const int rt = pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT];
    const int lt = pad.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT];
    pad.trigger_right = pad.trigger_right ? rt > TRIGGER_RELEASE : rt > TRIGGER_PRESS;
    pad.trigger_left = pad.trigger_left ? lt > TRIGGER_RELEASE : lt > TRIGGER_PRESS;
    if (pad.trigger_right) active.emplace_back("righttrigger");
    if (pad.trigger_left) active.emplace_back("lefttrigger");

    // Several inputs may ask for one code, such as D-pad and stick; the key stays down until the
    // last of them is off.
    std::array<bool, 128> want{};
    bool newly_on = false;
    for (const std::string& name : active) {
        const bool is_new = std::find(pad.active.begin(), pad.active.end(), name) == pad.active.end();
        newly_on |= is_new;
        if (input_capture()) {
            // An input that was already on at the last update is not captured.
            if (is_new) capture_input(true, name);
            continue;
        }
        const BoundInput bound = bound_pad_input(machine_setup().bindings, name);
        // Axis events keep coming while an input is held, so just its first update asks for a
        // pause.
        if (bound.pause && is_new) pause_ = true;
        for (uint8_t code : bound.codes) want[code] = true;
    }
    // Stored after the loop, which compares with the old list, and before the capture return, so
    // inputs seen during capture are not new afterwards.
    pad.active = std::move(active);
    // During capture the codes were not collected, so going on would release keys the pad still
    // holds.
    if (input_capture()) return newly_on;

    bool changed = false;
    for (int c = 0; c < 128; ++c) {
        auto code = static_cast<uint8_t>(c);
        if (want[c] && !pad.held[c]) {
            pad.held[c] = true;
            feed_.press(code);
            int ch = typed_char_for_key(code, false);
            if (ch >= 0) push_typed_key(static_cast<uint8_t>(ch));
            // A newer direction takes over the repeat and restarts the delay.
            if (is_direction(code)) {
                repeat_code_ = code;
                repeat_due_ns_ = now_ns + REPEAT_DELAY_NS;
            }
            changed = true;
        } else if (!want[c] && pad.held[c]) {
            pad.held[c] = false;
            feed_.release(code);
            // Releasing the repeating key stops the repeat, even if another direction is still
            // held.
            if (code == repeat_code_) {
                repeat_code_ = 0xFF;
                repeat_due_ns_ = UINT64_MAX;
            }
            changed = true;
        }
    }
    return changed;
}

bool GamepadInput::repeat(uint64_t now_ns) {
    if (repeat_code_ == 0xFF || now_ns < repeat_due_ns_) return false;
    feed_.repeat(repeat_code_);
    int ch = typed_char_for_key(repeat_code_, false);
    if (ch >= 0) push_typed_key(static_cast<uint8_t>(ch));
    // Counting from the due time keeps the rhythm: due at 500 ms and called at 530, the next is at
    // 600; called at 900, it is at 1000.
    repeat_due_ns_ += REPEAT_PERIOD_NS;
    // After a long stall the repeats do not pile up.
    if (repeat_due_ns_ <= now_ns) repeat_due_ns_ = now_ns + REPEAT_PERIOD_NS;
    return true;
}

uint64_t GamepadInput::next_repeat_ns() const { return repeat_due_ns_; }

// Also forgets the inputs themselves, so a stick still pushed counts as newly on at its next
// event.
void GamepadInput::let_go(Pad& pad) {
    for (int c = 0; c < 128; ++c) {
        if (!pad.held[c]) continue;
        pad.held[c] = false;
        auto code = static_cast<uint8_t>(c);
        feed_.release(code);
        if (code == repeat_code_) {
            repeat_code_ = 0xFF;
            repeat_due_ns_ = UINT64_MAX;
        }
    }
    for (bool& b : pad.buttons) b = false;
    for (int16_t& a : pad.axes) a = 0;
    pad.sticks = {};
    pad.trigger_left = pad.trigger_right = false;
    pad.active.clear();
}

void GamepadInput::release_all() {
    for (auto& [id, pad] : pads_) let_go(pad);
}

// Presses since the last call merge into one.
bool GamepadInput::take_pause() {
    const bool p = pause_;
    pause_ = false;
    return p;
}

void GamepadInput::close_all() {
    for (auto& [id, pad] : pads_) {
        let_go(pad);
        SDL_GameControllerClose(pad.controller);
    }
    // With the map empty, the destructor can run this again without closing a controller twice.
    pads_.clear();
}

}  // namespace kvr::host
