/*
 * Translates between characters and PC-9801 key codes with a shift state, in both directions from
 * the same tables. key_for_char finds the key that types a character, and typed_char_for_key finds
 * the character that a key types. Letters and digits come from their own tables, other printable
 * characters from SYMBOLS, and the control and cursor keys from a switch.
 */
#include "host/pc98_layout.h"

#include "host/machine.h"

namespace kvr::host {

namespace {

// PC-9801 key codes of the letter keys A..Z.
constexpr uint8_t LETTER_CODES[26] = {0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17,
                                      0x23, 0x24, 0x25, 0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13,
                                      0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29};
// Digits 0..9 on the main keyboard: 1 is 0x01 ... 9 is 0x09, 0 is 0x0A.
constexpr uint8_t digit_code(int d) { return d == 0 ? 0x0A : static_cast<uint8_t>(d); }

struct SymbolKey {
    char ch;
    uint8_t code;
    bool shift;  // as a US keyboard needs it
};
// Symbols typed by `type`, placed on the PC-9801 keys nearest to their US
// position. The character typed is always the symbol itself.
constexpr SymbolKey SYMBOLS[] = {
    {'-', 0x0B, false},  {'_', 0x0B, true},  {'=', 0x0C, false}, {'+', 0x0C, true},   {'[', 0x1B, false},
    {'{', 0x1B, true},   {']', 0x28, false}, {'}', 0x28, true},  {';', 0x26, false},  {':', 0x26, true},
    {'\'', 0x27, false}, {'"', 0x27, true},  {',', 0x30, false}, {'<', 0x30, true},   {'.', 0x31, false},
    {'>', 0x31, true},   {'/', 0x32, false}, {'?', 0x32, true},  {'\\', 0x0D, false}, {'|', 0x0D, true},
    {'`', 0x1A, false},  {'~', 0x1A, true},  {'!', 0x01, true},  {'@', 0x02, true},   {'#', 0x03, true},
    {'$', 0x04, true},   {'%', 0x05, true},  {'^', 0x06, true},  {'&', 0x07, true},   {'*', 0x08, true},
    {'(', 0x09, true},   {')', 0x0A, true},
};
// Indexed by the digit on the key. It has to agree with the shifted digit keys in SYMBOLS: entry 2
// is '@', which SYMBOLS puts on code 0x02 with shift.
constexpr char SHIFTED_DIGITS[10] = {')', '!', '@', '#', '$', '%', '^', '&', '*', '('};

}  // namespace

// Takes A..Z or a..z only, since the index is not checked. Lower case lies above upper case in
// ASCII, so one comparison tells them apart: 'c' gives index 2 and code 0x2B.
uint8_t letter_key(char letter) {
    const int i = letter >= 'a' ? letter - 'a' : letter - 'A';
    return LETTER_CODES[i];
}

uint8_t digit_key(int digit) { return digit_code(digit); }

// On false, code and shift are left as they were. Code 0x00 is ESC, a real key, so the result and
// not the code tells whether a key was found.
bool key_for_char(char ch, uint8_t& code, bool& shift) {
    if (ch >= 'a' && ch <= 'z') {
        code = LETTER_CODES[ch - 'a'];
        shift = false;
        return true;
    }
    if (ch >= 'A' && ch <= 'Z') {
        code = LETTER_CODES[ch - 'A'];
        shift = true;
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        code = digit_code(ch - '0');
        shift = false;
        return true;
    }
    if (ch == ' ') {
        code = key::SPACE;
        shift = false;
        return true;
    }
    for (const auto& s : SYMBOLS) {
        if (s.ch == ch) {
            code = s.code;
            shift = s.shift;
            return true;
        }
    }
    return false;
}

// Returns -1 for a key that types nothing, such as SHIFT alone. Keys in the switch ignore shift.
// The left cursor key and BS both give 8, so a reader of characters cannot tell them apart.
int typed_char_for_key(uint8_t code, bool shift) {
    switch (code) {
        case key::ESC:
            return 27;
        case key::RETURN:
            return 13;
        case key::BS:
            return 8;
        case key::SPACE:
            return ' ';
        case key::SHIFT:
            return -1;
        case key::F1:
            return typed::RUNS;
        case key::F2:
            return typed::RIVALS;
        case key::UP:
        case key::KP8:
            return typed::UP;
        case key::DOWN:
        case key::KP2:
            return typed::DOWN;
        case key::LEFT:
        case key::KP4:
            return typed::LEFT;
        case key::RIGHT:
        case key::KP6:
            return typed::RIGHT;
        default:
            break;
    }
    for (int i = 0; i < 26; ++i)
        if (LETTER_CODES[i] == code) return (shift ? 'A' : 'a') + i;
    // Codes 0x01 to 0x0A all return here, so the search below is left with the keys that are
    // neither letters nor digits.
    for (int d = 0; d < 10; ++d)
        if (digit_code(d) == code) return shift ? SHIFTED_DIGITS[d] : '0' + d;
    // Code and shift must both match: 0x32 gives '/' without shift and '?' with it.
    for (const auto& s : SYMBOLS)
        if (s.code == code && s.shift == shift) return static_cast<unsigned char>(s.ch);
    return -1;
}

}  // namespace kvr::host
