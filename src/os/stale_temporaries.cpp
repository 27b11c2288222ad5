/*
 * Scans a directory for names that temporary_owner() accepts and deletes the files whose makers
 * have ended. AtomicFile::create() runs it before making its own temporary file. The process id in
 * the name is tested first, then the lock on the file, and both must show it abandoned.
 */
#include "os/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/temporary_name.h"

namespace kvr::os {

namespace {

// Signal 0 delivers nothing and only tests that the process exists; EPERM means that it does but
// may not be signalled.
bool process_alive(long pid) {
    if (pid == static_cast<long>(getpid())) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

void remove_stale_temporaries(const std::string& dir) {
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    // closedir() closes the descriptor its stream owns, so the stream gets a duplicate and dir_fd
    // stays open for openat().
    DIR* d = ::fdopendir(::dup(dir_fd));
    if (d == nullptr) {
        ::close(dir_fd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const long pid = temporary_owner(name);
        if (pid < 0 || process_alive(pid)) continue;
        const int fd =
            ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // Only our own kind of file, unlocked, and still under that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
            ::unlinkat(dir_fd, name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(d);
    ::close(dir_fd);
}

}  // namespace kvr::os
