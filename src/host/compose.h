// The visible screen composed from the machine state: the DisplayPage
// through the palette, 200-line rows doubled, the text layer on top.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/machine.h"

namespace kvr::host {

// The composed screen: a page's pixels.
constexpr int SCREEN_WIDTH = PAGE_WIDTH;
constexpr int SCREEN_HEIGHT = PAGE_HEIGHT;

// What the screen is composed of.
struct ScreenSource {
    const uint8_t* page = nullptr;  // 640 x 400 palette indices: the page shown
    const uint8_t (*palette)[3] = nullptr;
    const uint16_t* text_code = nullptr;  // TEXT_CELLS each
    const uint8_t* text_attr = nullptr;
    bool lines200 = false;
    bool graphics_shown = false;
};

// The machine's screen as it is now.
ScreenSource machine_screen();

// Page rows through a palette (level L becomes 17 x L per channel) into
// 0x00RRGGBB pixels, each pixel once or twice side by side.
class PaletteRows {
public:
    explicit PaletteRows(const uint8_t (*palette)[3]);
    // One row of 640 page pixels into 640 x scale pixels, scale 1 or 2,
    // with vector code where the processor has it.
    void expand(const uint8_t* src, uint32_t* dst, int scale) const;
    // The same without vector code: what expand must equal.
    void expand_portable(const uint8_t* src, uint32_t* dst, int scale) const;
    // `count` pixels of any row (the native picture's) once each.
    void expand_run(const uint8_t* src, uint32_t* dst, int count) const;
    uint32_t colour(int index) const { return lut_[index & 15]; }

private:
    uint32_t lut_[16];
    uint64_t pairs_[256];     // two pixels (low nibble first) as two pixels
    uint8_t channel_[3][16];  // red, green, blue byte of each index
};

// Composes the screen one line at a time, in any order. A text row's
// cells are read when the first of its lines is asked for, so the source
// must not change while a composer is in use.
class LineComposer {
public:
    explicit LineComposer(const ScreenSource& screen);
    // Screen line y (0..399) as 640 pixels 0x00RRGGBB. Returns true when
    // text cells show pixels on it (false: it is the graphics row alone).
    bool line(int y, uint32_t* out);
    // Whether text cells show pixels on line y.
    bool has_text(int y);
    // A line without text as 640 x scale pixels (scale 1 or 2), each
    // pixel `scale` times side by side.
    void plain_line(int y, uint32_t* out, int scale) const;
    // True when text cells cover line y wholly in one colour (a closed
    // curtain), which is then in `colour`.
    bool solid_line(int y, uint32_t& colour);

private:
    struct TextCell {
        int column;
        uint32_t colour;
        uint8_t coloured[16];  // per line of the cell: the pixels in its colour
    };
    // The lines of a cell by its code and attribute, kept for the next
    // cells alike (a row of text has few different ones).
    struct CellLook {
        uint32_t key = 0;  // code, attribute and a mark of use
        uint8_t coloured[16];
        uint16_t full = 0;  // lines wholly in the cell's colour, bit per line
        uint16_t any = 0;   // lines with pixels in it
    };
    const CellLook& look_up(uint16_t code, uint8_t attr);
    void read_text_row(int text_row);
    void graphics_line(int y, uint32_t* out) const;

    ScreenSource screen_;
    PaletteRows palette_;
    int text_row_ = -1;
    TextCell cells_[80];
    int cell_count_ = 0;     // cells with pixels on some line of the row
    uint16_t covered_ = 0;   // lines its cells cover wholly, bit per line
    uint16_t has_text_ = 0;  // lines on which its cells show pixels
    bool one_colour_ = false;
    CellLook looks_[64];
};

// Writes 640 x 400 pixels as 0x00RRGGBB words.
void compose_screen(const ScreenSource& screen, uint32_t* out);
void compose_screen(uint32_t* out);
// 0x00RRGGBB pixels as RGB byte triples.
void pixels_to_rgb(const uint32_t* pixels, std::size_t count, uint8_t* rgb);
// Writes 640 x 400 pixels of the machine's screen as RGB byte triples.
void compose_screen_rgb(uint8_t* out);
void compose_screen_rgb(const ScreenSource& screen, uint8_t* out);

}  // namespace kvr::host
