/*
 * Checks what kind of file a name stands for before reading, replacing or logging to it, and
 * replaces a file by renaming a finished copy over it. A save runs create(), write(), commit();
 * the first failure sticks, so a caller may test commit() alone. The temporary name carries its
 * maker's process id and the open descriptor a lock, and create() uses both, through
 * remove_stale_temporaries(), to tell leftovers from files in use. Logs are written in place
 * instead and listed while open, so that close_logs() can reach them.
 */
#include "host/safe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace kvr::host {

namespace {

// Temporary files are named ".<target>.<pid>-<8 hex digits><SUFFIX>".
constexpr char TEMP_SUFFIX[] = ".kvrtmp";
constexpr std::size_t TEMP_BASE_MAX = 120;  // of the target's name, to stay within NAME_MAX

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Undoes directory_of(): "." gives back a bare name, and "/" does not get a second slash.
std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

uint32_t random_word() {
    uint32_t value = 0;
    // GRND_NONBLOCK: early after boot the call fails instead of waiting for the kernel to gather
    // randomness, and the fallback below takes over.
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    // Without random bytes the names only need to differ; O_EXCL keeps
    // them from ever being shared.
    static uint32_t counter = 0;
    return static_cast<uint32_t>(getpid()) * 2654435761u + ++counter * 40503u +
           static_cast<uint32_t>(std::time(nullptr));
}

// For saves/a.dat in process 1234 the result is saves/.a.dat.1234-<8 hex digits>.kvrtmp. It lies
// beside the target because rename() cannot cross file systems. temp_owner() parses this form, so
// the two must change together.
std::string temp_name_for(const std::string& target) {
    std::string base = base_of(target).substr(0, TEMP_BASE_MAX);
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%ld-%08x%s", static_cast<long>(getpid()),
                  static_cast<unsigned>(random_word()), TEMP_SUFFIX);
    return join(directory_of(target), "." + base + tail);
}

// The process id in the name of one of our temporary files, or -1.
long temp_owner(const std::string& name) {
    const std::size_t suffix = sizeof TEMP_SUFFIX - 1;
    // 12 is the least that can precede the suffix: two dots, one pid digit, a dash and 8 hex
    // digits.
    if (name.size() < suffix + 12 || name[0] != '.') return -1;
    if (name.compare(name.size() - suffix, suffix, TEMP_SUFFIX) != 0) return -1;
    const std::string stem = name.substr(0, name.size() - suffix);  // ".<target>.<pid>-<hex>"
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string::npos || stem.size() - dash - 1 != 8) return -1;
    for (std::size_t i = dash + 1; i < stem.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(stem[i]))) return -1;
    // Searching from the right lets the target's own name hold dots and dashes: in
    // ".a-b.dat.1234-0123abcd" the dash is at 13 and the dot at 8, which leaves 1234.
    const std::size_t dot = stem.rfind('.', dash);
    // dash - dot of at most 10 means at most 9 digits, so pid cannot overflow even a 32-bit long.
    if (dot == std::string::npos || dot == 0 || dot + 1 == dash || dash - dot > 10) return -1;
    long pid = 0;
    for (std::size_t i = dot + 1; i < dash; ++i) {
        if (stem[i] < '0' || stem[i] > '9') return -1;
        pid = pid * 10 + (stem[i] - '0');
    }
    // 0 is refused because kill() would take it for the caller's whole process group.
    return pid > 0 ? pid : -1;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
// belongs to someone else. A pid that has been reused also counts as alive, which errs towards
// keeping the file.
bool process_alive(long pid) {
    if (pid == static_cast<long>(getpid())) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void sleep_ms(int ms) {
    timespec t{0, static_cast<long>(ms) * 1'000'000L};
    // nanosleep() stores the time left in t, so an interrupted sleep resumes instead of starting
    // over. ms must stay below 1000 to fit the nanosecond field.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::string error_text(int error) {
    if (error == NOT_REGULAR_ERROR) return "not a regular file";
    if (error == READ_ONLY_ERROR) return "read-only file";
    if (error == 0) return "no error";
    return std::strerror(error);
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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
    if (!S_ISREG(st.st_mode)) return result(ReadResult::NotRegular, NOT_REGULAR_ERROR);
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return result(e == ENOENT ? ReadResult::Missing : ReadResult::Unreadable, e);
    }
    // The name may have changed hands since the stat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return result(ReadResult::NotRegular, NOT_REGULAR_ERROR);
    }
    char buffer[16384];
    for (;;) {
        // Asks for up to one byte beyond the limit, to tell a file of exactly max_bytes from a
        // longer one. With a limit of 100 and 100 bytes read, want is 1: end of file then gives
        // Ok, another byte gives TooLarge with out cut back to 100.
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

TargetState target_state(const std::string& path) {
    struct stat st {};
    // lstat() does not follow links, so a link is judged as itself and ends up NotRegular. Any
    // failure counts as Missing; the later open then reports the real error.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return TargetState::Missing;
    if (!S_ISREG(st.st_mode)) return TargetState::NotRegular;
    // Tested apart from faccessat(), which lets root write whatever the mode bits say.
    if ((st.st_mode & 0222) == 0) return TargetState::ReadOnly;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        return TargetState::ReadOnly;
    return TargetState::Writable;
}

bool name_taken(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(int error) {
    // Keeps the first cause, since later failures often just follow from it. An error of 0 becomes
    // EIO so that a failure cannot pass for success.
    if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool AtomicFile::create(const std::string& target, bool durable) {
    // A reused object first drops whatever it had not committed.
    discard();
    error_ = 0;
    target_ = target;
    durable_ = durable;
    if (target.empty()) {
        fail(ENOENT);
        return false;
    }
    switch (target_state(target)) {
        case TargetState::NotRegular:
            fail(NOT_REGULAR_ERROR);
            return false;
        case TargetState::ReadOnly:
            fail(READ_ONLY_ERROR);
            return false;
        case TargetState::Missing:
        case TargetState::Writable:
            break;
    }
    remove_stale_temporaries(directory_of(target));

    // Only a name collision is worth another try, with a fresh name; any other error ends the
    // attempt.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string temp = temp_name_for(target);
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = std::move(temp);
        } else if (errno != EEXIST) {
            fail(errno);
            return false;
        }
    }
    if (fd_ < 0) {
        fail(EEXIST);
        return false;
    }
    // The lock says "in use" to remove_stale_temporaries in other games.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    // A replaced file keeps its permissions.
    struct stat old {};
    // The umask has already narrowed the mode given to open(), while fchmod() sets the old bits
    // exactly. The mask 0777 leaves out set-user-id, set-group-id and sticky.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd_, old.st_mode & 0777);
    return true;
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) fail(EBADF);
    // After one failure nothing more is appended, so commit() cannot put a file with a gap in its
    // middle under the target's name.
    if (error_ != 0) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, p, size);
        if (put < 0 && errno == EINTR) continue;
        // A write may take only part of the data, and the loop goes on with the rest. A result of
        // 0 counts as an error, or the loop could spin forever.
        if (put <= 0) {
            fail(put < 0 ? errno : EIO);
            return false;
        }
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool AtomicFile::commit() {
    if (fd_ < 0) fail(EBADF);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // empty or partial file.
    if (error_ == 0 && durable_ && ::fsync(fd_) != 0) fail(errno);
    if (fd_ >= 0 && ::close(fd_) != 0) fail(errno);
    // Cleared even when close() failed: Linux has released the descriptor by then, and closing the
    // number again could hit another file.
    fd_ = -1;
    if (error_ == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
    if (error_ != 0) {
        discard();
        return false;
    }
    // The temporary name no longer exists; forgetting it keeps the destructor from unlinking it.
    temp_.clear();
    if (!durable_) return true;
    // The new name itself reaches the disk with the directory.
    const int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    // A directory that cannot be flushed does not fail the save, because the rename has already
    // taken effect.
    return true;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    // The kernel checks and renames in one step, so no file can appear under the new name in
    // between. Only an unsupported flag or call leads on to the fallback.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link cannot replace
    // anything either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

DirectoryLock::DirectoryLock(const std::string& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        // Nothing can be saved there anyway; the save itself will fail.
        locked_ = true;
        return;
    }
    // Non-blocking tries, 200 of them 10 ms apart, bound the wait to about two seconds; a blocking
    // flock() could wait without end. If all fail, locked_ stays false.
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
    // Closing the descriptor also gives up the lock.
    if (fd_ >= 0) ::close(fd_);
}

void remove_stale_temporaries(const std::string& dir) {
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    // The directory stream takes over the descriptor it is given; the duplicate leaves dir_fd
    // usable for the calls below and closed separately.
    DIR* d = ::fdopendir(::dup(dir_fd));
    if (d == nullptr) {
        ::close(dir_fd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const long pid = temp_owner(name);
        // This process counts as alive, so its own unfinished saves are passed over.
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

namespace {
// Built on first use, so a LogFile opened during static initialisation finds it ready.
std::vector<LogFile*>& open_logs() {
    static std::vector<LogFile*> logs;
    return logs;
}
}  // namespace

LogFile::~LogFile() { close(); }

bool LogFile::open(const std::string& path, const std::string& what) {
    close();
    error_ = 0;
    path_ = path;
    what_ = what;
    switch (target_state(path)) {
        case TargetState::NotRegular:
            error_ = NOT_REGULAR_ERROR;
            return false;
        case TargetState::ReadOnly:
            error_ = READ_ONLY_ERROR;
            return false;
        case TargetState::Missing:
        case TargetState::Writable:
            break;
    }
    // No O_TRUNC here: the file is emptied only after fstat() has shown that it is a regular one.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP is how open() reports a symbolic link as the last part of the
        // path.
        error_ = errno == ELOOP ? NOT_REGULAR_ERROR : errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error_ = NOT_REGULAR_ERROR;
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns fd, and fclose() closes it; if fdopen() fails, fd still has to be
    // closed by hand.
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    // The list holds a bare pointer, which stays valid because the object cannot be copied and
    // close(), also run by the destructor, takes it off again.
    open_logs().push_back(this);
    return true;
}

void LogFile::write(std::string_view text) {
    if (file_ == nullptr || error_ != 0) return;
    errno = 0;
    // Flushing each time makes a full disk show up at the write that met it, and keeps the text
    // already logged if the program dies.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        error_ = errno != 0 ? errno : EIO;
}

bool LogFile::close() {
    if (file_ != nullptr) {
        errno = 0;
        if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
        file_ = nullptr;
        auto& logs = open_logs();
        logs.erase(std::remove(logs.begin(), logs.end(), this), logs.end());
    }
    // Reports earlier failures too, so a second call gives the same answer; a log that was never
    // opened counts as written.
    return error_ == 0;
}

std::string LogFile::message() const {
    return "cannot write " + what_ + " " + path_ + ": " + error_text(error_);
}

bool close_logs() {
    bool all_written = true;
    // A copy, because close() removes the log from the list being walked.
    const std::vector<LogFile*> logs = open_logs();
    for (LogFile* log : logs) {
        if (log->close()) continue;
        all_written = false;
        std::fprintf(stderr, "kvr: %s\n", log->message().c_str());
    }
    return all_written;
}

}  // namespace kvr::host
