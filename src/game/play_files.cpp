#include "game/play_files.h"

#include <cstdio>

#include "platform/dos_files.h"

namespace kvr {

std::optional<std::vector<uint8_t>> read_play_file(const std::string& name, std::size_t max_bytes) {
    const std::string path = resolve_dos_name(name.c_str());
    if (path.empty()) return std::nullopt;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes(max_bytes + 1);
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

int write_play_file(const std::string& name, const void* data, std::size_t size) {
    return replace_file(name.c_str(), data, size);
}

}  // namespace kvr
