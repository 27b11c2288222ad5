// Case folding as MS-DOS does it for file names: only the ASCII letters
// fold. In UTF-8 and in Shift-JIS an ASCII byte outside a multi-byte
// character is a character of its own, and the trailing bytes of Shift-JIS
// names are never compared folded, so folding byte by byte leaves every
// other character alone.
#pragma once

#include <string>

namespace kvr {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_upper(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

inline std::string ascii_lower(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}

}  // namespace kvr
