// The window's keyboard: SDL key and text events become the PC-9801 key
// matrix and the DOS typed-key buffer, through the bindings. Runs on the
// main thread, inside the host's wait call.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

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
    // A help key was pressed since the last call.
    bool take_help();

private:
    // The keys each pressed host key holds, by scancode; the release uses
    // them, whatever the layout or the bindings say by then.
    HostKeys keys_;
    // A key that types its character itself (a cursor key, a keypad key, a
    // key bound to RETURN): the text the host may send right after it is
    // dropped.
    bool drop_text_ = false;
    bool pause_ = false;
    bool help_ = false;
};

}  // namespace kvr::host
