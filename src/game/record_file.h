// The record file of a course: the three ghost runs, one block each of
// machine model, run length and the run's bytes with its terminator.
//
// The record file of a course is "<course>.rec" beside it, found as
// resolve_companion_name finds it: where case twins exist, only the file
// whose base name is exactly the course file's own belongs to that course.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvr {

// load_record_file results.
constexpr int RECORD_FILE_OK = 0;
constexpr int RECORD_FILE_MISSING = -1;     // no such file: three empty runs
constexpr int RECORD_FILE_DAMAGED = -2;     // one or more blocks refused as empty
constexpr int RECORD_FILE_UNREADABLE = -3;  // there, but not readable (or not a
                                            // regular file): three empty runs

// The longest record file worth reading: three blocks of the largest
// length word. Bytes after the third block are never looked at.
constexpr std::size_t RECORD_FILE_READ_LIMIT = 3 * (4 + 0xFFFF + 1);

// One block: the slot's machine model and the run's frame bytes (without
// the terminator). A block that is not a sound run reads as unsound, with
// no frames.
struct RecordBlock {
    uint16_t model = 0;
    std::vector<uint8_t> frames;
    bool sound = true;
    bool operator==(const RecordBlock&) const = default;
};
using RecordBlocks = std::array<RecordBlock, 3>;

// The three blocks of a record file's bytes. A block is unsound when its
// length is above 9499, its last byte is not the terminator, a terminator
// lies inside it, its model is outside 0..2, or the bytes end before it
// does (then the blocks after it are unsound too).
RecordBlocks decode_record(const uint8_t* bytes, std::size_t size);
// The bytes of a record file holding the blocks.
std::vector<uint8_t> encode_record(const RecordBlocks& blocks);

// The three runs and the rivals' models as they are in memory now, as the
// blocks of a record file.
RecordBlocks record_blocks_in_memory();

// Reads the file named by record_file_name into the three ghost runs and
// the rivals' models. A block that is not a sound run (length above 9499,
// no terminator at its end, a terminator inside it, a model outside 0..2,
// cut short by the end of the file) is replaced by an empty run and leaves
// its slot's model as it was; the other blocks are kept.
[[nodiscard]] int load_record_file();

// Writes the three runs to the record file, replacing it only once the new
// file is complete. A run that this game has not changed since it loaded
// the file is taken from the file as it is now, so that a run another game
// has stored there meanwhile is kept. 0, or -1 when nothing was written:
// - the file exists but cannot be read, or is not a regular file (its runs
//   could not be kept), or it may not be replaced (it is read-only);
// - the course raced is no longer in its course file (loaded_course_unchanged);
// - it cannot be written (the old file stays as it was).
[[nodiscard]] int save_record_file();

// A record file moved aside by retire_record_file.
struct RetiredRecord {
    std::string record;  // its name before
    std::string backup;  // its name now; empty when nothing was moved
};

// Before the course file `course_host_name` is replaced by `new_course`:
// unless the file already holds exactly these bytes, its record file (if
// any) is renamed to "<record>.bak", or "<record>.bak2", "<record>.bak3" ...
// where that is taken (an older backup is never replaced), so that the old
// ghosts are kept but no longer ride the new course. False when it could not be moved (the course must then
// stay as it is).
[[nodiscard]] bool retire_record_file(const std::string& course_host_name, const std::string& new_course,
                                      RetiredRecord& retired);
// Puts a retired record file back after the course could not be replaced.
void restore_record_file(const RetiredRecord& retired);

// Copies the record file `record_name` (found as the loaders find it, see
// resolve_dos_name) under the first free backup name of the same series,
// "<record>.bak", "<record>.bak2", ..., before its runs are replaced. The
// copy's name, or empty when there is no such file or no copy could be
// written.
std::string copy_record_aside(const std::string& record_name);

}  // namespace kvr
