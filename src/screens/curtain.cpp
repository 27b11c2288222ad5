// The text-layer curtain that hides every screen change, and the disc and
// emblem pattern behind the menus.
#include "screens/curtain.h"

#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/glyphs.h"

namespace kvr {

namespace {
// Attribute values of write_text_cells: an opaque black reverse cell, and a
// blank white one through which the graphics show.
constexpr uint8_t CLOSED = 0x20;
constexpr uint8_t OPEN = 7;
}  // namespace

void cover_screen() {
    for (int c = 0; c < 80; c += 2)
        for (int row = 0; row < 25; ++row) write_text_cells(c, row, CLOSED, "  ");
}

// Even rows close from the left while odd rows close from the right, two
// columns per retrace.
void close_curtain() {
    for (int i = 0; i < 80; i += 2) {
        for (int row = 0; row < 25; row += 2) write_text_cells(i, row, CLOSED, "  ");
        for (int row = 1; row < 25; row += 2) write_text_cells(78 - i, row, CLOSED, "  ");
        wait_frames(1);
    }
    clear_draw_page(0);
}

// The mirror of close_curtain: even rows open from the right, odd rows from
// the left.
void open_curtain() {
    for (int i = 0; i < 80; i += 2) {
        for (int row = 0; row < 25; row += 2) write_text_cells(78 - i, row, OPEN, "  ");
        for (int row = 1; row < 25; row += 2) write_text_cells(i, row, OPEN, "  ");
        wait_frames(1);
    }
}

// Grey discs in five columns, the middle and outer columns at y = 100, 200,
// 300 and the two between them offset by half a step, each with the
// emblem in black.
void draw_background_pattern() {
    for (int16_t x = 64; x <= 576; x = static_cast<int16_t>(x + 128)) {
        for (int16_t y = (x & 128) ? 50 : 100; y < 399; y = static_cast<int16_t>(y + 100)) {
            draw_circle(static_cast<int16_t>(x - 4), y, 50, CIRCLE_FILLED | 8);
            draw_emblem(static_cast<int16_t>(x - 32), static_cast<int16_t>(y - 12), 0, 0);
        }
    }
}

}  // namespace kvr
