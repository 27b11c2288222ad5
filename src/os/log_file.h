// Logs written in place while the program runs (the race trace, the
// beeper log), and the list of them that is closed when the program ends.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kvr::os {

// A log is opened only as a regular file (created if missing, emptied if
// there), never through a symbolic link, a FIFO or a device, and every
// failure to write it is kept. While open it is on a list that close_logs()
// goes through when the program ends, however it ends.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // `what` names the log in messages ("trace", "beep log"). The failure,
    // also kept for message(), when it cannot be opened.
    Result<void> open(const std::string& path, const std::string& what);
    bool is_open() const { return file_ != nullptr; }
    // Appends text and flushes it to the file.
    void write(std::string_view text);
    // Closes the file; false when anything could not be written.
    bool close();
    // False once opening or a write has failed.
    bool ok() const { return reason_.empty(); }
    // "cannot write trace t.csv: No space left on device".
    std::string message() const;

private:
    // Keeps the first reason; the failure as open() reports it.
    Result<void> fail(std::string reason, int error_number = 0);
    Result<void> fail_errno(int error_number);

    std::FILE* file_ = nullptr;
    std::string reason_;  // why it failed; empty while it has not
    std::string path_;
    std::string what_;
};

// Closes every open log and prints, for each that could not be written,
// its message on standard error. False when one could not.
bool close_logs();

}  // namespace kvr::os
