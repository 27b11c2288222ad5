// The record file of a course: the three ghost runs, one block each of
// machine model, run length and the run's bytes with its terminator.
#pragma once

namespace kvr {

// load_record_file results.
constexpr int RECORD_FILE_OK = 0;
constexpr int RECORD_FILE_MISSING = -1;  // cannot be opened: three empty runs
constexpr int RECORD_FILE_DAMAGED = -2;  // one or more blocks refused as empty

// Reads the file named by record_file_name into the three ghost runs and
// the rivals' models. A block that is not a sound run (length above 9499,
// no terminator at its end, a terminator inside it, a model outside 0..2,
// cut short by the end of the file) is replaced by an empty run and leaves
// its slot's model as it was; the other blocks are kept.
[[nodiscard]] int load_record_file();

// Writes the three runs to the record file, replacing it only once the new
// file is complete. 0, or -1 when it cannot be written (the old file stays).
[[nodiscard]] int save_record_file();

}  // namespace kvr
