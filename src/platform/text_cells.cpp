// write_text_cells: formatted strings on the 80 x 25 text layer, and the
// Shift-JIS to JIS conversion.
#include <cstdint>
#include <cstdlib>

#include "base/sjis.h"
#include "host/machine.h"
#include "platform/text.h"

namespace kvr {

// Walks the format once: number directives, two-byte characters and plain bytes all reach the text
// memory through put, which advances even when the cell lies outside it.
void write_text_cells(int column, int row, uint8_t v, const char* format,
                      std::initializer_list<int16_t> values) {
    auto& video = host::video();
    // Rotates the byte right by three, then adds 1: v = 7 gives 0xE0 + 1 = 0xE1.
    const uint8_t attr = static_cast<uint8_t>(((v >> 3) | (v << 5)) + 1);
    // Far-off positions stay far off without overflowing.
    int64_t cell = int64_t{row} * host::TEXT_COLUMNS + column;
    auto put = [&](uint16_t code) {
        // Cells continue along the text memory; nothing is written past it.
        if (cell >= 0 && cell < host::TEXT_CELLS) {
            video.text_code[cell] = code;
            video.text_attr[cell] = attr;
        }
        ++cell;
    };
    const int16_t* next_value = values.begin();
    // Directives that outnumber the values read 0 instead of running past the list.
    auto take = [&]() -> int16_t { return next_value != values.end() ? *next_value++ : 0; };
    const auto* f = reinterpret_cast<const uint8_t*>(format);
    while (*f) {
        if (f[0] == '#' && f[1] == 'H' && f[2] >= '1' && f[2] <= '6') {
            int w = f[2] - '0';
            uint16_t value = static_cast<uint16_t>(take());
            char field[6] = {' ', ' '};
            static const char HEX[] = "0123456789ABCDEF";
            for (int i = 0; i < 4; ++i) field[2 + i] = HEX[(value >> (12 - 4 * i)) & 15];
            for (int i = 2; i < 5 && field[i] == '0'; ++i) field[i] = ' ';
            // Only the last w characters are shown, so 0x1234 under #H2 prints 34.
            for (int i = 6 - w; i < 6; ++i) put(static_cast<uint8_t>(field[i]));
            f += 3;
        } else if (f[0] == '#' && f[1] >= '1' && f[1] <= '6') {
            int w = f[1] - '0';
            int16_t value = take();
            int magnitude = std::abs(static_cast<int>(value));
            char field[6] = {' ', ' ', ' ', ' ', ' ', ' '};
            int first = 5;
            for (int i = 5; i >= 1; --i) {
                field[i] = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            }
            // Leading zeros blanked; the units digit always shown.
            for (first = 1; first < 5 && field[first] == '0'; ++first) field[first] = ' ';
            // The sign sits just left of the first digit and counts towards the width: -42 prints
            // whole under #3 but as 42 under #2.
            field[first - 1] = value < 0 ? '-' : ' ';
            for (int i = 6 - w; i < 6; ++i) put(static_cast<uint8_t>(field[i]));
            f += 2;
        } else if (is_sjis_lead_byte(f[0])) {
            // A lead byte at the very end of the string has no character.
            if (f[1] == 0) break;
            uint16_t jis = sjis_to_jis(f[0], f[1]);
            uint8_t low = static_cast<uint8_t>((jis >> 8) - 0x20);
            uint8_t high = static_cast<uint8_t>(jis & 0xFF);
            // A two-byte character fills two cells, the second marked by 0x80 in its high byte:
            // JIS 0x2422 gives 0x2204 and 0xA204.
            put(static_cast<uint16_t>(low | (high << 8)));
            put(static_cast<uint16_t>(low | ((high | 0x80) << 8)));
            f += 2;
        } else {
            put(f[0]);
            f += 1;
        }
    }
    host::screen_changed();
}

uint16_t sjis_to_jis(uint8_t a, uint8_t b) {
    // Each lead byte covers two JIS rows, the second from trail byte 0x9F on. The mask closes the
    // gap between leads 0x9F and 0xE0: 0x82 0xA0 gives row 0x24.
    uint8_t first = static_cast<uint8_t>(((2 * a + (b >= 0x9F ? 1 : 0)) & 0x7F) + 0x1F);
    // Trail bytes skip 0x7F, so 0x7E gives 0x5F and 0x80 gives 0x60.
    uint8_t second = b < 0x80   ? static_cast<uint8_t>(b - 0x1F)
                     : b < 0x9F ? static_cast<uint8_t>(b - 0x20)
                                : static_cast<uint8_t>(b - 0x7E);
    return static_cast<uint16_t>((first << 8) | second);
}

}  // namespace kvr
