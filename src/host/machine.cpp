/*
 * Keeps the machine in use and the free functions through which the rest of the program acts on
 * it. Backends report keys, characters and mouse input here. A release that comes before the
 * program has read its press is held back, marked due once the press is read, and carried out at
 * the start of the next wait. So idle() and idle_for_ticks() settle due releases first and only
 * then hand over to the backend. Without a backend the waits return at once and the clock and
 * retrace count read 0.
 */
#include "host/machine.h"

#include <cstring>

#include "host/backend.h"
#include "host/beep_log.h"
#include "host/machine_state.h"

namespace kvr::host {

namespace {

// The machine in use: made on first use when nothing made one before,
// replaced whole by new_machine, and gone at exit.
struct MachineOwner {
    std::unique_ptr<Machine> machine;

    void reset() {
        // The backend goes first, while the rest of its machine is still
        // there for it.
        if (machine) machine->backend.reset();
        // With the pointer null, the next machine() call makes a new machine instead of returning
        // the destroyed one.
        machine_detail::current = nullptr;
        machine.reset();
    }
    ~MachineOwner() { reset(); }
};
MachineOwner g_owner;

// Brings told in line with real for buttons whose press has been read. A button pressed since that
// poll is still unread, so it stays down for the driver until a poll of its own.
void tell_due_mouse_release() {
    Machine& m = machine();
    MouseButtonsState& b = m.buttons;
    if (!b.due) return;
    // Cleared before the handler runs, so that a release becoming due inside the handler is not
    // lost.
    b.due = false;
    for (int k = 0; k < 2; ++k)
        if (!b.unread[k]) b.told[k] = b.real[k];
    if (m.mouse_handler) m.mouse_handler(0, 0, b.told[0], b.told[1]);
}

// Runs at the start of a wait, not in pop_typed_key, so that a loop which has just taken a
// character still finds its key held when it looks at the matrix.
void apply_due_releases() {
    Machine& m = machine();
    for (int i = 0; i < 128; ++i) {
        if (m.keys.release_due[i]) {
            m.keys.release_due[i] = false;
            m.keys.release_deferred[i] = false;
            m.keys.held[i] = false;
        }
    }
}

bool typed_pending_for(uint8_t code) {
    for (const auto& t : machine().keys.typed)
        if (t.second == code) return true;
    return false;
}

}  // namespace

Machine* machine_detail::current = nullptr;

Machine& machine_detail::make_first() {
    g_owner.machine = std::make_unique<Machine>();
    current = g_owner.machine.get();
    return *current;
}

// References taken from the old machine, such as those from video() or machine_setup(), dangle
// after this, and a backend has to be installed again.
void new_machine(MachineSetup setup) {
    g_owner.reset();
    machine_detail::make_first().setup = std::move(setup);
}

const MachineSetup& machine_setup() { return machine().setup; }
MachineSetup& edit_machine_setup() { return machine().setup; }

VideoState& video() { return machine().video; }

void reset_page_guards() {
    for (auto& p : machine().video.pages) {
        std::memset(p.guard_before, GUARD_BYTE, sizeof p.guard_before);
        std::memset(p.guard_after, GUARD_BYTE, sizeof p.guard_after);
    }
}

bool page_guards_intact() {
    Machine& m = machine();
    for (const auto& p : m.video.pages) {
        for (uint8_t b : p.guard_before)
            if (b != GUARD_BYTE) return false;
        for (uint8_t b : p.guard_after)
            if (b != GUARD_BYTE) return false;
    }
    return true;
}

void install_backend(std::unique_ptr<Backend> b) { machine().backend = std::move(b); }
Backend* backend() { return machine().backend.get(); }
void remove_backend() { machine().backend.reset(); }

bool key_held(uint8_t code) { return code < 128 && machine().keys.held[code]; }

void set_key_held(uint8_t code, bool held) {
    Machine& m = machine();
    if (code >= 128) return;
    // Only the change from up to down counts as a press, so this has to run before held is
    // overwritten. Repeated reports of a key that is already down add none.
    if (held && !m.keys.held[code]) m.keys.pressed[code] = true;
    m.keys.held[code] = held;
    if (held) {
        // The key is down again, so a release still waiting from the press before must not lift
        // it.
        m.keys.release_deferred[code] = false;
        m.keys.release_due[code] = false;
        m.keys.last_key = code;
    }
}

bool take_key_press(uint8_t code) {
    Machine& m = machine();
    if (code >= 128 || !m.keys.pressed[code]) return false;
    m.keys.pressed[code] = false;
    return true;
}

void set_notice(const std::string& text, uint32_t ink) {
    Machine& m = machine();
    // An unchanged notice keeps its version, so a caller that compares versions redraws only for
    // new words or a new ink.
    if (text == m.notice && ink == m.notice_ink) return;
    m.notice = text;
    m.notice_ink = ink;
    ++m.notice_version;
}
const std::string& notice() { return machine().notice; }
uint32_t notice_ink() { return machine().notice_ink; }
uint64_t notice_version() { return machine().notice_version; }

// A tap runs like this: set_key_held and push_typed_key on the way down; here the unread character
// keeps held true and sets release_deferred; pop_typed_key then sets release_due; the next idle()
// clears all three.
void release_key(uint8_t code) {
    Machine& m = machine();
    if (code >= 128) return;
    if (typed_pending_for(code)) {
        m.keys.release_deferred[code] = true;
        return;
    }
    m.keys.held[code] = false;
}

void drop_typed_keys_of(uint8_t code) {
    Machine& m = machine();
    if (code >= 128) return;
    std::erase_if(m.keys.typed, [code](const auto& t) { return t.second == code; });
    // release_deferred stays set after release_due is, so this one test covers both stages. The
    // key goes up at once, without waiting for idle().
    if (m.keys.release_deferred[code]) {
        m.keys.release_deferred[code] = false;
        m.keys.release_due[code] = false;
        m.keys.held[code] = false;
    }
}

bool typed_key_available() { return !machine().keys.typed.empty(); }

uint8_t pop_typed_key() {
    Machine& m = machine();
    if (m.keys.typed.empty()) return 0;
    auto [ch, code] = m.keys.typed.front();
    m.keys.typed.pop_front();
    // Only the key's last unread character makes the release due. With two waiting, the first pop
    // leaves the key held. The range test keeps out 0xFF, the code stored when no key has been
    // pressed yet.
    if (code < 128 && m.keys.release_deferred[code] && !typed_pending_for(code))
        m.keys.release_due[code] = true;
    return ch;
}

void push_typed_key(uint8_t ch) {
    Machine& m = machine();
    // A DOS type-ahead buffer is small; a flood of input is dropped.
    if (m.keys.typed.size() >= 256) return;
    // The character is credited to the key pressed last, so a backend has to call set_key_held
    // before this.
    m.keys.typed.emplace_back(ch, m.keys.last_key);
}

// Popped one at a time rather than cleared, so that releases waiting for these characters become
// due.
void clear_typed_keys() {
    while (typed_key_available()) pop_typed_key();
}

size_t typed_key_count() { return machine().keys.typed.size(); }

void drop_typed_keys_after(size_t n) {
    Machine& m = machine();
    if (m.keys.typed.size() > n) m.keys.typed.resize(n);
}

void set_mouse_handler(MouseHandler handler) {
    Machine& m = machine();
    m.mouse_handler = handler;
    if (m.backend) m.backend->mouse_handler_changed(handler != nullptr);
}

bool mouse_present() { return machine().backend ? machine().backend->has_mouse() : false; }

// Press and release before a poll: the press sets unread and told, and the handler hears it. The
// release then changes only real, because unread keeps told true, and without motion the handler
// is not called. mouse_buttons_read later makes that release due.
void mouse_event(int dx, int dy, bool left, bool right) {
    Machine& m = machine();
    MouseButtonsState& b = m.buttons;
    b.real[0] = left;
    b.real[1] = right;
    const bool was[2] = {b.told[0], b.told[1]};
    for (int k = 0; k < 2; ++k) {
        if (b.real[k] && !b.told[k]) b.unread[k] = true;
        if (b.real[k] || !b.unread[k]) b.told[k] = b.real[k];
    }
    // The buttons are again as the driver knows them, for instance after a new press, so no
    // release is left to tell.
    if (b.told[0] == b.real[0] && b.told[1] == b.real[1]) b.due = false;
    // A release held back changes nothing the driver sees: no interrupt.
    const bool change = dx != 0 || dy != 0 || was[0] != b.told[0] || was[1] != b.told[1];
    if (m.mouse_handler && change) m.mouse_handler(dx, dy, b.told[0], b.told[1]);
}

void mouse_buttons_read() {
    MouseButtonsState& b = machine().buttons;
    for (int k = 0; k < 2; ++k) {
        b.unread[k] = false;
        if (b.told[k] != b.real[k]) b.due = true;
    }
}

void set_tick_handler(TickHandler handler) {
    Machine& m = machine();
    m.tick_handler.store(handler);
    if (m.backend) m.backend->tick_handler_changed();
}

TickHandler tick_handler() { return machine().tick_handler.load(); }

void set_tween_painter(TweenPainter painter) {
    Machine& m = machine();
    if (m.tween_painter == painter) return;
    m.tween_painter = painter;
    if (m.backend) m.backend->tween_painter_changed();
}

TweenPainter tween_painter() { return machine().tween_painter; }

void set_native_painter(NativePainter painter) { machine().native_painter = painter; }

NativePainter native_painter() { return machine().native_painter; }

void beeper_switch(bool on) {
    Machine& m = machine();
    if (on == m.beeper_on) return;
    m.beeper_on = on;
    beep_log_event(on ? "on" : "off", 0);
    if (m.backend) m.backend->beeper_changed();
}

void beeper_load_divisor(uint16_t divisor) {
    Machine& m = machine();
    if (divisor == m.beeper_divisor) return;
    m.beeper_divisor = divisor;
    beep_log_event("divisor", divisor);
    if (m.backend) m.backend->beeper_changed();
}

bool beeper_is_on() { return machine().beeper_on; }
uint16_t beeper_divisor() { return machine().beeper_divisor; }

uint64_t now_ns() { return machine().backend ? machine().backend->now_ns() : 0; }
// Whole Ticks of 10 ms: 25,000,000 ns gives 2. The 32-bit count wraps after about 497 days.
uint32_t ticks_since_start() { return static_cast<uint32_t>(now_ns() / TICK_NS); }
uint64_t retrace_count() { return machine().backend ? machine().backend->retrace_count() : 0; }

void idle() {
    Machine& m = machine();
    apply_due_releases();
    tell_due_mouse_release();
    if (m.backend) m.backend->idle();
}

void idle_for_ticks(uint32_t ticks) {
    Machine& m = machine();
    apply_due_releases();
    tell_due_mouse_release();
    // A request for 0 Ticks still waits for one.
    if (m.backend) m.backend->idle_for_ticks(ticks < 1 ? 1 : ticks);
}

void flip_to(int page) {
    Machine& m = machine();
    // At most one new picture per retrace: a second flip within the same
    // retrace period waits for the next retrace.
    if (m.backend && retrace_count() == m.last_flip_retrace) {
        // A flip at retrace 7 followed by another in the same period idles here until the count
        // reads 8. idle() may throw, and then the page shown is still the old one. Without a
        // backend the count would stay 0 and this loop would not end, hence the test above.
        uint64_t start = retrace_count();
        while (retrace_count() == start) idle();
    }
    m.video.display_page = page & 1;
    // Read again after the wait, so that the retrace just reached is the one marked as used.
    m.last_flip_retrace = retrace_count();
    if (m.backend) m.backend->picture_flipped();
}

void screen_changed() {
    Machine& m = machine();
    if (m.backend) m.backend->screen_changed();
}

}  // namespace kvr::host
