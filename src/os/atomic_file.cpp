/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target, so a
 * reader finds either the old bytes or the new. The calls run create(), write() as often as
 * needed, then commit(). The first failure stays in error_, turns later writes into no-ops and
 * comes back from commit(), so a caller may check only there.
 */
#include "os/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/file_state.h"
#include "os/stale_temporaries.h"
#include "os/temporary_name.h"

namespace kvr::os {

AtomicFile::~AtomicFile() { discard(); }

Error AtomicFile::fail(Error error) {
    if (!failed_) {
        failed_ = true;
        error_ = std::move(error);
    }
    return error_;
}

Error AtomicFile::fail_errno(int error_number) {
    if (error_number == 0) error_number = EIO;
    return fail(kvr::fail(error_text(error_number), error_number));
}

// Resets fd_ and temp_, so a second call, or the destructor's after commit(), does nothing.
void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Result<void> AtomicFile::create(const std::string& target, const Options& options) {
    discard();
    failed_ = false;
    error_ = Error{};
    target_ = target;
    durable_ = options.durable;
    if (target.empty()) return fail_errno(ENOENT);
    if (auto writable = check_writable_target(target); !writable) return fail(writable.error());
    remove_stale_temporaries(directory_of(target));

    const mode_t create_mode = options.own_mode ? options.mode : 0666;
    // Only a name already in use earns another try; another error ends create() at once.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string temp = temporary_name_for(target);
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                     create_mode);
        if (fd_ >= 0) {
            temp_ = std::move(temp);
        } else if (errno != EEXIST) {
            return fail_errno(errno);
        }
    }
    if (fd_ < 0) return fail_errno(EEXIST);
    // The lock says "in use" to remove_stale_temporaries in other games.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    if (options.own_mode) {
        // The umask may have cleared bits of the mode given to open(), so the exact mode is set
        // here.
        if (::fchmod(fd_, options.mode) != 0) {
            const Error e = fail_errno(errno);
            discard();
            return e;
        }
    } else {
        // A replaced file keeps its permissions.
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            (void)::fchmod(fd_, old.st_mode & 0777);
    }
    return success();
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) fail_errno(EBADF);
    if (failed_) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // One call may take only part: if it takes 4096 of 10000 bytes, p moves on and 5904 remain.
    while (size > 0) {
        const ssize_t put = ::write(fd_, p, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            fail_errno(put < 0 ? errno : EIO);
            return false;
        }
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

Result<void> AtomicFile::commit() {
    if (fd_ < 0) fail_errno(EBADF);
    // The bytes are flushed before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (!failed_ && durable_ && ::fsync(fd_) != 0) fail_errno(errno);
    if (fd_ >= 0 && ::close(fd_) != 0) fail_errno(errno);
    // The descriptor is given up even when close() failed, so that discard() does not close it
    // again.
    fd_ = -1;
    if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) fail_errno(errno);
    if (failed_) {
        discard();
        return error_;
    }
    temp_.clear();
    if (!durable_) return success();
    // The new name itself reaches the disk with the directory.
    const int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return success();
}

}  // namespace kvr::os
