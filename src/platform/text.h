// Text output: graphics text from the character generator's fonts, the
// magnified banner text, the text layer, and DOS line output.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kvr {

// GlyphBuffer: the glyph last read by read_glyph.
extern uint8_t GlyphBuffer[32];

// Draws a NUL-terminated Shift-JIS string on the DrawPage in a TextStyle.
void draw_text(int16_t x, int16_t y, uint16_t style, const char* text);
// Each font pixel becomes an s x s fill_box.
void draw_big_text(int16_t x, int16_t y, uint8_t scale, uint8_t style, const char* text);
// Writes a formatted string into the text layer; one value per directive.
void write_text_cells(int column, int row, uint8_t attribute_value, const char* format,
                      std::initializer_list<int16_t> values = {});
// Prints a "$"-terminated Shift-JIS line on standard output (UTF-8, LF).
void dos_print_line(const char* text);
// Two-byte Shift-JIS code to JIS X 0208 (first byte in the high byte).
uint16_t sjis_to_jis(uint8_t first, uint8_t second);
// Fills GlyphBuffer. code: high byte 0x00 = ANK 8x8 of the low byte,
// 0x80 = ANK 8x16 of the low byte, otherwise a JIS code (kanji font).
void read_glyph(uint16_t code);

}  // namespace kvr
