// The host's file system as the program uses it: reading only regular
// files, replacing a file through a fresh temporary file that is renamed
// over it, writing logs in place, and clearing away the temporary files of
// programs that died while saving. Nothing here ever opens a FIFO or a
// device, and nothing writes through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kvr::host {

enum class ReadResult {
    Ok,
    Missing,     // nothing of that name (or a link to nothing)
    NotRegular,  // a directory, FIFO, device or socket
    Unreadable,  // there, but it cannot be opened or read
    TooLarge,    // more than the given size: `out` holds the first bytes
};

// Reads the regular file at `path` (a symbolic link to one is followed),
// at most max_bytes of it. Anything but a regular file is refused before
// it is opened, so that a FIFO cannot block and a device is not touched.
// error_number (if given) receives the errno of a failure.
ReadResult read_regular_file(const std::string& path, std::size_t max_bytes, std::string& out,
                             int* error_number = nullptr);

// What a file that is to be replaced or written is now.
// Failures that have no errno of their own.
constexpr int NOT_REGULAR_ERROR = -1;
constexpr int READ_ONLY_ERROR = -2;
// The text for an errno or one of the codes above.
std::string error_text(int error);

enum class TargetState {
    Missing,     // nothing there: it will be created
    Writable,    // a regular file the program may replace
    NotRegular,  // a symbolic link, directory, FIFO, device or socket
    ReadOnly,    // a regular file the player may not write, or one that
                 // carries no write permission for anyone (the read-only
                 // attribute of MS-DOS), which even root keeps
};
TargetState target_state(const std::string& path);

// True when anything, even a dangling symbolic link, has this name.
bool name_taken(const std::string& path);

// Replaces a file without ever losing the old one, and never writes
// anywhere but into a file of its own: create() checks the target
// (target_state must be Missing or Writable) and makes a new temporary
// file beside it (a hidden name unique to this process, created with
// O_EXCL and O_NOFOLLOW, mode 0666 less the umask, or the mode of the file
// it replaces), holding a lock on it while it lives; write() appends;
// commit() flushes the file to the disk, renames it over the target and
// flushes the directory. On any failure, or when the object goes without
// commit(), the temporary file is removed and the target stays as it was.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // `durable`: commit() flushes the file and its directory to the disk,
    // as a saved course or ghost run needs; a screenshot does without.
    [[nodiscard]] bool create(const std::string& target, bool durable = true);
    // Appends bytes; a failed write is remembered for commit().
    bool write(const void* data, std::size_t size);
    [[nodiscard]] bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();
    // errno of the first failure, NOT_REGULAR_ERROR or READ_ONLY_ERROR for
    // a target that may not be replaced; 0 when none.
    int error() const { return error_; }

private:
    void fail(int error);

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    int error_ = 0;
    bool durable_ = true;
};

// Renames `from` to `to` unless something already has the name `to`.
bool rename_no_replace(const std::string& from, const std::string& to);

// Holds an exclusive lock on a directory while it lives, so that the
// games saving into one directory take turns. Waits up to two seconds for
// another game's turn to end; locked() is false when it did not get it.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir);
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// Removes, in `dir`, the temporary files that AtomicFile made in games that
// are no longer running: the name tells the process that made it, and a
// file is removed only when that process is gone and no one holds the
// file's lock.
void remove_stale_temporaries(const std::string& dir);

// The directory part of a path ("." for a bare name).
std::string directory_of(const std::string& path);

// A log written in place while the program runs (the race trace, the
// beeper log). It is opened only as a regular file (created if missing,
// emptied if there), never through a symbolic link, a FIFO or a device,
// and every failure to write it is kept. While open it is on a list that
// close_logs() goes through when the program ends, however it ends.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // `what` names the log in messages ("trace", "beep log"). False, with
    // message() saying why, when it cannot be opened.
    [[nodiscard]] bool open(const std::string& path, const std::string& what);
    bool is_open() const { return file_ != nullptr; }
    // Appends text and flushes it to the file.
    void write(std::string_view text);
    // Closes the file; false when anything could not be written.
    bool close();
    // False once opening or a write has failed.
    bool ok() const { return error_ == 0; }
    // "cannot write trace t.csv: No space left on device".
    std::string message() const;

private:
    std::FILE* file_ = nullptr;
    int error_ = 0;
    std::string path_;
    std::string what_;
};

// Closes every open log and prints, for each that could not be written,
// its message on standard error. False when one could not.
bool close_logs();

}  // namespace kvr::host
