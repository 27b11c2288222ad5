#include "os/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kvr::os {

namespace {

void sleep_ms(int ms) {
    timespec t{0, static_cast<long>(ms) * 1'000'000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        // Nothing can be saved there anyway; the save itself will fail.
        locked_ = true;
        return;
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without locks: go on without them.
            locked_ = true;
            return;
        }
        sleep_ms(10);
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kvr::os
