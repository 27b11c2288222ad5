/*
 * Keeps the machine's shared state (picture pages, keyboard, beeper, handlers) and passes time and
 * changes on to the installed backend. Keys enter through set_key_held and push_typed_key and are
 * read through key_held and pop_typed_key. A release can wait behind an unread character and is
 * then carried out in idle, so a program that waits for input must keep calling it. Without a
 * backend the clock and the retrace count read 0 and notices go nowhere.
 */
#include "host/machine.h"

#include <atomic>
#include <cstring>
#include <deque>

#include "host/backend.h"
#include "host/beep_log.h"

namespace kvr::host {

namespace {

VideoState g_video;
std::unique_ptr<Backend> g_backend;

struct KeyboardState {
    bool held[128] = {};
    // A release that arrived while a character typed by that key was still
    // unread is deferred until the menu has read the matrix after taking the
    // character, so that a quick tap still steps a menu.
    bool release_deferred[128] = {};
    // Set once the character has been taken; the next idle then lets the key go.
    bool release_due[128] = {};
    std::deque<std::pair<uint8_t, uint8_t>> typed;  // character, key code
    // 0xFF means no press yet; the code < 128 test in pop_typed_key passes over it.
    uint8_t last_key = 0xFF;                        // key code of the last press
};
KeyboardState g_keys;

MouseHandler g_mouse_handler = nullptr;
std::atomic<TickHandler> g_tick_handler{nullptr};

bool g_beeper_on = false;
uint16_t g_beeper_divisor = 1229;

void apply_due_releases() {
    for (int i = 0; i < 128; ++i) {
        if (g_keys.release_due[i]) {
            g_keys.release_due[i] = false;
            g_keys.release_deferred[i] = false;
            g_keys.held[i] = false;
        }
    }
}

bool typed_pending_for(uint8_t code) {
    for (const auto& t : g_keys.typed)
        if (t.second == code) return true;
    return false;
}

}  // namespace

VideoState& video() { return g_video; }

void reset_page_guards() {
    for (auto& p : g_video.pages) {
        std::memset(p.guard_before, GUARD_BYTE, sizeof p.guard_before);
        std::memset(p.guard_after, GUARD_BYTE, sizeof p.guard_after);
    }
}

bool page_guards_intact() {
    for (const auto& p : g_video.pages) {
        for (uint8_t b : p.guard_before)
            if (b != GUARD_BYTE) return false;
        for (uint8_t b : p.guard_after)
            if (b != GUARD_BYTE) return false;
    }
    return true;
}

// Takes ownership; a backend installed earlier is destroyed.
void install_backend(std::unique_ptr<Backend> b) { g_backend = std::move(b); }
Backend* backend() { return g_backend.get(); }
void remove_backend() { g_backend.reset(); }

bool key_held(uint8_t code) { return code < 128 && g_keys.held[code]; }

void set_key_held(uint8_t code, bool held) {
    if (code >= 128) return;
    g_keys.held[code] = held;
    // A new press cancels a waiting release, or a later idle would let go of a key that is down
    // again.
    if (held) {
        g_keys.release_deferred[code] = false;
        g_keys.release_due[code] = false;
        g_keys.last_key = code;
    }
}

void release_key(uint8_t code) {
    if (code >= 128) return;
    // A quick tap of DOWN: the release finds its character unread and is deferred, pop_typed_key
    // marks it due, and key_held still answers true until the next idle.
    if (typed_pending_for(code)) {
        g_keys.release_deferred[code] = true;
        return;
    }
    g_keys.held[code] = false;
}

bool typed_key_available() { return !g_keys.typed.empty(); }

uint8_t pop_typed_key() {
    if (g_keys.typed.empty()) return 0;
    auto [ch, code] = g_keys.typed.front();
    g_keys.typed.pop_front();
    // With two characters of the key waiting, the first pop leaves the release deferred and the
    // second makes it due.
    if (code < 128 && g_keys.release_deferred[code] && !typed_pending_for(code))
        g_keys.release_due[code] = true;
    return ch;
}

void push_typed_key(uint8_t ch) {
    // A DOS type-ahead buffer is small; a flood of input is dropped.
    if (g_keys.typed.size() >= 256) return;
    // The press must come first, since last_key ties the character to its key.
    g_keys.typed.emplace_back(ch, g_keys.last_key);
}

// Goes through pop_typed_key instead of emptying the queue, so that deferred releases become due.
void clear_typed_keys() {
    while (typed_key_available()) pop_typed_key();
}

size_t typed_key_count() { return g_keys.typed.size(); }

void drop_typed_keys_after(size_t n) {
    if (g_keys.typed.size() > n) g_keys.typed.resize(n);
}

void set_mouse_handler(MouseHandler handler) {
    g_mouse_handler = handler;
    if (g_backend) g_backend->mouse_handler_changed(handler != nullptr);
}

bool mouse_present() { return g_backend ? g_backend->has_mouse() : false; }

void mouse_event(int dx, int dy, bool left, bool right) {
    if (g_mouse_handler) g_mouse_handler(dx, dy, left, right);
}

void set_tick_handler(TickHandler handler) {
    g_tick_handler.store(handler);
    if (g_backend) g_backend->tick_handler_changed();
}

TickHandler tick_handler() { return g_tick_handler.load(); }

void beeper_switch(bool on) {
    // A repeated switch is dropped, so the log and the backend get real changes.
    if (on == g_beeper_on) return;
    g_beeper_on = on;
    beep_log_event(on ? "on" : "off", 0);
    if (g_backend) g_backend->beeper_changed();
}

void beeper_load_divisor(uint16_t divisor) {
    if (divisor == g_beeper_divisor) return;
    g_beeper_divisor = divisor;
    beep_log_event("divisor", divisor);
    if (g_backend) g_backend->beeper_changed();
}

bool beeper_is_on() { return g_beeper_on; }
uint16_t beeper_divisor() { return g_beeper_divisor; }

uint64_t now_ns() { return g_backend ? g_backend->now_ns() : 0; }
uint32_t ticks_since_start() { return static_cast<uint32_t>(now_ns() / TICK_NS); }
uint64_t retrace_count() { return g_backend ? g_backend->retrace_count() : 0; }

void idle() {
    // Done before the backend runs: the program had the time from the pop to this call to read the
    // matrix.
    apply_due_releases();
    if (g_backend) g_backend->idle();
}

void idle_for_ticks(uint32_t ticks) {
    apply_due_releases();
    if (g_backend) g_backend->idle_for_ticks(ticks < 1 ? 1 : ticks);
}

namespace {
// Differs from any count reached in practice, so the first flip does not wait.
uint64_t g_last_flip_retrace = ~uint64_t{0};
}

void flip_to(int page) {
    // At most one new picture per retrace: a second flip within the same
    // retrace period waits for the next retrace.
    if (g_backend && retrace_count() == g_last_flip_retrace) {
        // After a flip in retrace 7, a second one loops here until 8 and records 8. Without a
        // backend the count would stay 0 and the loop would not end, hence the test above.
        uint64_t start = retrace_count();
        while (retrace_count() == start) idle();
    }
    // Bit 0 picks the page, so 2 shows page 0.
    g_video.display_page = page & 1;
    g_last_flip_retrace = retrace_count();
    if (g_backend) g_backend->picture_flipped();
}

void screen_changed() {
    if (g_backend) g_backend->screen_changed();
}

}  // namespace kvr::host
