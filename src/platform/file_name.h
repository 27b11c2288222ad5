// File names as the program types and shows them (Shift-JIS bytes, as on
// MS-DOS) and as the host file system stores them (UTF-8).
#pragma once

#include <string>

namespace kvr {

// The host file name for a NUL-terminated Shift-JIS (CP932) name: every
// character converted to UTF-8; a byte that forms no character (a lone
// lead byte, an undefined code) becomes "_", so the result is always valid
// UTF-8.
std::string host_file_name(const char* name);

// The reverse, for showing a host file name on screen: UTF-8 converted to
// Shift-JIS; a character that Shift-JIS lacks, or a byte that is not valid
// UTF-8, becomes "_".
std::string dos_file_name(const std::string& host_name);

}  // namespace kvr
