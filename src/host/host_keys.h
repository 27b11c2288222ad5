// Host keys (a desktop key, or a key that a script names) on their way to
// the PC-9801 key matrix and the DOS typed-key buffer, through the key
// bindings: both backends press keys here. Also the capture of the next
// host key or controller input, which the binding setup asks for.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::host {

// Held keys from several sources (keyboard keys, controller buttons),
// counted per key code: a key is held while any source holds it. Releases
// go through release_key so that a quick tap still steps a menu.
class KeyMatrixFeed {
public:
    // One more source holds the key; it is also the key that the next typed
    // character belongs to.
    void press(uint8_t code);
    // A held key types again (auto-repeat): it becomes the key of the next
    // typed character without counting as another holder.
    void repeat(uint8_t code);
    void release(uint8_t code);

private:
    std::array<uint8_t, 128> count_{};
};

// The character that pressing a key (and each auto-repeat) types by
// itself: RETURN 13, ESC 27, BS 8, the cursor and keypad keys their control
// codes. -1 for keys whose character arrives as text input (letters,
// digits, space, symbols) and for keys that type nothing (SHIFT).
int key_press_char(uint8_t code);

// Host keys pressed and released, by the backend's own number for each
// physical key.
class HostKeys {
public:
    explicit HostKeys(KeyMatrixFeed& feed) : feed_(feed) {}

    struct Press {
        bool seen = false;       // the game saw a key or a character
        bool pause = false;      // it is a pause key (first press only)
        bool help = false;       // it is a help key (first press only)
        bool drop_text = false;  // the text the host sends for it is not typed
    };
    // A host key went down, or repeats while held. name: its name, as the
    // bindings name keys; natural: the PC-9801 key it is when no binding
    // names it (-1: none); sends_text: the host types its own character as
    // text right after the press. A bound key holds its game keys and
    // types what they type: a control character itself, a printable one
    // through the host's text (or itself when the host sends none).
    Press press(int id, std::string_view name, int natural, bool sends_text, bool repeat);
    // True when the key held something.
    bool release(int id);
    void release_all();
    // The number a key that a script names is held by: the same for every
    // spelling of the name (any ASCII case), apart from the desktop's.
    int script_key_id(std::string_view name);

private:
    KeyMatrixFeed& feed_;
    std::map<int, std::vector<uint8_t>> held_;
    std::map<std::string, int> script_ids_;
};

// A host key that a script names, pressed or released as the desktop key of
// that name would be, its text included (a one-character name types that
// character, a letter in upper case while SHIFT is held).
HostKeys::Press script_host_key(HostKeys& keys, std::string_view name, bool down);

// While capturing (the binding setup), host keys and controller inputs do
// not reach the machine: the name of each new press is kept instead.
struct CapturedInput {
    bool pad = false;  // a controller input, else a host key
    std::string name;
};
void set_input_capture(bool on);
bool input_capture();
void capture_input(bool pad, std::string_view name);
std::optional<CapturedInput> take_captured_input();

}  // namespace kvr::host
