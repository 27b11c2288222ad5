/*
 * Hides and reveals the picture with blank text cells, two columns at a time across 80 x 25 cells.
 * Even and odd rows travel in opposite directions, and opening reverses the directions of closing.
 */
#include "frame/curtain.h"

#include "platform/text.h"
#include "platform/video.h"

namespace kvr {

namespace {
constexpr uint8_t CLOSED = 0x20;
constexpr uint8_t OPEN = 7;
}  // namespace

void cover_screen() {
    for (int c = 0; c < 80; c += 2)
        for (int row = 0; row < 25; ++row) write_text_cells(c, row, CLOSED, "  ");
}

void close_curtain() {
    for (int i = 0; i < 80; i += 2) {
        for (int row = 0; row < 25; row += 2) write_text_cells(i, row, CLOSED, "  ");
        // Mirrors the even rows: i = 0 writes column 78, i = 78 column 0.
        for (int row = 1; row < 25; row += 2) write_text_cells(78 - i, row, CLOSED, "  ");
        wait_frames(1);
    }
    // Cleared only after the 40 steps have covered every cell.
    clear_draw_page(0);
}

void open_curtain() {
    for (int i = 0; i < 80; i += 2) {
        for (int row = 0; row < 25; row += 2) write_text_cells(78 - i, row, OPEN, "  ");
        for (int row = 1; row < 25; row += 2) write_text_cells(i, row, OPEN, "  ");
        wait_frames(1);
    }
}

}  // namespace kvr
