#include "host/host_keys.h"

#include <deque>

#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/pc98_layout.h"
#include "host/settings.h"

namespace kvr::host {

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
        default:
            return -1;
    }
}

HostKeys::Press HostKeys::press(int id, std::string_view name, int natural, bool sends_text, bool repeat) {
    Press out;
    const bool held = held_.count(id) != 0;
    if (input_capture()) {
        if (!held && !repeat) capture_input(false, name);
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
        const BoundInput bound = bound_key(settings().bindings, name);
        out.pause = bound.pause && !repeat;
        codes = bound.codes;
        // Keys that no binding names are what they are, except the keys the
        // bindings hold: those come only from their bindings.
        if (!bound.bound() && natural >= 0 && natural < 128 && !bindable_code(static_cast<uint8_t>(natural)))
            codes.push_back(static_cast<uint8_t>(natural));
        if (codes.empty() && !out.pause) return out;
        held_[id] = codes;
        for (uint8_t c : codes) feed_.press(c);
    }
    out.seen = !codes.empty();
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
    // Each name is one physical key, numbered apart from the desktop's.
    static std::map<std::string, int> ids;
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto [it, added] = ids.emplace(folded, 0x10000 + static_cast<int>(ids.size()));
    const int id = it->second;
    if (!down) {
        HostKeys::Press p;
        p.seen = keys.release(id);
        return p;
    }
    int natural = -1;
    char text = 0;
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
        char ch = name[0];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch >= 'a' && ch <= 'z' && key_held(key::SHIFT)) ch = static_cast<char>(ch - 'a' + 'A');
        text = ch;
        for (int c = 0; c < 128 && natural < 0; ++c)
            if (typed_char_for_key(static_cast<uint8_t>(c), false) == ch ||
                typed_char_for_key(static_cast<uint8_t>(c), true) == ch)
                natural = c;
    } else if (same_input_name(name, "Backspace")) {
        natural = key::BS;
    }
    HostKeys::Press p = keys.press(id, name, natural, text != 0, false);
    if (text != 0 && !p.drop_text && !input_capture()) {
        push_typed_key(static_cast<uint8_t>(text));
        p.seen = true;
    }
    return p;
}

namespace {
bool g_capture = false;
std::deque<CapturedInput> g_captured;
}  // namespace

void set_input_capture(bool on) {
    g_capture = on;
    g_captured.clear();
}
bool input_capture() { return g_capture; }
void capture_input(bool pad, std::string_view name) {
    if (g_capture && g_captured.size() < 64) g_captured.push_back({pad, std::string(name)});
}
std::optional<CapturedInput> take_captured_input() {
    if (g_captured.empty()) return std::nullopt;
    CapturedInput c = g_captured.front();
    g_captured.pop_front();
    return c;
}

}  // namespace kvr::host
