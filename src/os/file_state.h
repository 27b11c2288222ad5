// What a name of the file system stands for now, and the few operations on
// names that the savers need.
#pragma once

#include <string>

#include "base/result.h"

namespace kvr::os {

// What a file that is to be replaced or written is now.
enum class TargetState {
    Missing,     // nothing there: it will be created
    Writable,    // a regular file the program may replace
    NotRegular,  // a symbolic link, directory, FIFO, device or socket
    ReadOnly,    // a regular file the player may not write, or one that
                 // carries no write permission for anyone (the read-only
                 // attribute of MS-DOS), which even root keeps
};
TargetState target_state(const std::string& path);

// Success for a target that may be written (Missing or Writable); else the
// failure that says why not.
Result<void> check_writable_target(const std::string& path);

// True when anything, even a dangling symbolic link, has this name.
bool name_taken(const std::string& path);

// Renames `from` to `to` unless something already has the name `to`.
bool rename_no_replace(const std::string& from, const std::string& to);

// The directory part of a path ("." for a bare name).
std::string directory_of(const std::string& path);

// The last part of a path: everything after the last "/".
std::string file_name_of(const std::string& path);

// The text for an errno.
std::string error_text(int error_number);

}  // namespace kvr::os
