// The interface between the host's machine state and the two backends
// (headless with a virtual clock, or a real window).
#pragma once

#include <cstdint>
#include <memory>

#include "host/machine_setup.h"
#include "host/scaling.h"

namespace kvr::host {

// What the player changed of a window while it was open: its size when not
// fullscreen (when that is not the size it opened at) and whether it ended
// in fullscreen. A backend without a window changes nothing.
struct WindowChanges {
    bool resized = false;
    int width = 0, height = 0;
    bool fullscreen = false;
};

// The window's choices that the settings screen changes while the game runs.
struct DisplayChoice {
    int scale = 2;  // 640 x 400 times this, while not fullscreen
    bool fullscreen = false;
    Aspect aspect = Aspect::Square;
    Scaling scaling = Scaling::Integer;
    int volume = 100;  // of the beeper, 0..100
};

class Backend {
public:
    virtual ~Backend() = default;
    // Waits until something happens: a Tick, a retrace, input. May throw
    // QuitRequest (once).
    virtual void idle() = 0;
    // Waits for `ticks` more Ticks (at least 1); may return earlier, as
    // idle() does, and callers test their counter again. A backend that
    // knows what is due sleeps until the last of them.
    virtual void idle_for_ticks(uint32_t /*ticks*/) { idle(); }
    virtual uint64_t now_ns() const = 0;
    virtual uint64_t retrace_count() const = 0;
    // The displayed picture, text layer or mode changed.
    virtual void screen_changed() {}
    // The program flipped to a new picture (the pacing rule allowed it).
    virtual void picture_flipped() { screen_changed(); }
    // The beeper was switched or its divisor loaded.
    virtual void beeper_changed() {}
    // The mouse driver was installed or removed (window hides its cursor).
    virtual void mouse_handler_changed(bool /*installed*/) {}
    virtual bool has_mouse() const { return true; }
    // The tick handler was installed or removed.
    virtual void tick_handler_changed() {}
    // The painter of pictures between race frames was set or taken away.
    virtual void tween_painter_changed() {}
    // For the setup to keep at the end of the run.
    virtual WindowChanges window_changes() const { return {}; }
    // Takes the window's choices at once; false where there is no window,
    // which then follows them at the next start.
    virtual bool change_display(const DisplayChoice& /*choice*/) { return false; }
    // True where change_display takes the choices.
    virtual bool shows_window() const { return false; }
};

void install_backend(std::unique_ptr<Backend> backend);
Backend* backend();
void remove_backend();

}  // namespace kvr::host
