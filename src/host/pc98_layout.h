// The PC-9801 keyboard as the program types on it: the keys of the
// letters, digits and symbols, and the character each key types. Symbols
// are on the PC-9801 keys nearest to their US position.
#pragma once

#include <cstdint>

namespace kvr::host {

// The key of a letter 'A'..'Z' (or 'a'..'z'), of a digit 0..9.
uint8_t letter_key(char letter);
uint8_t digit_key(int digit);

// The key that types `ch` (printable ASCII), and whether SHIFT goes with
// it. False for a character no key types.
bool key_for_char(char ch, uint8_t& code, bool& shift);

// The character a key types, given whether SHIFT is held; -1 for none.
int typed_char_for_key(uint8_t code, bool shift);

}  // namespace kvr::host
