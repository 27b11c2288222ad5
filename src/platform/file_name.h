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

// The course-list entry for a host base name (the file name before its
// extension), when the list can show it and the entry names that file
// again: in Shift-JIS 1 to 8 bytes, no "." (it would start the extension),
// no control character (a tab or a newline would look like some other
// name), no space at its end (filler spaces are dropped when the entry is
// used), and converting back to exactly the host's base name. False
// otherwise.
bool list_entry_for(const std::string& host_base, std::string& entry);

// True for a byte that MS-DOS takes in a file name: not a control code
// and none of " * + , . / : ; < = > ? [ \ ] |.
bool dos_name_byte(unsigned char c);

}  // namespace kvr
