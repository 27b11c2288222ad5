/*
 * Turns host key events into codes held in the key matrix and typed characters. HostKeys::press
 * settles a key's codes once and keeps them under its id; repeats and the release use that list,
 * so changed bindings cannot leave a code held. KeyMatrixFeed counts presses per code, since
 * several keys may share one. script_host_key sends script events along the same path. While
 * capture is on, new presses are queued by name for take_captured_input and send no codes.
 */
#include "host/host_keys.h"

#include "base/ascii_case.h"
#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/machine_state.h"
#include "host/pc98_layout.h"

namespace kvr::host {

// Two keys on one code bring its count to 2; the first release leaves 1 and the code held, the
// second lets it go.
void KeyMatrixFeed::press(uint8_t code) {
    if (code >= 128) return;
    if (count_[code] < 255) ++count_[code];
    set_key_held(code, true);
}

void KeyMatrixFeed::repeat(uint8_t code) {
    if (code >= 128 || count_[code] == 0) return;
    set_key_held(code, true);
}

void KeyMatrixFeed::release(uint8_t code) {
    if (code >= 128 || count_[code] == 0) return;
    if (--count_[code] == 0) release_key(code);
}

// The character a code types at its press, whatever text the host sends, or -1 for the other
// codes.
int key_press_char(uint8_t code) {
    switch (code) {
        case key::ESC:
        case key::RETURN:
        case key::BS:
        case key::UP:
        case key::DOWN:
        case key::LEFT:
        case key::RIGHT:
        case key::KP8:
        case key::KP4:
        case key::KP6:
        case key::KP2:
            return typed_char_for_key(code, false);
        case key::F1:
            return typed::RUNS;
        case key::F2:
            return typed::RIVALS;
        case key::VF1:
            return typed::SETTINGS;
        default:
            return -1;
    }
}

HostKeys::Press HostKeys::press(int id, std::string_view name, int natural, bool sends_text, bool repeat) {
    Press out;
    const bool held = held_.count(id) != 0;
    if (input_capture()) {
        if (!held && !repeat) capture_input(false, name);
        // emplace leaves the codes of a key already down, so its release still frees them. A new
        // key gets an empty list and so stays silent if held on after capture ends.
        held_.emplace(id, std::vector<uint8_t>{});
        out.seen = true;
        out.drop_text = true;
        return out;
    }
    std::vector<uint8_t> codes;
    if (held) {
        codes = held_[id];
        for (uint8_t c : codes) feed_.repeat(c);
    } else {
        const BoundInput bound = bound_key(machine_setup().bindings, name);
        out.pause = bound.pause && !repeat;
        out.help = bound.help && !repeat;
        codes = bound.codes;
        // Keys that no binding names are what they are, except the keys the
        // bindings hold: those come only from their bindings.
        if (!bound.bound() && natural >= 0 && natural < 128 && !bindable_code(static_cast<uint8_t>(natural)))
            codes.push_back(static_cast<uint8_t>(natural));
        if (codes.empty() && !out.pause && !out.help) return out;
        // Kept even when the list is empty, so a pause or help key held down is known as held and
        // acts once.
        held_[id] = codes;
        for (uint8_t c : codes) feed_.press(c);
    }
    out.seen = !codes.empty();
    // One press types at most one character here: the first code that has one ends the search.
    for (uint8_t c : codes) {
        if (int ch = key_press_char(c); ch >= 0) {
            push_typed_key(static_cast<uint8_t>(ch));
            out.drop_text = true;
            return out;
        }
    }
    if (!codes.empty() && !sends_text) {
        if (int ch = typed_char_for_key(codes.front(), false); ch >= 0)
            push_typed_key(static_cast<uint8_t>(ch));
    }
    return out;
}

bool HostKeys::release(int id) {
    auto it = held_.find(id);
    if (it == held_.end()) return false;
    const bool any = !it->second.empty();
    for (uint8_t c : it->second) feed_.release(c);
    held_.erase(it);
    return any;
}

void HostKeys::release_all() {
    for (auto& [id, codes] : held_)
        for (uint8_t c : codes) feed_.release(c);
    held_.clear();
}

HostKeys::Press script_host_key(HostKeys& keys, std::string_view name, bool down) {
    const int id = keys.script_key_id(name);
    if (!down) {
        HostKeys::Press p;
        p.seen = keys.release(id);
        return p;
    }
    int natural = -1;
    char text = 0;
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
        char ch = name[0];
        // The case follows the machine's SHIFT, not the script's spelling: "A" without SHIFT types
        // a.
        ch = key_held(key::SHIFT) ? ascii_upper(ch) : ascii_lower(ch);
        text = ch;
        for (int c = 0; c < 128 && natural < 0; ++c)
            if (typed_char_for_key(static_cast<uint8_t>(c), false) == ch ||
                typed_char_for_key(static_cast<uint8_t>(c), true) == ch)
                natural = c;
    } else if (same_input_name(name, "Backspace")) {
        natural = key::BS;
    }
    HostKeys::Press p = keys.press(id, name, natural, text != 0, false);
    // drop_text means press has typed a character itself or captured the key; typing here too
    // would double it.
    if (text != 0 && !p.drop_text && !input_capture()) {
        push_typed_key(static_cast<uint8_t>(text));
        p.seen = true;
    }
    return p;
}

int HostKeys::script_key_id(std::string_view name) {
    // Each name is one physical key, numbered apart from the desktop's.
    auto [it, added] =
        script_ids_.emplace(ascii_upper(std::string(name)), 0x10000 + static_cast<int>(script_ids_.size()));
    // emplace keeps an existing entry, so a name has the same id each time; the first name gets
    // 0x10000, the next 0x10001.
    return it->second;
}

void set_input_capture(bool on) {
    Machine& m = machine();
    m.capture = on;
    // Inputs still waiting are dropped when capture is switched on and off alike.
    m.captured.clear();
}
bool input_capture() { return machine().capture; }
void capture_input(bool pad, std::string_view name) {
    Machine& m = machine();
    if (m.capture && m.captured.size() < 64) m.captured.push_back({pad, std::string(name)});
}
std::optional<CapturedInput> take_captured_input() {
    Machine& m = machine();
    if (m.captured.empty()) return std::nullopt;
    CapturedInput c = m.captured.front();
    m.captured.pop_front();
    return c;
}

}  // namespace kvr::host
