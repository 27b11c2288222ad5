#include "game/play_files.h"

#include "platform/dos_files.h"

namespace kvr {

std::optional<std::vector<uint8_t>> read_play_file(const std::string& name, std::size_t max_bytes) {
    const std::string path = resolve_dos_name(name.c_str());
    if (path.empty()) return std::nullopt;
    // Only a regular file is read, and no more than a caller accepts and
    // one byte: a FIFO never blocks, a huge file is never read whole.
    std::string text;
    const ReadResult read = read_host_file(path, max_bytes + 1, text);
    if (read != ReadResult::Ok && read != ReadResult::TooLarge) return std::nullopt;
    return std::vector<uint8_t>(text.begin(), text.end());
}

int write_play_file(const std::string& name, const void* data, std::size_t size) {
    return replace_file(name.c_str(), data, size);
}

}  // namespace kvr
