// The name of a course as the editor saves it and the course list shows it
// again, given as the host file system stores it (UTF-8, the course file's
// name before ".kvr"). The league takes the same names.
#pragma once

#include <optional>
#include <string>

namespace kvr {

// The Shift-JIS name the editor saves for `host_base`: 1 to 8 bytes, each
// one that MS-DOS takes in a file name (no control code, none of
// " * + , . / : ; < = > ? [ \ ] |), no space at its end, and naming the
// same host file again. Nothing for any other name.
std::optional<std::string> course_name_entry(const std::string& host_base);

inline bool is_course_name(const std::string& host_base) { return course_name_entry(host_base).has_value(); }

}  // namespace kvr
