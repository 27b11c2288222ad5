// The bus-mouse driver: pointer position and buttons kept up to date by the
// mouse interrupt, held inside a limit rectangle, and the hand-shaped
// pointer drawn onto the DrawPage.
#pragma once

#include <cstdint>

namespace kvr {

// Driver state. Position in screen pixels (640x400, origin top left);
// buttons 1 while held.
extern int16_t mouse_x;
extern int16_t mouse_y;
extern uint16_t left_button;
extern uint16_t right_button;

// Limit rectangle, inclusive.
extern int16_t limit_left;
extern int16_t limit_top;
extern int16_t limit_right;
extern int16_t limit_bottom;

// Pointer shape: 16 rows, leftmost pixel in the top bit.
constexpr int POINTER_HOT_X = 3;
constexpr int POINTER_HOT_Y = 1;
constexpr uint8_t POINTER_COLOUR = 7;
extern const uint16_t POINTER_MASK[16];
extern const uint16_t POINTER_IMAGE[16];

// Installs the driver. -2 when no mouse answers the probe (then nothing is
// hooked), 0 when installed. Never -1: this host has no high-resolution
// mode that would lack the interface.
int mouse_install();
// Undoes a successful installation; does nothing otherwise.
void mouse_remove();
bool mouse_installed();
void mouse_poll(int16_t& x, int16_t& y, uint16_t& left, uint16_t& right);
// The position is not moved now; the next interrupt clamps it.
void mouse_set_limits(int16_t left, int16_t top, int16_t right, int16_t bottom);
// The pointer with its hot spot at (x, y), clipped to the limit rectangle.
void draw_pointer(int16_t x, int16_t y);

// The interrupt routine: the movement counts since the last interrupt (the
// low byte of each is the signed count) and the buttons.
void mouse_interrupt(int dx, int dy, bool left, bool right);

// The number of failed probes so far; kept across installations.
int mouse_probe_failures();

}  // namespace kvr
