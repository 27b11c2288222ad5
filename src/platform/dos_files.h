// File access shared by the course file and the record file: finding a file
// under its MS-DOS style name, reading it, and replacing it safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/atomic_file.h"
#include "os/directory_lock.h"
#include "os/read_file.h"

namespace kvr {

// The name to open or create on this host for a DOS style name such as
// "AB      .KVR" or "ab.kvr", given in the host's encoding (UTF-8; convert
// the program's Shift-JIS names with host_file_name first):
// - the filler spaces at the end of the base name (before the last ".") and
//   at the end of the name are dropped: "AB      .KVR" becomes "AB.KVR";
// - if a file of exactly that name exists in the current directory, that
//   name is returned;
// - otherwise a file whose base name is exactly the same and whose
//   extension differs only in the case of ASCII letters ("AB.kvr" for
//   "AB.KVR"), the first in byte order of the names;
// - otherwise the first entry (in byte order) that matches while ignoring
//   the case of ASCII letters in the whole name, as MS-DOS would open it
//   ("AB.KVR" finds "ab.kvr"); other characters are compared exactly;
// - otherwise the cleaned name itself (for a file that is to be created).
// A name that is empty after cleaning, or that holds a "/" (which would
// leave the current directory), gives the empty string; opening or creating
// the empty name fails.
// Both file loaders open through it; both savers create through it, so that
// saving "ab.kvr" replaces an existing "AB.KVR" instead of adding a twin.
std::string resolve_dos_name(const char* dos_name);

// The same for a file that belongs to another one of the same base name:
// the record file "AB.rec" of the course file "AB.KVR". Where the case of
// ASCII letters makes a difference, a file belongs only to the owner whose
// base name is exactly its own: a match that differs in the case of its
// base name is taken only when no file with that exact base name and the
// owner's extension (in any case) exists. So with the course files "A.KVR"
// and "a.kvr" and the record file "a.rec", "a.rec" is a.kvr's and A.KVR has
// none ("A.rec" is created for it); with only "A.KVR" and "a.rec", "a.rec"
// is A.KVR's.
std::string resolve_companion_name(const char* dos_name, const char* owner_extension);

// The base name: a name up to its last "." (all of it without one).
std::string base_of(const std::string& name);

// Reading a file under its host name: only a regular file is read (see
// os::read_regular_file), at most max_bytes.
using os::ReadResult;
ReadResult read_host_file(const std::string& host_name, std::size_t max_bytes, std::string& out);

// True when anything, even a dangling link, has this host name.
bool host_name_taken(const std::string& host_name);

// Renames, unless the new name is taken.
bool rename_host_file(const std::string& from, const std::string& to);

// Saves in the current directory take turns with other games saving there
// while one of these lives; taken() is false when another game's turn did
// not end in time (the save then fails).
class SaveTurn {
public:
    SaveTurn() : lock_(".") {}
    bool taken() const { return lock_.locked(); }

private:
    os::DirectoryLock lock_;
};

// How many of `size` bytes a write of the savers puts down. Tests replace
// it to make a write fail midway; the default puts down all of them.
using FileWriteFn = std::size_t (*)(std::size_t size);
extern FileWriteFn file_write_fn;
std::size_t default_file_write(std::size_t size);

// Replaces a file without ever losing the old one (os::AtomicFile):
// create() resolves the name and makes a fresh temporary file beside it;
// write() appends; commit() puts it in the old one's place. A target that
// is not a regular file (a link, a directory, a FIFO, a device) or that may
// not be written is never replaced. If anything fails, or the object is
// destroyed without commit(), the target is left as it was.
class ReplacingFile {
public:
    // Resolves dos_name (resolve_dos_name) and creates the temporary file.
    // False when the target may not be replaced or the file cannot be made.
    [[nodiscard]] bool create(const char* dos_name);
    // The same for a host name that has been resolved already.
    [[nodiscard]] bool create_resolved(const std::string& host_name);
    // Appends bytes; a failed or short write is remembered for commit().
    void write(const void* data, std::size_t size);
    // 0 when the target now holds exactly what was written, -1 otherwise.
    [[nodiscard]] int commit();
    // The host name it replaces (after create()).
    const std::string& target() const { return target_; }

private:
    os::AtomicFile file_;
    std::string target_;
    bool failed_ = true;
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
