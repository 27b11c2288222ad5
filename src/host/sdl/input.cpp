/*
 * Translates SDL events into key matrix changes, typed characters and mouse counts. Keyboard
 * events pass through HostKeys, which settles what a press holds, and a separate text event
 * supplies the characters of keys that send their own. Mouse motion is scaled from window to
 * screen pixels with the remainder carried over. A controller event only updates its pad's stored
 * state; the pad's whole set of wanted keys is then worked out anew and compared with the keys it
 * holds. Pause requests are latched until the caller takes them.
 */
#include "host/sdl/input.h"

#include <algorithm>
#include <cstdlib>

#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/script.h"
#include "host/sdl/window.h"
#include "host/settings.h"

namespace kvr::host {

namespace {

// The character a key types on a US keyboard without SHIFT, by position.
char us_char_for_scancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
    // SDL's scancodes run from 1 to 9 with 0 after them, so 0 cannot join this range and has its
    // own case.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<char>('1' + (sc - SDL_SCANCODE_1));
    switch (sc) {
        case SDL_SCANCODE_0:
            return '0';
        case SDL_SCANCODE_MINUS:
            return '-';
        case SDL_SCANCODE_EQUALS:
            return '=';
        case SDL_SCANCODE_LEFTBRACKET:
            return '[';
        case SDL_SCANCODE_RIGHTBRACKET:
            return ']';
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSHASH:
            return '\\';
        case SDL_SCANCODE_SEMICOLON:
            return ';';
        case SDL_SCANCODE_APOSTROPHE:
            return '\'';
        case SDL_SCANCODE_GRAVE:
            return '`';
        case SDL_SCANCODE_COMMA:
            return ',';
        case SDL_SCANCODE_PERIOD:
            return '.';
        case SDL_SCANCODE_SLASH:
            return '/';
        default:
            return 0;
    }
}

// The PC-9801 key that types a printable ASCII character (without SHIFT if
// one does, else with it), as the script's `type` places them.
bool key_for_printable(char ch, uint8_t& code) {
    // Letters are looked up by their upper-case name, so 'x' and 'X' give the same code and the
    // caller learns nothing about SHIFT.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
        const char name[2] = {ch, 0};
        return script_key(name, code);
    }
    // All codes are tried without SHIFT before any is tried with it, so a character that has an
    // unshifted key gets that key. Within one pass the lowest code wins.
    for (int shift = 0; shift < 2; ++shift) {
        for (int c = 0; c < 128; ++c) {
            if (c == key::SPACE) continue;
            if (typed_char_for_key(static_cast<uint8_t>(c), shift != 0) == static_cast<unsigned char>(ch)) {
                code = static_cast<uint8_t>(c);
                return true;
            }
        }
    }
    return false;
}

bool is_direction(uint8_t code) {
    return code == key::UP || code == key::DOWN || code == key::LEFT || code == key::RIGHT;
}

}  // namespace

std::string host_key_name(SDL_Scancode scancode, SDL_Keycode sym) {
    // The space character is left out of the range, so the space bar goes by its position name and
    // not by a blank label.
    if (sym > 0x20 && sym < 0x7F) return SDL_GetKeyName(sym);
    return SDL_GetScancodeName(scancode);
}

bool known_host_key_name(std::string_view name) {
    // A single printable character is accepted without a lookup, because host_key_name() can
    // return a label that is not the name of any SDL position.
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) return true;
    // Walks SDL's names rather than asking SDL_GetScancodeFromName, which
    // sets SDL's error text for an unknown name.
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        const char* known = SDL_GetScancodeName(static_cast<SDL_Scancode>(i));
        // SDL gives an empty string for a scancode without a name; those entries are passed over.
        if (*known && same_input_name(known, name)) return true;
    }
    return false;
}

bool pc98_key_for(SDL_Scancode scancode, SDL_Keycode sym, uint8_t& code) {
    // These keys are matched by position before any label is looked at, so the layout cannot move
    // them. Several host keys may share one code here, as both SHIFT keys do.
    switch (scancode) {
        case SDL_SCANCODE_ESCAPE:
            code = key::ESC;
            return true;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER:
            code = key::RETURN;
            return true;
        case SDL_SCANCODE_SPACE:
            code = key::SPACE;
            return true;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
            code = key::SHIFT;
            return true;
        case SDL_SCANCODE_BACKSPACE:
            code = key::BS;
            return true;
        case SDL_SCANCODE_UP:
            code = key::UP;
            return true;
        case SDL_SCANCODE_DOWN:
            code = key::DOWN;
            return true;
        case SDL_SCANCODE_LEFT:
            code = key::LEFT;
            return true;
        case SDL_SCANCODE_RIGHT:
            code = key::RIGHT;
            return true;
        case SDL_SCANCODE_KP_8:
            code = key::KP8;
            return true;
        case SDL_SCANCODE_KP_4:
            code = key::KP4;
            return true;
        case SDL_SCANCODE_KP_6:
            code = key::KP6;
            return true;
        case SDL_SCANCODE_KP_2:
            code = key::KP2;
            return true;
        default:
            break;
    }
    // Keypad keys other than the four cursor ones are not on the matrix.
    if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_HEXADECIMAL) return false;
    // The key's label when it is a printable ASCII character, else its US
    // position (for layouts whose letters are not Latin).
    if (sym > 0x20 && sym < 0x7F && key_for_printable(static_cast<char>(sym), code)) return true;
    // On a Cyrillic layout the key at the X position has a keycode outside ASCII, so the test
    // above fails; its position gives 'x' here and so the code of X. A result of 0 means that the
    // position types nothing known.
    char us = us_char_for_scancode(scancode);
    return us != 0 && key_for_printable(us, code);
}

// --- KeyboardInput ---------------------------------------------------------

KeyboardInput::KeyboardInput(KeyMatrixFeed& feed) : keys_(feed) {}

bool KeyboardInput::key_down(const SDL_KeyboardEvent& e) {
    // Cleared before anything else, so that a drop left over from an earlier key whose text never
    // came does not swallow this key's text.
    drop_text_ = false;
    const SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return false;
    uint8_t natural = 0;
    const bool has_natural = pc98_key_for(sc, e.keysym.sym, natural);
    // Keys whose keycode is a character (not a position) send it as text.
    const bool sends_text =
        e.keysym.sym >= 0x20 && e.keysym.sym != SDLK_DELETE && (e.keysym.sym & SDLK_SCANCODE_MASK) == 0;
    // The press is filed under its scancode, with -1 standing for a key that has no PC-9801
    // counterpart of its own. Such a key is still passed on, since a binding may give its name a
    // meaning.
    const HostKeys::Press p = keys_.press(sc, host_key_name(sc, e.keysym.sym), has_natural ? natural : -1,
                                          sends_text, e.repeat != 0);
    drop_text_ = p.drop_text;
    // Or-ed in, so a later key press cannot wipe out a pause that take_pause() has not fetched
    // yet.
    pause_ |= p.pause;
    return p.seen;
}

bool KeyboardInput::key_up(const SDL_KeyboardEvent& e) {
    const SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return false;
    // Only the scancode is passed: the label may have changed since the press if the layout was
    // switched.
    return keys_.release(sc);
}

bool KeyboardInput::text_input(const SDL_TextInputEvent& e) {
    // The drop flag covers one text event only and is used up here. While input_capture() is true,
    // text is discarded as well, so a key pressed for the capture does not also type.
    if (drop_text_ || input_capture()) {
        drop_text_ = false;
        return false;
    }
    bool typed = false;
    // The DOS buffer takes single bytes; characters outside printable ASCII
    // have no PC-9801 key here and are dropped.
    for (const char* p = e.text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        // SDL's text is UTF-8, where every byte of a character beyond ASCII is 0x80 or higher. An
        // accented letter thus vanishes whole and leaves no stray byte behind.
        if (c >= 0x20 && c < 0x7F) {
            push_typed_key(c);
            typed = true;
        }
    }
    return typed;
}

void KeyboardInput::release_all() {
    keys_.release_all();
    // Text still to come from a key pressed before the release is no longer held back.
    drop_text_ = false;
}

bool KeyboardInput::take_pause() {
    const bool p = pause_;
    pause_ = false;
    return p;
}

// --- MouseInput ------------------------------------------------------------

void MouseInput::set_view_width(int window_pixels) {
    // A width of 1280 gives a height of 1280 x 400 / 640 = 800. The product is taken in 64 bits so
    // that it cannot overflow an int.
    set_view_size(window_pixels,
                  static_cast<int>(int64_t{window_pixels} * SCREEN_PIXELS_DOWN / SCREEN_PIXELS_ACROSS));
}

void MouseInput::set_view_size(int width, int height) {
    // Both sizes are divisors in motion(), so they must never be 0, even if the window reports an
    // empty area.
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The remainders are counted in fractions of the view size and mean nothing at another size,
    // so a real change drops them. Setting the same size again keeps them, and slow motion loses
    // nothing.
    if (width == view_width_ && height == view_height_) return;
    view_width_ = width;
    view_height_ = height;
    rem_x_ = rem_y_ = 0;
}

void MouseInput::position(std::pair<int, int> at) {
    const auto [x, y] = at;
    const int dx = x - place_x_, dy = y - place_y_;
    // Remembers whether the stored place was valid before it is overwritten. It is not after
    // motion() or reset_remainder(), and then this position is only recorded, so movement already
    // counted is not counted twice.
    const bool counted = placed_;
    placed_ = true;
    place_x_ = x;
    place_y_ = y;
    if (counted) {
        motion(dx, dy);
        placed_ = true;  // motion() forgets the place; this one is known
    }
}

void MouseInput::motion(int xrel, int yrel) {
    // The host's pointer has moved by this too: its next place is new.
    placed_ = false;
    // Motion is kept in units of 1/view_width_ window pixels, so that the
    // division by the scale leaves an exact remainder.
    rem_x_ += static_cast<int64_t>(xrel) * SCREEN_PIXELS_ACROSS;
    rem_y_ += static_cast<int64_t>(yrel) * SCREEN_PIXELS_DOWN;
    // At a view width of 1280, moving 3 pixels gives 3 x 640 = 1920, which is 1 count with 640
    // left over; 1 more pixel makes 1280 and the next count. Division truncates toward zero, so
    // leftward motion behaves the same with a negative remainder.
    int64_t dx = rem_x_ / view_width_;
    int64_t dy = rem_y_ / view_height_;
    rem_x_ -= dx * view_width_;
    rem_y_ -= dy * view_height_;
    if (dx != 0 || dy != 0) deliver(dx, dy);
}

void MouseInput::button(uint8_t sdl_button, bool down) {
    if (sdl_button == SDL_BUTTON_LEFT) {
        // A report that repeats the known state is dropped, so each event sent from here marks a
        // real change. It carries no motion, but the state of both buttons.
        if (left_ == down) return;
        left_ = down;
    } else if (sdl_button == SDL_BUTTON_RIGHT) {
        if (right_ == down) return;
        right_ = down;
    } else {
        return;
    }
    mouse_event(0, 0, left_, right_);
}

void MouseInput::reset_remainder() {
    rem_x_ = rem_y_ = 0;
    placed_ = false;
}

void MouseInput::deliver(int64_t dx, int64_t dy) {
    // A motion of 300 by -5 goes out as (127, -5), (127, 0) and (46, 0): the shorter axis finishes
    // early and sends zeros until the longer one is done.
    while (dx != 0 || dy != 0) {
        int64_t sx = dx > 127 ? 127 : dx < -127 ? -127 : dx;
        int64_t sy = dy > 127 ? 127 : dy < -127 ? -127 : dy;
        mouse_event(static_cast<int>(sx), static_cast<int>(sy), left_, right_);
        dx -= sx;
        dy -= sy;
    }
}

// --- GamepadInput ----------------------------------------------------------

GamepadInput::GamepadInput(KeyMatrixFeed& feed) : feed_(feed) {}

// Closing the pads releases their held keys into feed_, which is only a reference, so the feed has
// to outlive this object.
GamepadInput::~GamepadInput() { close_all(); }

void GamepadInput::device_added(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    // The device index is good only for opening. Later events name the pad by its instance id, so
    // that is the key of pads_.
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
    // The held keys are released while the entry still exists; once it is erased, nothing would
    // know which keys to let go.
    let_go(it->second);
    SDL_GameControllerClose(it->second.controller);
    pads_.erase(it);
    return true;
}

bool GamepadInput::button(const SDL_ControllerButtonEvent& e, uint64_t now_ns) {
    auto it = pads_.find(e.which);
    // Events from pads that were not opened here are ignored, and the index is checked because it
    // goes straight into the pad's button array.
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

// Works from the pad's stored state and not from the single event: it lists the active inputs by
// name, maps them to wanted key codes, then presses and releases the difference from held. True
// means that a key changed or, during a capture, that a new input came on.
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
        // Widened to int so that the lowest axis value, -32768, has a valid absolute value.
        const int x = pad.axes[STICK_AXES[stick][0]];
        const int y = pad.axes[STICK_AXES[stick][1]];
        const int ax = std::abs(x), ay = std::abs(y);
        std::array<bool, 4>& d = pad.sticks[stick];
        // A push needs more than 16000, and once on it lasts until the deflection is 12000 or
        // less. A stick hovering around 15000 therefore keeps whichever state it had.
        d[0] = d[0] ? x < -STICK_RELEASE : x < -STICK_PRESS;
        d[1] = d[1] ? x > STICK_RELEASE : x > STICK_PRESS;
        // Dominance is asked for only when the direction starts. With x at 20000, y at -18000 does
        // not count as up; but if up was already on, moving x to 20000 does not end it.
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

    // The wanted codes are a union over the inputs. If a button and a trigger are both bound to X,
    // letting go of one leaves X held until the other is released too.
    std::array<bool, 128> want{};
    bool newly_on = false;
    for (const std::string& name : active) {
        // Compared with the previous update, since a moving axis calls this many times while an
        // input stays on. A pause or a capture must react once per push.
        const bool is_new = std::find(pad.active.begin(), pad.active.end(), name) == pad.active.end();
        newly_on |= is_new;
        if (input_capture()) {
            if (is_new) capture_input(true, name);
            continue;
        }
        const BoundInput bound = bound_pad_input(settings().bindings, name);
        if (bound.pause && is_new) pause_ = true;
        for (uint8_t code : bound.codes) want[code] = true;
    }
    // Stored before the capture return below, so that an input kept down is not reported as new
    // again. The return leaves held as it is, and the next update outside a capture settles the
    // difference.
    pad.active = std::move(active);
    if (input_capture()) return newly_on;

    bool changed = false;
    for (int c = 0; c < 128; ++c) {
        auto code = static_cast<uint8_t>(c);
        if (want[c] && !pad.held[c]) {
            pad.held[c] = true;
            feed_.press(code);
            int ch = typed_char_for_key(code, false);
            if (ch >= 0) push_typed_key(static_cast<uint8_t>(ch));
            // The latest direction pressed takes over the repeat, with a full delay of its own.
            // There is one repeat for all pads together.
            if (is_direction(code)) {
                repeat_code_ = code;
                repeat_due_ns_ = now_ns + REPEAT_DELAY_NS;
            }
            changed = true;
        } else if (!want[c] && pad.held[c]) {
            pad.held[c] = false;
            feed_.release(code);
            // Letting go of some other key leaves the repeat running. When the repeating key
            // itself goes, another direction still held does not take over; 0xFF and UINT64_MAX
            // together mean that nothing repeats.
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
    // The period is added to the due time and not to now, so late calls do not slow the pace: due
    // at 500 ms and served at 507 ms, the next is due at 600 ms. Served at 2000 ms instead, 600 ms
    // is already past and the next becomes 2100 ms, with one repeat typed.
    repeat_due_ns_ += REPEAT_PERIOD_NS;
    // After a long stall the repeats do not pile up.
    if (repeat_due_ns_ <= now_ns) repeat_due_ns_ = now_ns + REPEAT_PERIOD_NS;
    return true;
}

uint64_t GamepadInput::next_repeat_ns() const { return repeat_due_ns_; }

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
    // The inputs are forgotten along with the keys, so a button still down does nothing until SDL
    // reports it again. With the active list empty, whatever comes on next counts as new.
    for (bool& b : pad.buttons) b = false;
    for (int16_t& a : pad.axes) a = 0;
    pad.sticks = {};
    pad.trigger_left = pad.trigger_right = false;
    pad.active.clear();
}

void GamepadInput::release_all() {
    // The pads stay open and in the map, unlike in close_all(), so their next events are still
    // recognised.
    for (auto& [id, pad] : pads_) let_go(pad);
}

bool GamepadInput::take_pause() {
    const bool p = pause_;
    pause_ = false;
    return p;
}

void GamepadInput::close_all() {
    for (auto& [id, pad] : pads_) {
        // Keys are released before the controller is closed. The map ends up empty, so the
        // destructor finds nothing left to do after an explicit call.
        let_go(pad);
        SDL_GameControllerClose(pad.controller);
    }
    pads_.clear();
}

}  // namespace kvr::host
