// The headless input script: parsed into a timeline of actions at virtual
// times counted in Ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kvr::host {

struct ScriptAction {
    enum class Kind {
        KeyDown,
        KeyUp,
        MouseMove,
        MouseButton,
        Shot,
        NativeShot,
        Quit,
        HostKeyDown,
        HostKeyUp
    };
    Kind kind = Kind::Quit;
    uint64_t tick = 0;          // virtual time at which it acts
    uint8_t key = 0;            // KeyDown, KeyUp: PC-9801 key code
    int16_t typed = -1;         // KeyDown: character typed, or -1
    int dx = 0, dy = 0;         // MouseMove: one step, each within -127..127
    int button = 0;             // MouseButton: 0 left, 1 right
    bool pressed = false;       // MouseButton
    std::string file;           // Shot, NativeShot: the file; HostKeyDown, HostKeyUp: the key's name
    int width = 0, height = 0;  // NativeShot: the picture's size
    int line = 0;               // script line, for messages
};

struct Script {
    std::vector<ScriptAction> actions;  // in time order
    uint64_t end_tick = 0;              // time at which the script ends
};

// The bounds of a script: its file, the actions it expands to (a `move`
// is split into steps, `type` into taps), and the virtual time it lasts.
constexpr std::size_t MAX_SCRIPT_BYTES = 16u << 20;
constexpr std::size_t MAX_SCRIPT_ACTIONS = 1u << 20;
constexpr uint64_t MAX_SCRIPT_TICKS = 0xFFFFFFFFu;  // about 497 days
constexpr long long MAX_MOVE_COUNTS = 1000000;      // per axis and `move`

// Parses a script. Fails ("line N: ...") on a bad line or one that passes
// a bound; nothing of a bad script is run.
Result<Script> parse_script(std::string_view text);
// Reads and parses the script file: only a regular file of at most
// MAX_SCRIPT_BYTES, read without blocking (not a FIFO, not a device).
Result<Script> load_script(const std::string& path);

// The key a script KEY name stands for. Returns false for an unknown name.
bool script_key(std::string_view name, uint8_t& code);

}  // namespace kvr::host
