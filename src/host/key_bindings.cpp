/*
 * Answers what a host key or a controller input does under a set of bindings, and supplies the
 * default bindings. One table describes the game keys, and its row number is also the index into
 * the name lists of Bindings. A lookup runs through those lists, compares names without regard to
 * case, and turns each matching row into a PC-9801 key or a pause or help flag. A second table
 * holds the controller inputs that may be bound, with their short labels.
 */
#include "host/key_bindings.h"

#include "base/ascii_case.h"
#include "host/machine.h"

namespace kvr::host {

namespace {

// The rows must stand in the order of GameKey, because game_key_info casts the enum value to a row
// number and Bindings uses the same index. A new key therefore needs its enum value, its row at
// the same place and a larger GAME_KEY_COUNT. Name lists shorter than three are filled up with
// null pointers.
constexpr GameKeyInfo GAME_KEYS[GAME_KEY_COUNT] = {
    {"throttle", "THROTTLE", "open the throttle", key::X, -1, {"X"}, {"a", "righttrigger"}},
    {"brake", "BRAKE", "brake", key::Z, -1, {"Z"}, {"b", "lefttrigger"}},
    {"lean_left",
     "LEAN LEFT",
     "lean left; in menus, switch between two answers",
     key::LEFT,
     key::KP4,
     {"Left", "Keypad 4"},
     {"dpleft", "-leftx"}},
    {"lean_right",
     "LEAN RIGHT",
     "lean right; in menus, switch between two answers",
     key::RIGHT,
     key::KP6,
     {"Right", "Keypad 6"},
     {"dpright", "+leftx"}},
    {"gear_up",
     "GEAR UP",
     "shift up a gear (once per press); in menus, move the highlight up",
     key::UP,
     key::KP8,
     {"Up", "Keypad 8"},
     {"dpup", "rightshoulder", "-lefty"}},
    {"gear_down",
     "GEAR DOWN",
     "shift down a gear (once per press); in menus, move the highlight down",
     key::DOWN,
     key::KP2,
     {"Down", "Keypad 2"},
     {"dpdown", "leftshoulder", "+lefty"}},
    {"confirm",
     "CONFIRM",
     "confirm in menus; leave the goal screen",
     key::RETURN,
     -1,
     {"Return", "Keypad Enter"},
     {"start"}},
    {"leave", "LEAVE", "leave the goal screen", key::SPACE, -1, {"Space"}, {}},
    {"abandon", "ABANDON", "abandon the race; back out of menus", key::ESC, -1, {"Escape"}, {"back"}},
    {"shift", "SHIFT", "the SHIFT key", key::SHIFT, -1, {"Left Shift", "Right Shift"}, {}},
    {"pause", "PAUSE", "pause the game; press again to go on", -1, -1, {"Pause", "F3"}, {"guide"}},
    {"runs", "RUNS", "on the selection screen: the course's runs, to watch one", key::F1, -1, {"F1"}, {}},
    {"rivals", "RIVALS", "on the selection screen: choose the rivals", key::F2, -1, {"F2"}, {}},
    {"watch_pause", "WATCH PAUSE", "watching a run: pause and go on", key::F5, -1, {"F5"}, {"x"}},
    {"watch_frame_back",
     "FRAME BACK",
     "watching a run, paused: one frame back",
     key::F6,
     -1,
     {"F6"},
     {"-rightx"}},
    {"watch_frame_forward",
     "FRAME FORWARD",
     "watching a run, paused: one frame forward",
     key::F7,
     -1,
     {"F7"},
     {"+rightx"}},
    {"watch_slower",
     "SLOWER",
     "watching a run: half the speed (down to 1/4)",
     key::F8,
     -1,
     {"F8"},
     {"+righty"}},
    {"watch_faster",
     "FASTER",
     "watching a run: twice the speed (up to 8x)",
     key::F9,
     -1,
     {"F9"},
     {"-righty"}},
    {"watch_jump_back", "JUMP BACK", "watching a run: 5 seconds back", key::ROLL_UP, -1, {"PageUp"}, {}},
    {"watch_jump_forward",
     "JUMP FORWARD",
     "watching a run: 5 seconds forward",
     key::ROLL_DOWN,
     -1,
     {"PageDown"},
     {}},
    {"watch_restart", "RESTART", "watching a run: back to the start", key::HOME_CLR, -1, {"Home"}, {}},
    {"watch_view", "VIEW", "watching a run: the next rider's cockpit", key::F10, -1, {"F10"}, {"y"}},
    {"splits", "SPLITS", "in a race: show or hide the splits", key::F4, -1, {"F4"}, {}},
    {"help",
     "HELP",
     "in the window: the keys of the screen, over the picture; again to hide",
     HELP_KEY,
     -1,
     {"Tab"},
     {}},
    {"settings",
     "SETTINGS",
     "on the title and the selection screen: the settings",
     key::VF1,
     -1,
     {"End"},
     {}},
};

// SDL's names of the controller inputs, and the short names the help
// shows for them (the buttons as the usual controllers label them).
struct PadInput {
    const char* name;
    const char* label;
};

// Both known_pad_input and pad_input_label search this table, so an input added here becomes known
// and gets its label in one step.
constexpr PadInput PAD_INPUTS[] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"back", "Back"},
    {"guide", "Guide"},
    {"start", "Start"},
    {"leftstick", "L3"},
    {"rightstick", "R3"},
    {"leftshoulder", "LB"},
    {"rightshoulder", "RB"},
    {"dpup", "D-Up"},
    {"dpdown", "D-Down"},
    {"dpleft", "D-Left"},
    {"dpright", "D-Right"},
    {"misc1", "Misc"},
    {"paddle1", "P1"},
    {"paddle2", "P2"},
    {"paddle3", "P3"},
    {"paddle4", "P4"},
    {"touchpad", "Touchpad"},
    {"-leftx", "LS Left"},
    {"+leftx", "LS Right"},
    {"-lefty", "LS Up"},
    {"+lefty", "LS Down"},
    {"-rightx", "RS Left"},
    {"+rightx", "RS Right"},
    {"-righty", "RS Up"},
    {"+righty", "RS Down"},
    {"lefttrigger", "LT"},
    {"righttrigger", "RT"},
};

// The prefix with its space is 7 characters long, and the name must go on after it: "Keypad 4"
// passes, "Keypad " alone does not.
bool keypad_name(std::string_view name) {
    return name.size() > 7 && same_input_name(name.substr(0, 7), "keypad ");
}

// Collects the effect of one input over all game keys. An input listed under several of them gets
// all their effects: a name under both throttle and shift holds X and SHIFT together. A name in no
// list gives an empty result, for which BoundInput::bound() is false.
BoundInput bound(const std::array<std::vector<std::string>, GAME_KEY_COUNT>& lists, std::string_view name,
                 bool from_keyboard) {
    BoundInput out;
    for (int k = 0; k < GAME_KEY_COUNT; ++k) {
        for (const std::string& entry : lists[k]) {
            if (!same_input_name(entry, name)) continue;
            const GameKeyInfo& info = GAME_KEYS[k];
            // Help has to be tested before the general negative case: its code is -2, and the next
            // branch would take it for pause.
            if (info.code == HELP_KEY) {
                out.help = true;
            } else if (info.code < 0) {
                out.pause = true;
            } else {
                int code = info.code;
                // The keypad code replaces the normal one only for a host key on the keypad and a
                // row that has such a code. "Keypad 4" under lean_left holds KP4 while "Left"
                // holds LEFT; "Keypad 4" under throttle still holds X, since that row has -1.
                if (from_keyboard && info.keypad_code >= 0 && keypad_name(name)) code = info.keypad_code;
                out.codes.push_back(static_cast<uint8_t>(code));
            }
            // Leaves only the inner loop: a name entered twice for one game key counts once, and
            // the search goes on with the next game key.
            break;
        }
    }
    return out;
}

}  // namespace

// The index is not checked; it must lie in 0 to GAME_KEY_COUNT - 1.
const GameKeyInfo& game_key_info(int index) { return GAME_KEYS[index]; }

Bindings Bindings::defaults() {
    Bindings b;
    for (int k = 0; k < GAME_KEY_COUNT; ++k) {
        // The null padding must be skipped, because a std::string cannot be made from a null
        // pointer.
        for (const char* name : GAME_KEYS[k].keys)
            if (name) b.keys[k].emplace_back(name);
        for (const char* name : GAME_KEYS[k].pad)
            if (name) b.pad[k].emplace_back(name);
    }
    return b;
}

bool same_input_name(std::string_view a, std::string_view b) {
    // Equal lengths are settled first, so the loop can index both names by the length of one.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

std::string joined_names(const std::vector<std::string>& names, const char* none) {
    std::string out;
    // The separator goes in front of every name but the first, which is known by the result still
    // being empty. An empty first name would thus get no comma after it.
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? none : out;
}

BoundInput bound_key(const Bindings& bindings, std::string_view host_key) {
    return bound(bindings.keys, host_key, true);
}

BoundInput bound_pad_input(const Bindings& bindings, std::string_view pad_input) {
    return bound(bindings.pad, pad_input, false);
}

bool bindable_code(uint8_t code) {
    // The code is compared as an int from 0 to 255, so the negative marks for pause, help and no
    // keypad key can never match it.
    for (const GameKeyInfo& info : GAME_KEYS)
        if (info.code == code || info.keypad_code == code) return true;
    return false;
}

bool known_pad_input(std::string_view name) {
    for (const PadInput& known : PAD_INPUTS)
        if (same_input_name(known.name, name)) return true;
    return false;
}

std::string pad_input_label(std::string_view name) {
    // The label comes from the table whatever the case of the given name: "DPUP" and "dpup" both
    // give "D-Up".
    for (const PadInput& known : PAD_INPUTS)
        if (same_input_name(known.name, name)) return known.label;
    return std::string(name);
}

}  // namespace kvr::host
