/*
 * Tells what a path stands for before a save, and renames without overwriting. The checks use
 * lstat(), so a symbolic link counts as itself, not as what it points to. An answer holds only for
 * the moment of the call, which is why the savers still open with flags that refuse links.
 */
#include "os/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvr::os {

TargetState target_state(const std::string& path) {
    struct stat st {};
    // A failed lstat() counts as Missing whatever its cause; the open() that follows then reports
    // the real error.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return TargetState::Missing;
    if (!S_ISREG(st.st_mode)) return TargetState::NotRegular;
    if ((st.st_mode & 0222) == 0) return TargetState::ReadOnly;
    // AT_EACCESS tests the effective user, as open() does, not the real one.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        return TargetState::ReadOnly;
    return TargetState::Writable;
}

Result<void> check_writable_target(const std::string& path) {
    switch (target_state(path)) {
        case TargetState::NotRegular:
            return fail("not a regular file");
        case TargetState::ReadOnly:
            return fail("read-only file");
        case TargetState::Missing:
        case TargetState::Writable:
            break;
    }
    return success();
}

bool name_taken(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two mean that the flag or the call is not supported; another error, such as EEXIST, is
    // final.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system (or a C library, as Emscripten's) without
    // RENAME_NOREPLACE: a hard link cannot replace anything either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// "saves/a.dat" gives "saves"; "/a.dat" gives "/", since cutting at that slash would leave
// nothing.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string error_text(int error_number) {
    if (error_number == 0) return "no error";
    return std::strerror(error_number);
}

}  // namespace kvr::os
