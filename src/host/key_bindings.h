// The game keys that the player may bind: the keys the race and the menus
// read, and pause. Each is held by any of several host keys (named as SDL
// names them: "X", "Left", "Keypad 4", "Left Shift") and any of several
// controller inputs ("a", "dpup", "-leftx", "righttrigger"). A bound host
// key stands for the PC-9801 key: it holds that key in the matrix and types
// what that key types, so that menus still step once per press.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::host {

enum class GameKey : uint8_t {
    Throttle,
    Brake,
    LeanLeft,
    LeanRight,
    GearUp,
    GearDown,
    Confirm,
    Leave,
    Abandon,
    Shift,
    Pause,
    // The extras' controls: keys the original never reads.
    Runs,
    Rivals,
    WatchPause,
    WatchFrameBack,
    WatchFrameForward,
    WatchSlower,
    WatchFaster,
    WatchJumpBack,
    WatchJumpForward,
    WatchRestart,
    WatchView,
    Splits,
    Help,
    Settings,
};
constexpr int GAME_KEY_COUNT = 25;

struct GameKeyInfo {
    const char* setting;              // its name in the settings file
    const char* label;                // its name on the setup screen
    const char* comment;              // what it does, one line
    int code;                         // PC-9801 key it holds; -1 for pause
    int keypad_code;                  // held instead when the host key is on the keypad; -1: none
    std::array<const char*, 3> keys;  // default host keys (null-padded)
    std::array<const char*, 3> pad;   // default controller inputs
};

// GameKeyInfo::code of the help key (pause is -1): neither holds a
// PC-9801 key; the window acts on them.
constexpr int HELP_KEY = -2;

const GameKeyInfo& game_key_info(int index);
inline const GameKeyInfo& game_key_info(GameKey k) { return game_key_info(static_cast<int>(k)); }

struct Bindings {
    std::array<std::vector<std::string>, GAME_KEY_COUNT> keys;
    std::array<std::vector<std::string>, GAME_KEY_COUNT> pad;
    static Bindings defaults();
};

// What a host key or a controller input does under the bindings.
struct BoundInput {
    std::vector<uint8_t> codes;  // PC-9801 keys it holds
    bool pause = false;          // it is a pause key
    bool help = false;           // it is a help key
    bool bound() const { return pause || help || !codes.empty(); }
};

// Names are compared without regard to ASCII case.
bool same_input_name(std::string_view a, std::string_view b);
// "X, Left Ctrl": the names of a list, or `none` for an empty one.
std::string joined_names(const std::vector<std::string>& names, const char* none);

BoundInput bound_key(const Bindings& bindings, std::string_view host_key);
BoundInput bound_pad_input(const Bindings& bindings, std::string_view pad_input);

// True for the PC-9801 keys that a game key holds (X, Z, the cursor and
// keypad cursor keys, RETURN, SPACE, ESC, SHIFT): only the bindings press
// them, so that a key rebound elsewhere is really let go.
bool bindable_code(uint8_t code);

// The controller inputs that may be bound: SDL's button names, a stick
// direction as "-leftx", "+leftx", "-lefty", ... and the two triggers.
bool known_pad_input(std::string_view name);
// A controller input as the player reads it: "A", "LB", "D-Up", "LS Left",
// "RT"; a name that is none comes back as it is.
std::string pad_input_label(std::string_view name);

}  // namespace kvr::host
