#include "host/sdl/keyboard.h"

#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/pc98_layout.h"
#include "host/sdl/window.h"

namespace kvr::host {

namespace {

// The character a key types on a US keyboard without SHIFT, by position.
char us_char_for_scancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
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
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        code = letter_key(ch);
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        code = digit_key(ch - '0');
        return true;
    }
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

}  // namespace

std::string host_key_name(SDL_Scancode scancode, SDL_Keycode sym) {
    if (sym > 0x20 && sym < 0x7F) return SDL_GetKeyName(sym);
    return SDL_GetScancodeName(scancode);
}

bool known_host_key_name(std::string_view name) {
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) return true;
    // Walks SDL's names rather than asking SDL_GetScancodeFromName, which
    // sets SDL's error text for an unknown name.
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        const char* known = SDL_GetScancodeName(static_cast<SDL_Scancode>(i));
        if (*known && same_input_name(known, name)) return true;
    }
    return false;
}

bool pc98_key_for(SDL_Scancode scancode, SDL_Keycode sym, uint8_t& code) {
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
    char us = us_char_for_scancode(scancode);
    return us != 0 && key_for_printable(us, code);
}

KeyboardInput::KeyboardInput(KeyMatrixFeed& feed) : keys_(feed) {}

bool KeyboardInput::key_down(const SDL_KeyboardEvent& e) {
    drop_text_ = false;
    const SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return false;
    uint8_t natural = 0;
    const bool has_natural = pc98_key_for(sc, e.keysym.sym, natural);
    // Keys whose keycode is a character (not a position) send it as text.
    const bool sends_text =
        e.keysym.sym >= 0x20 && e.keysym.sym != SDLK_DELETE && (e.keysym.sym & SDLK_SCANCODE_MASK) == 0;
    const HostKeys::Press p = keys_.press(sc, host_key_name(sc, e.keysym.sym), has_natural ? natural : -1,
                                          sends_text, e.repeat != 0);
    drop_text_ = p.drop_text;
    pause_ |= p.pause;
    help_ |= p.help;
    return p.seen;
}

bool KeyboardInput::key_up(const SDL_KeyboardEvent& e) {
    const SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return false;
    return keys_.release(sc);
}

bool KeyboardInput::text_input(const SDL_TextInputEvent& e) {
    if (drop_text_ || input_capture()) {
        drop_text_ = false;
        return false;
    }
    bool typed = false;
    // The DOS buffer takes single bytes; characters outside printable ASCII
    // have no PC-9801 key here and are dropped.
    for (const char* p = e.text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) {
            push_typed_key(c);
            typed = true;
        }
    }
    return typed;
}

void KeyboardInput::release_all() {
    keys_.release_all();
    drop_text_ = false;
}

bool KeyboardInput::take_help() {
    const bool h = help_;
    help_ = false;
    return h;
}

bool KeyboardInput::take_pause() {
    const bool p = pause_;
    pause_ = false;
    return p;
}

}  // namespace kvr::host
