/*
 * Builds the names of temporary files and reads the process id back out of them. The two functions
 * must keep to the same form: if only one changed, files left by dead processes would no longer be
 * recognised.
 */
#include "os/temporary_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "os/file_state.h"

namespace kvr::os {

namespace {

constexpr char TEMP_SUFFIX[] = ".kvrtmp";
constexpr std::size_t TEMP_BASE_MAX = 120;  // of the target's name, to stay within NAME_MAX

std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

uint32_t random_word() {
    uint32_t value = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the system has no random bytes ready
    // yet.
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    // Without random bytes the names only need to differ; O_EXCL keeps
    // them from ever being shared.
    static uint32_t counter = 0;
    return static_cast<uint32_t>(getpid()) * 2654435761u + ++counter * 40503u +
           static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace

std::string temporary_name_for(const std::string& target) {
    // Cutting the base shortens only the temporary name; the later rename uses the full target.
    // For "saves/run.dat", process 4321 might get "saves/.run.dat.4321-0badf00d.kvrtmp".
    std::string base = file_name_of(target).substr(0, TEMP_BASE_MAX);
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%ld-%08x%s", static_cast<long>(getpid()),
                  static_cast<unsigned>(random_word()), TEMP_SUFFIX);
    return join(directory_of(target), "." + base + tail);
}

// Works from the right, since the target's own name may hold dots and dashes: in
// ".my-run.dat.4321-0badf00d.kvrtmp" the last dash ends the id and the nearest dot before it
// starts it, giving 4321.
long temporary_owner(const std::string& name) {
    const std::size_t suffix = sizeof TEMP_SUFFIX - 1;
    // The length test also keeps the subtraction on the next line from wrapping.
    if (name.size() < suffix + 12 || name[0] != '.') return -1;
    if (name.compare(name.size() - suffix, suffix, TEMP_SUFFIX) != 0) return -1;
    const std::string stem = name.substr(0, name.size() - suffix);  // ".<target>.<pid>-<hex>"
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string::npos || stem.size() - dash - 1 != 8) return -1;
    for (std::size_t i = dash + 1; i < stem.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(stem[i]))) return -1;
    const std::size_t dot = stem.rfind('.', dash);
    // At most nine digits pass, so the sum below fits even a 32-bit long.
    if (dot == std::string::npos || dot == 0 || dot + 1 == dash || dash - dot > 10) return -1;
    long pid = 0;
    for (std::size_t i = dot + 1; i < dash; ++i) {
        if (stem[i] < '0' || stem[i] > '9') return -1;
        pid = pid * 10 + (stem[i] - '0');
    }
    // An id of 0 is refused, because kill() would take it for the caller's own process group.
    return pid > 0 ? pid : -1;
}

}  // namespace kvr::os
