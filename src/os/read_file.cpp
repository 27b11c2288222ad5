/*
 * Reads a regular file into a string up to a size limit and sorts the failures by kind. The type
 * is checked by name before the open and again on the descriptor, since the name may change in
 * between. The string is emptied first and holds bytes only after Ok or TooLarge.
 */
#include "os/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kvr::os {

ReadResult read_regular_file(const std::string& path, std::size_t max_bytes, std::string& out,
                             int* error_number) {
    out.clear();
    auto result = [&](ReadResult r, int error) {
        if (error_number) *error_number = error;
        return r;
    };
    if (path.empty()) return result(ReadResult::Missing, ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        return result(e == ENOENT || e == ENOTDIR ? ReadResult::Missing : ReadResult::Unreadable, e);
    }
    if (!S_ISREG(st.st_mode)) return result(ReadResult::NotRegular, 0);
    // O_NONBLOCK keeps open() from waiting if the name has become a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return result(e == ENOENT ? ReadResult::Missing : ReadResult::Unreadable, e);
    }
    // The name may have changed hands since the stat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return result(ReadResult::NotRegular, 0);
    }
    char buffer[16384];
    for (;;) {
        // Asks for up to one byte beyond the limit, to tell a file that just fits from a larger
        // one. With max_bytes 100, a file of 100 bytes ends in a read of 0 and is Ok; one of 101
        // reaches 101, is cut to 100 and is TooLarge.
        const std::size_t want = std::min(sizeof buffer, max_bytes + 1 - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            out.clear();
            return result(ReadResult::Unreadable, e);
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > max_bytes) {
            out.resize(max_bytes);
            ::close(fd);
            return result(ReadResult::TooLarge, EFBIG);
        }
    }
    ::close(fd);
    return result(ReadResult::Ok, 0);
}

}  // namespace kvr::os
