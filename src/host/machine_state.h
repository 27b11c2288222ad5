// The machine's state, in one object (see new_machine in machine.h). Only
// the host's own files reach into it; the rest of the program goes through
// the functions of machine.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "host/backend.h"
#include "host/help.h"
#include "host/host_keys.h"
#include "host/machine.h"
#include "os/log_file.h"

namespace kvr::host {

struct KeyboardState {
    bool held[128] = {};
    // A release that arrived while a character typed by that key was still
    // unread is deferred until the menu has read the matrix after taking the
    // character, so that a quick tap still steps a menu.
    bool release_deferred[128] = {};
    bool release_due[128] = {};
    bool pressed[128] = {};                         // went down since take_key_press last looked
    std::deque<std::pair<uint8_t, uint8_t>> typed;  // character, key code
    uint8_t last_key = 0xFF;                        // key code of the last press
};

// The mouse buttons as the driver was told them. A release that comes
// before any poll has read the press is told only after the next poll, so
// that a click shorter than a frame is still seen, once.
struct MouseButtonsState {
    bool real[2] = {};    // left, right as they are
    bool told[2] = {};    // as the driver's handler last had them
    bool unread[2] = {};  // a press told that no poll has read yet
    bool due = false;     // a held-back release is to be told at the next wait
};

struct Machine {
    // Aligned for the drawing loops' wide stores, as a global's would be.
    alignas(64) VideoState video;
    KeyboardState keys;
    MouseHandler mouse_handler = nullptr;
    MouseButtonsState buttons;
    HelpScreen help_screen = HelpScreen::None;
    std::atomic<TickHandler> tick_handler{nullptr};
    TweenPainter tween_painter = nullptr;
    NativePainter native_painter = nullptr;
    bool beeper_on = false;
    uint16_t beeper_divisor = 1229;
    uint64_t last_flip_retrace = ~uint64_t{0};
    // While the binding setup captures input: the presses kept for it.
    bool capture = false;
    std::deque<CapturedInput> captured;
    os::LogFile beep_log;
    MachineSetup setup;
    // The extras' line over the picture (set_notice) and its version.
    std::string notice;
    uint32_t notice_ink = 0xFFFFFF;
    uint64_t notice_version = 0;
    // Last, so that it goes first: a backend may still use the rest.
    std::unique_ptr<Backend> backend;
};

namespace machine_detail {
extern Machine* current;
Machine& make_first();
}  // namespace machine_detail

// The machine in use. Inline: the race's frame asks for it many times.
inline Machine& machine() {
    if (Machine* m = machine_detail::current) [[likely]]
        return *m;
    return machine_detail::make_first();
}

}  // namespace kvr::host
