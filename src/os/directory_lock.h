// Taking turns with other programs that save into the same directory.
#pragma once

#include <string>

namespace kvr::os {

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

}  // namespace kvr::os
