// Replacing a file without ever losing the old one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/result.h"

namespace kvr::os {

// Never writes anywhere but into a file of its own: create() checks the
// target (target_state must be Missing or Writable) and makes a new
// temporary file beside it (a hidden name unique to this process, created
// with O_EXCL and O_NOFOLLOW), holding a lock on it while it lives;
// write() appends; commit() flushes the file to the disk, renames it over
// the target and flushes the directory. On any failure, or when the object
// goes without commit(), the temporary file is removed and the target
// stays as it was.
class AtomicFile {
public:
    struct Options {
        // commit() flushes the file and its directory to the disk, as a
        // saved course or ghost run needs; a screenshot does without.
        bool durable = true;
        // The new file's mode; without one, 0666 less the umask, or the
        // mode of the file it replaces.
        bool own_mode = false;
        mode_t mode = 0;
    };

    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    Result<void> create(const std::string& target) { return create(target, Options{}); }
    Result<void> create(const std::string& target, const Options& options);
    // Appends bytes; false once a write has failed, which commit() reports.
    bool write(const void* data, std::size_t size);
    Result<void> commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    // Keeps the first failure; returns it.
    Error fail(Error error);
    Error fail_errno(int error_number);

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    bool failed_ = false;
    Error error_;
    bool durable_ = true;
};

}  // namespace kvr::os
