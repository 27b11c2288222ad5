// Text output: graphics text from the character generator's fonts, the
// magnified banner text, the text layer, and DOS line output.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kvr {

// TextStyle, the style word of draw_text: bits 0..3 the colour (always
// solid), bits 8..11 the ANK font, and three flags.
constexpr uint16_t TEXT_COLOUR_BITS = 0x000F;
constexpr uint16_t TEXT_FONT_BITS = 0x0F00;
constexpr uint16_t TEXT_FONT_ANK8X8 = 0x0100;
constexpr uint16_t TEXT_FONT_KANJI_ANK = 0x0200;  // ANK from the kanji font, 16 rows
constexpr uint16_t TEXT_FONT_ANK8X16 = 0x0000;    // any other font value
constexpr uint16_t TEXT_BOLD = 0x1000;
constexpr uint16_t TEXT_HALF = 0x2000;     // every character 8 rows high
constexpr uint16_t TEXT_REVERSE = 0x4000;  // the cell filled except where the glyph is

// The style byte of draw_big_text: bits 0..3 the colour and two flags.
constexpr uint8_t BIG_TEXT_COLOUR_BITS = 0x0F;
constexpr uint8_t BIG_TEXT_KANJI_ANK = 0x10;  // ANK from the kanji font
constexpr uint8_t BIG_TEXT_BOLD = 0x20;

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
