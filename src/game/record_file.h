// The record file of a course: the three ghost runs, one block each of
// machine model, run length and the run's bytes with its terminator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvr {

// load_record_file results.
constexpr int RECORD_FILE_OK = 0;
constexpr int RECORD_FILE_MISSING = -1;  // cannot be opened: three empty runs
constexpr int RECORD_FILE_DAMAGED = -2;  // one or more blocks refused as empty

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
};
using RecordBlocks = std::array<RecordBlock, 3>;

// The three blocks of a record file's bytes. A block is unsound when its
// length is above 9499, its last byte is not the terminator, a terminator
// lies inside it, its model is outside 0..2, or the bytes end before it
// does (then the blocks after it are unsound too).
RecordBlocks decode_record(const uint8_t* bytes, std::size_t size);
// The bytes of a record file holding the blocks.
std::vector<uint8_t> encode_record(const RecordBlocks& blocks);

// Reads the file named by record_file_name into the three ghost runs and
// the rivals' models. A block that is not a sound run is replaced by an
// empty run and leaves its slot's model as it was; the other blocks are
// kept.
[[nodiscard]] int load_record_file();

// Writes the three runs to the record file, replacing it only once the new
// file is complete. 0, or -1 when it cannot be written (the old file stays).
[[nodiscard]] int save_record_file();

}  // namespace kvr
