// Reading files of the operating system: only regular files are read, so
// that a FIFO never blocks and a device is never touched.
#pragma once

#include <cstddef>
#include <string>

namespace kvr::os {

enum class ReadResult {
    Ok,
    Missing,     // nothing of that name (or a link to nothing)
    NotRegular,  // a directory, FIFO, device or socket
    Unreadable,  // there, but it cannot be opened or read
    TooLarge,    // more than the given size: `out` holds the first bytes
};

// Reads the regular file at `path` (a symbolic link to one is followed),
// at most max_bytes of it. Anything but a regular file is refused before
// it is opened. error_number (if given) receives the errno of a failure:
// 0 for NotRegular, which has none.
ReadResult read_regular_file(const std::string& path, std::size_t max_bytes, std::string& out,
                             int* error_number = nullptr);

}  // namespace kvr::os
