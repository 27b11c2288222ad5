/*
 * Writes logs straight into their final files and flushes after each text, so that lines already
 * written outlast a crash of the program. open() puts the object on a list shared by the process
 * and close() takes it off, which lets close_logs() finish the ones still open. The first failure
 * stays in reason_, stops later writes and makes close() return false.
 */
#include "os/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/file_state.h"

namespace kvr::os {

namespace {

std::vector<LogFile*>& open_logs() {
    static std::vector<LogFile*> logs;
    return logs;
}

}  // namespace

LogFile::~LogFile() { close(); }

Result<void> LogFile::fail(std::string reason, int error_number) {
    if (reason_.empty()) reason_ = std::move(reason);
    return kvr::fail(message(), error_number);
}

Result<void> LogFile::fail_errno(int error_number) {
    if (error_number == 0) error_number = EIO;
    return fail(error_text(error_number), error_number);
}

Result<void> LogFile::open(const std::string& path, const std::string& what) {
    close();
    reason_.clear();
    path_ = path;
    what_ = what;
    if (auto writable = check_writable_target(path); !writable) return fail(writable.error().message);
    // The name may have changed since the check: O_NOFOLLOW makes a link fail with ELOOP, and
    // O_NONBLOCK keeps a FIFO from blocking. There is no O_TRUNC, because the file is emptied only
    // after fstat() has shown it to be regular.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        return e == ELOOP ? fail("not a regular file") : fail_errno(e);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        return fail_errno(e);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        const int e = errno;
        ::close(fd);
        return fail_errno(e);
    }
    open_logs().push_back(this);
    return success();
}

void LogFile::write(std::string_view text) {
    if (file_ == nullptr || !reason_.empty()) return;
    // Cleared first, so that a failure which sets no errno becomes EIO in fail_errno() rather than
    // some older error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        (void)fail_errno(errno);
}

bool LogFile::close() {
    if (file_ != nullptr) {
        errno = 0;
        if (std::fclose(file_) != 0) (void)fail_errno(errno);
        file_ = nullptr;
        // Done even when fclose() failed, or the list would keep a pointer to an object that may
        // soon be destroyed.
        auto& logs = open_logs();
        logs.erase(std::remove(logs.begin(), logs.end(), this), logs.end());
    }
    return reason_.empty();
}

std::string LogFile::message() const { return "cannot write " + what_ + " " + path_ + ": " + reason_; }

bool close_logs() {
    bool all_written = true;
    // A copy, because close() erases from the list that this loop would otherwise be walking.
    const std::vector<LogFile*> logs = open_logs();
    for (LogFile* log : logs) {
        if (log->close()) continue;
        all_written = false;
        std::fprintf(stderr, "kvr: %s\n", log->message().c_str());
    }
    return all_written;
}

}  // namespace kvr::os
