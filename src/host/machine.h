// The stand-in for the PC-9801 hardware that the platform routines act on:
// graphics pages, display state, palette, text layer, keyboard, mouse,
// Ticks, retrace and beeper. Only src/host/ implements this; game code
// reaches it through src/platform/.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine_setup.h"

namespace kvr::host {

constexpr int PAGE_WIDTH = 640;
constexpr int PAGE_HEIGHT = 400;
constexpr int PAGE_PIXELS = PAGE_WIDTH * PAGE_HEIGHT;
// Bytes kept untouched on both sides of every page so that tests and
// fuzzers can prove that no drawing routine writes outside it.
constexpr int PAGE_GUARD = 256;
constexpr uint8_t GUARD_BYTE = 0xA5;

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int TEXT_CELLS = TEXT_COLUMNS * TEXT_ROWS;

// One graphics page: one byte per pixel holding the palette index 0..15.
struct Page {
    uint8_t guard_before[PAGE_GUARD];
    uint8_t pixels[PAGE_PIXELS];
    uint8_t guard_after[PAGE_GUARD];

    uint8_t* row(int y) { return pixels + y * PAGE_WIDTH; }
    const uint8_t* row(int y) const { return pixels + y * PAGE_WIDTH; }
};

// Everything that the display shows or that the display controller holds.
struct VideoState {
    Page pages[2];
    int draw_page = 0;      // page that drawing writes to
    int display_page = 0;   // page that is shown
    bool lines200 = false;  // 640x200 race mode: rows 0..199 shown doubled
    bool graphics_shown = false;
    uint8_t palette[16][3] = {};  // red, green, blue levels 0..15
    // Text layer: a code word and an attribute byte per cell.
    uint16_t text_code[TEXT_CELLS] = {};
    uint8_t text_attr[TEXT_CELLS] = {};
    bool text_cursor_shown = true;
    uint8_t bios_flag_0500 = 0;  // BIOS work-area byte at 0000:0500
};

VideoState& video();

// All host-wide state lives in one machine (machine_state.h): the pages and
// display state, the key matrix and typed keys, the mouse and tick
// handlers, the beeper, the backend, the binding capture, the beep log and
// the run's setup. The program makes a fresh one when it starts and each
// test gets one of its own, so nothing of one run outlasts it. Before the
// first, a machine with no backend and the default setup is in use.
void new_machine(MachineSetup setup = {});
const MachineSetup& machine_setup();
MachineSetup& edit_machine_setup();

// Fills the guard bytes of both pages with GUARD_BYTE.
void reset_page_guards();
// True when the guard bytes of both pages are intact.
bool page_guards_intact();

// PC-9801 key codes used by the program and the script language.
namespace key {
constexpr uint8_t ESC = 0x00;
constexpr uint8_t BS = 0x0E;
constexpr uint8_t RETURN = 0x1C;
constexpr uint8_t Z = 0x29;
constexpr uint8_t X = 0x2A;
constexpr uint8_t SPACE = 0x34;
constexpr uint8_t UP = 0x3A;
constexpr uint8_t LEFT = 0x3B;
constexpr uint8_t RIGHT = 0x3C;
constexpr uint8_t DOWN = 0x3D;
constexpr uint8_t KP8 = 0x43;
constexpr uint8_t KP4 = 0x46;
constexpr uint8_t KP6 = 0x48;
constexpr uint8_t KP2 = 0x4B;
constexpr uint8_t SHIFT = 0x70;
// Keys that the game itself never reads; the extras' controls hold them.
constexpr uint8_t ROLL_UP = 0x36;
constexpr uint8_t ROLL_DOWN = 0x37;
constexpr uint8_t HOME_CLR = 0x3E;
constexpr uint8_t F1 = 0x62;
constexpr uint8_t F2 = 0x63;
constexpr uint8_t F4 = 0x65;
constexpr uint8_t F5 = 0x66;
constexpr uint8_t F6 = 0x67;
constexpr uint8_t F7 = 0x68;
constexpr uint8_t F8 = 0x69;
constexpr uint8_t F9 = 0x6A;
constexpr uint8_t F10 = 0x6B;
constexpr uint8_t VF1 = 0x52;
}  // namespace key

// Characters that the cursor and keypad keys put into the typed-key buffer.
namespace typed {
constexpr uint8_t UP = 0x0B;
constexpr uint8_t DOWN = 0x0A;
constexpr uint8_t LEFT = 0x08;
constexpr uint8_t RIGHT = 0x0C;
// Typed by the extras' menu keys (runs, rivals), so that a menu waiting for
// a key sees them; control codes that no name entry takes.
constexpr uint8_t RUNS = 0x1E;
constexpr uint8_t RIVALS = 0x1F;
constexpr uint8_t SETTINGS = 0x1D;  // the settings key
}  // namespace typed

// Key matrix: held state of key codes 0x00..0x7F.
bool key_held(uint8_t code);
void set_key_held(uint8_t code, bool held);
// True once for every press of the key since the last call: a quick tap
// between two looks at the matrix is still seen.
bool take_key_press(uint8_t code);
// Releases that arrived while the key's press had not yet been read by a
// menu are deferred so that a quick tap still steps a menu (see platform
// input). Backends call this for every release.
void release_key(uint8_t code);

// DOS typed-key buffer.
bool typed_key_available();
uint8_t pop_typed_key();  // only when typed_key_available()
void push_typed_key(uint8_t ch);
void clear_typed_keys();
// The characters waiting; the ones after the first n are dropped (typed
// while the machine was paused).
size_t typed_key_count();
void drop_typed_keys_after(size_t n);
// Drops the characters that the key typed and are still unread; a release
// of the key that waited for them takes effect.
void drop_typed_keys_of(uint8_t code);

// Mouse: the interrupt handler that the platform's driver installs. The
// host calls it whenever the mouse moved or a button changed, with the
// movement since the last call (each within -128..127) and the buttons.
using MouseHandler = void (*)(int dx, int dy, bool left, bool right);
void set_mouse_handler(MouseHandler handler);
bool mouse_present();
// Backends report mouse motion and buttons here.
void mouse_event(int dx, int dy, bool left, bool right);
// The game has read the buttons (mouse_poll). A press that was released
// before it was read held the button down for the driver until now; the
// release reaches the driver at the next wait, so every press is seen by
// one poll, and only by one.
void mouse_buttons_read();

// Timer: the handler that install_timer hooks; called once per Tick while
// set, by the backend inside its calls (the wait, a flip), in order.
using TickHandler = void (*)();
void set_tick_handler(TickHandler handler);
TickHandler tick_handler();

// Smooth motion: the program's painter of pictures between two race
// frames, which a backend that shows them calls inside its waits with the
// weight from the frame before the last flip (0) to the last (1); it draws
// a page (640 x 400 palette indices) into `page`. Null: none.
using TweenPainter = void (*)(double weight, uint8_t* page);
void set_tween_painter(TweenPainter painter);
TweenPainter tween_painter();

// Native resolution: the program's painter of the race picture at a window's
// own size, w x h palette indices (at most 3840 x 2400) into `out`, at the
// weight that the smooth motion's painter takes (1: the last flip's
// frame). A backend that shows it calls it instead of scaling the page.
// Null: none.
constexpr int NATIVE_MAX_WIDTH = 3840;
constexpr int NATIVE_MAX_HEIGHT = 2400;
using NativePainter = void (*)(double weight, int w, int h, uint8_t* out);
void set_native_painter(NativePainter painter);
NativePainter native_painter();

// Beeper.
void beeper_switch(bool on);
void beeper_load_divisor(uint16_t divisor);
bool beeper_is_on();
uint16_t beeper_divisor();

// Time since program start.
uint64_t now_ns();
uint32_t ticks_since_start();
// Number of vertical retraces that have begun since program start.
uint64_t retrace_count();
constexpr uint64_t TICK_NS = 10'000'000;
constexpr uint64_t RETRACE_NS = 17'724'211;  // 1 / 56.42 Hz, whole nanoseconds

// Retrace k begins at k / 56.42 s, rounded up to the next nanosecond:
// 10^11 / 5642 ns per retrace is 17724211 ns and 1538 / 5642 ns, kept
// apart so that the sum neither drifts nor overflows.
constexpr uint64_t retrace_start_ns(uint64_t k) { return k * RETRACE_NS + (k * 1538 + 5641) / 5642; }
// The number of retraces that have begun by t_ns (the largest k with
// retrace_start_ns(k) <= t_ns).
constexpr uint64_t retraces_by(uint64_t t_ns) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t_ns) * 5642 / 100'000'000'000u);
}

// The one wait of the program: returns after something happened (a Tick,
// a retrace, input); sleeps instead of spinning. Throws QuitRequest once
// when the user or the script asks the program to quit.
void idle();

// A line of words that the window shows over the picture (top left), never
// in the pages or shots: the extras' notices (a watch's speed and frame,
// a split). Empty: none. notice_version changes with every new text.
void set_notice(const std::string& text, uint32_t ink = 0xFFFFFF);
const std::string& notice();
uint32_t notice_ink();  // its colour, 0xRRGGBB
uint64_t notice_version();
// The wait of a loop that waits for `ticks` more Ticks (at least 1): like
// idle(), but the backend may sleep until the last of them and take input
// in meanwhile. Callers test their counter again when it returns.
void idle_for_ticks(uint32_t ticks);

// Thrown by idle() when the program is asked to quit; main catches it.
struct QuitRequest {};
// Thrown by idle() of a headless run with --max-ticks when virtual time
// passes the limit; the program ends with exit status 3.
struct MaxTicksPassed {
    uint64_t max_ticks;
};

// A page flip: honours the pacing rule (at most one new picture per
// retrace).
void flip_to(int page);

// Called by the platform when the text layer or display state changed in a
// way a window should present at the next retrace.
void screen_changed();

}  // namespace kvr::host
