// File access shared by the course file and the record file: finding a file
// under its MS-DOS style name, and replacing a file safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kvr {

// The name to open or create on this host for a DOS style name such as
// "AB      .KVR" or "ab.kvr", given in the host's encoding (UTF-8; convert
// the program's Shift-JIS names with host_file_name first):
// - the filler spaces at the end of the base name (before the last ".") and
//   at the end of the name are dropped: "AB      .KVR" becomes "AB.KVR";
// - if a file of exactly that name exists in the current directory, that
//   name is returned;
// - otherwise the first entry of the current directory (in byte order of
//   the names) that matches while ignoring the case of ASCII letters is
//   returned, as MS-DOS would open it ("AB.KVR" finds "ab.kvr"); other
//   characters are compared exactly;
// - otherwise the cleaned name itself (for a file that is to be created).
// A name that is empty after cleaning, or that holds a "/" (which would
// leave the current directory), gives the empty string; opening or creating
// the empty name fails.
// Both file loaders open through it; both savers create through it, so that
// saving "ab.kvr" replaces an existing "AB.KVR" instead of adding a twin.
std::string resolve_dos_name(const char* dos_name);

// The write step of ReplacingFile: writes size bytes and returns how many
// were written. Tests replace it to make a write fail midway.
using FileWriteFn = std::size_t (*)(std::FILE* file, const void* data, std::size_t size);
extern FileWriteFn file_write_fn;
std::size_t default_file_write(std::FILE* file, const void* data, std::size_t size);

// Replaces a file without ever losing the old one: create() opens a
// temporary file beside the target (the target's name followed by
// ".part"); write() appends to it; commit() flushes and closes it and
// renames it over the target. If anything fails, or the object is destroyed
// without commit(), the temporary file is removed and the target is left as
// it was.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Resolves dos_name (resolve_dos_name) and creates the temporary file.
    // False when it cannot be created.
    [[nodiscard]] bool create(const char* dos_name);
    // Appends bytes; a failed or short write is remembered for commit().
    void write(const void* data, std::size_t size);
    // 0 when the target now holds exactly what was written, -1 otherwise.
    [[nodiscard]] int commit();

private:
    void discard();

    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temp_;
    bool failed_ = false;
};

// Replaces the file dos_name with the given bytes: 0, or -1 when the file
// cannot be created or written (the old file then stays as it was).
[[nodiscard]] int replace_file(const char* dos_name, const void* data, std::size_t size);

// Little-endian 16-bit words in byte buffers.
inline void put_word(uint8_t* at, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>(v >> 8);
}
inline int16_t get_word(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

}  // namespace kvr
