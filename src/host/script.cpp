/*
 * Turns the text of an input script into a list of timed actions. load_script reads the file and
 * passes its text to parse_script, which has parse_into work through it line by line. A running
 * time `now`, counted in Ticks, stamps each action as it is added and moves on where a command
 * takes time, so the list comes out in time order. A bad line empties the result and leaves a
 * message with the line's number.
 */
#include "host/script.h"

#include <charconv>

#include "host/machine.h"
#include "host/mouse_counts.h"
#include "host/pc98_layout.h"
#include "os/file_state.h"
#include "os/read_file.h"

namespace kvr::host {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole word must be a decimal number: "12x" stops at the x and is refused, as are a leading
// '+' and a value too large for long long. `out` may have changed even when the answer is false.
bool parse_int(std::string_view s, long long& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

}  // namespace

// Tries the table of names first, then a single capital letter or digit, so "A" is a key and "a"
// is not. `code` is left alone when the name is unknown.
bool script_key(std::string_view name, uint8_t& code) {
    struct Named {
        const char* name;
        uint8_t code;
    };
    static constexpr Named NAMED[] = {
        {"ESC", key::ESC},     {"RETURN", key::RETURN}, {"SPACE", key::SPACE}, {"SHIFT", key::SHIFT},
        {"BS", key::BS},       {"UP", key::UP},         {"DOWN", key::DOWN},   {"LEFT", key::LEFT},
        {"RIGHT", key::RIGHT}, {"KP2", key::KP2},       {"KP4", key::KP4},     {"KP6", key::KP6},
        {"KP8", key::KP8},
    };
    for (const auto& n : NAMED) {
        if (name == n.name) {
            code = n.code;
            return true;
        }
    }
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
        code = letter_key(name[0]);
        return true;
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        code = digit_key(name[0] - '0');
        return true;
    }
    return false;
}

namespace {

// The parser: false with error filled on a bad line.
bool parse_into(std::string_view text, Script& out, std::string& error) {
    out = Script{};
    uint64_t now = 0;
    // Follows SHIFT across lines as the script itself presses and releases it; the character a key
    // types and the Shift handling in `type` depend on it.
    bool shift_held = false;
    int line_no = 0;
    bool too_many = false;  // the line took the script past MAX_SCRIPT_ACTIONS
    // Takes its action by value, so callers may change the same one and add it again. Past the
    // bound the action is dropped and the flag set, which also ends the loops of `type` and `move`
    // early.
    auto add = [&](ScriptAction a) {
        if (out.actions.size() >= MAX_SCRIPT_ACTIONS) {
            too_many = true;
            return;
        }
        a.tick = now;
        a.line = line_no;
        out.actions.push_back(std::move(a));
    };
    auto key_down = [&](uint8_t code) {
        ScriptAction a;
        a.kind = ScriptAction::Kind::KeyDown;
        a.key = code;
        // Looked up before shift_held changes below, so a press of SHIFT itself sees the state
        // from before it.
        a.typed = static_cast<int16_t>(typed_char_for_key(code, shift_held));
        if (code == key::SHIFT) shift_held = true;
        add(a);
    };
    auto key_up = [&](uint8_t code) {
        ScriptAction a;
        a.kind = ScriptAction::Kind::KeyUp;
        a.key = code;
        if (code == key::SHIFT) shift_held = false;
        add(a);
    };
    // Returns false so that a caller can report and leave in one statement; actions gathered from
    // earlier lines are thrown away.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(line_no) + ": " + what;
        out = Script{};
        return false;
    };
    // After each line: the bounds of the whole script.
    auto within_bounds = [&]() {
        if (too_many)
            return fail("the script expands to more than " + std::to_string(MAX_SCRIPT_ACTIONS) + " actions");
        if (now > MAX_SCRIPT_TICKS)
            return fail("the script lasts more than " + std::to_string(MAX_SCRIPT_TICKS) + " Ticks");
        return true;
    };

    size_t pos = 0;
    // With `<=` an empty text still makes one pass, and a final newline is followed by one more,
    // empty line: in "quit\n" the second pass starts at pos 5, the size of the text.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        std::string_view line = raw;
        // `type` keeps the rest of its line as it stands, '#' included.
        std::string_view head = trim(line);
        if (head.rfind("type ", 0) == 0 || head == "type") {
            size_t at = line.find("type");
            // One space parts the command from its text; further spaces, leading or trailing, are
            // typed. With nothing after `type` no action is added.
            std::string_view rest = line.substr(at + 4);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
            for (char ch : rest) {
                uint8_t code = 0;
                bool shift = false;
                if (!key_for_char(ch, code, shift))
                    return fail(std::string("cannot type character '") + ch + "'");
                // Shift is changed around a single character and then put back. With Shift up, a
                // character that needs it becomes SHIFT down and key down at `now`, then key up
                // and SHIFT up 3 Ticks later. The change must come before key_down, which takes
                // the typed character from shift_held.
                bool press_shift = shift && !shift_held;
                bool release_shift = !shift && shift_held;
                if (press_shift) key_down(key::SHIFT);
                if (release_shift) key_up(key::SHIFT);
                key_down(code);
                now += 3;
                key_up(code);
                if (press_shift) key_up(key::SHIFT);
                if (release_shift) key_down(key::SHIFT);
                now += 3;
                if (too_many || now > MAX_SCRIPT_TICKS) break;
            }
            if (!within_bounds()) return false;
            if (pos > text.size()) break;
            continue;
        }
        // The cut is made before the words are split, so a '#' inside a file name or a key name
        // also starts a comment.
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) {
            if (pos > text.size()) break;
            continue;
        }
        auto words = split_words(line);
        std::string_view cmd = words[0];
        // Host keys by the names the key bindings use, which may hold
        // spaces ("Keypad 4"): the rest of the line.
        if (cmd == "keydown" || cmd == "keyup" || cmd == "keytap") {
            const std::string_view name = trim(line.substr(cmd.size()));
            if (name.empty()) return fail("usage: " + std::string(cmd) + " NAME (a host key's name)");
            ScriptAction a;
            a.file = std::string(name);
            a.kind = cmd == "keyup" ? ScriptAction::Kind::HostKeyUp : ScriptAction::Kind::HostKeyDown;
            add(a);
            if (cmd == "keytap") {
                now += 3;
                a.kind = ScriptAction::Kind::HostKeyUp;
                add(a);
                now += 3;
            }
            if (pos > text.size()) break;
            continue;
        }
        auto want = [&](size_t n) { return words.size() == n + 1; };
        if (cmd == "wait") {
            long long n = 0;
            if (!want(1) || !parse_int(words[1], n) || n < 0)
                return fail("usage: wait N (N Ticks, 0 or more)");
            // The Ticks left are compared before N is added: at `now` = 100 the largest N accepted
            // is 4294967195, which lands exactly on MAX_SCRIPT_TICKS.
            if (static_cast<uint64_t>(n) > MAX_SCRIPT_TICKS - now)
                return fail("wait " + std::string(words[1]) + ": the script would last more than " +
                            std::to_string(MAX_SCRIPT_TICKS) + " Ticks");
            now += static_cast<uint64_t>(n);
        } else if (cmd == "down" || cmd == "up" || cmd == "tap") {
            uint8_t code = 0;
            if (!want(1) || !script_key(words[1], code))
                return fail("usage: " + std::string(cmd) + " KEY (unknown key)");
            // `down` and `up` take no time, so on consecutive lines they act at the same Tick. A
            // tap holds the key for 3 Ticks and then waits 3, which keeps two taps of one key
            // apart.
            if (cmd == "down") {
                key_down(code);
            } else if (cmd == "up") {
                key_up(code);
            } else {
                key_down(code);
                now += 3;
                key_up(code);
                now += 3;
            }
        } else if (cmd == "move") {
            long long dx = 0, dy = 0;
            if (!want(2) || !parse_int(words[1], dx) || !parse_int(words[2], dy) || dx < -MAX_MOVE_COUNTS ||
                dx > MAX_MOVE_COUNTS || dy < -MAX_MOVE_COUNTS || dy > MAX_MOVE_COUNTS)
                return fail("usage: move DX DY (each -" + std::to_string(MAX_MOVE_COUNTS) + " to " +
                            std::to_string(MAX_MOVE_COUNTS) + ")");
            // Each pass takes one step off what is left of both axes until both are zero. With
            // steps of at most 127, `move 300 0` needs at least three actions, all at the same
            // Tick; `move 0 0` adds none.
            while ((dx != 0 || dy != 0) && !too_many) {
                ScriptAction a;
                a.kind = ScriptAction::Kind::MouseMove;
                a.dx = static_cast<int>(mouse_step(dx));
                a.dy = static_cast<int>(mouse_step(dy));
                dx -= a.dx;
                dy -= a.dy;
                add(a);
            }
        } else if (cmd == "press" || cmd == "release" || cmd == "click") {
            if (!want(1) || (words[1] != "left" && words[1] != "right"))
                return fail("usage: " + std::string(cmd) + " left|right");
            ScriptAction a;
            a.kind = ScriptAction::Kind::MouseButton;
            a.button = words[1] == "left" ? 0 : 1;
            if (cmd == "click") {
                a.pressed = true;
                add(a);
                now += 3;
                a.pressed = false;
                add(a);
                now += 3;
            } else {
                a.pressed = cmd == "press";
                add(a);
            }
        } else if (cmd == "shot") {
            if (!want(1)) return fail("usage: shot FILE");
            ScriptAction a;
            a.kind = ScriptAction::Kind::Shot;
            a.file = std::string(words[1]);
            add(a);
        } else if (cmd == "native-shot") {
            long long w = 0, h = 0;
            if (!want(3) || !parse_int(words[1], w) || !parse_int(words[2], h) || w < 1 ||
                w > NATIVE_MAX_WIDTH || h < 1 || h > NATIVE_MAX_HEIGHT)
                return fail("usage: native-shot W H FILE (W 1 to " + std::to_string(NATIVE_MAX_WIDTH) +
                            ", H 1 to " + std::to_string(NATIVE_MAX_HEIGHT) + ")");
            ScriptAction a;
            a.kind = ScriptAction::Kind::NativeShot;
            a.width = static_cast<int>(w);
            a.height = static_cast<int>(h);
            a.file = std::string(words[3]);
            add(a);
        } else if (cmd == "quit") {
            // Parsing goes on after `quit`, so a bad line below it still fails the whole script.
            if (!want(0)) return fail("usage: quit");
            ScriptAction a;
            a.kind = ScriptAction::Kind::Quit;
            add(a);
        } else {
            return fail("unknown command '" + std::string(cmd) + "'");
        }
        if (!within_bounds()) return false;
        if (pos > text.size()) break;
    }
    // The end can lie after the last action: `tap ESC` and then `wait 10` give a press at 0, a
    // release at 3 and an end at 16.
    out.end_tick = now;
    return true;
}

}  // namespace

Result<Script> parse_script(std::string_view text) {
    Script script;
    std::string error;
    if (!parse_into(text, script, error)) return fail(std::move(error));
    return script;
}

Result<Script> load_script(const std::string& path) {
    std::string text;
    int error_number = 0;
    switch (os::read_regular_file(path, MAX_SCRIPT_BYTES, text, &error_number)) {
        case os::ReadResult::Ok:
            break;
        case os::ReadResult::NotRegular:
            return fail("script " + path + " is not a regular file");
        case os::ReadResult::TooLarge:
            return fail("script " + path + " is larger than " + std::to_string(MAX_SCRIPT_BYTES) + " bytes",
                        error_number);
        case os::ReadResult::Missing:
        case os::ReadResult::Unreadable:
            return fail("cannot read script " + path + ": " + os::error_text(error_number), error_number);
    }
    Result<Script> script = parse_script(text);
    if (!script) return fail(path + ": " + script.error().message);
    return script;
}

}  // namespace kvr::host
