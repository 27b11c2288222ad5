#include "game/play_files.h"

#include <cerrno>

#include "platform/dos_files.h"

namespace kvr {

Result<std::vector<uint8_t>> read_play_file(const std::string& name, std::size_t max_bytes) {
    const std::string path = resolve_dos_name(name.c_str());
    if (path.empty()) return fail("no file may be named " + name, ENOENT);
    // Only a regular file is read, and no more than a caller accepts and
    // one byte: a FIFO never blocks, a huge file is never read whole.
    std::string text;
    switch (read_host_file(path, max_bytes + 1, text)) {
        case ReadResult::Ok:
        case ReadResult::TooLarge:
            return std::vector<uint8_t>(text.begin(), text.end());
        case ReadResult::Missing:
            return fail("no file " + name, ENOENT);
        case ReadResult::NotRegular:
            return fail(path + " is not a regular file");
        case ReadResult::Unreadable:
            break;
    }
    return fail("cannot read " + path);
}

Result<void> write_play_file(const std::string& name, const void* data, std::size_t size) {
    // The DOS routines' 0 or -1, said once here.
    if (replace_file(name.c_str(), data, size) != 0) return fail("cannot write " + name);
    return success();
}

}  // namespace kvr
