#include "game/record_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/course_file.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/track.h"
#include "platform/dos_files.h"
#include "platform/file_name.h"

namespace kvr {

namespace {

constexpr char COURSE_EXTENSION[] = ".KVR";
constexpr char RECORD_EXTENSION[] = ".rec";
constexpr char BACKUP_EXTENSION[] = ".bak";
// Backups are numbered on; a save fails only once all these names are taken.
constexpr int BACKUP_NAMES = 999999;

// The blocks this game last had in step with the file: what it loaded or
// saved, slot by slot. A run in memory that still equals its block here
// has not been changed by this game.
struct Seen {
    bool valid = false;
    RecordBlocks blocks;
};
Seen& seen() {
    static Seen s;
    return s;
}

// The record file's host name: that of the course loaded from its file,
// or else record_file_name in the host's encoding, its filler spaces
// dropped, found as the course file's companion.
std::string record_file_host_name() {
    const std::string& course = loaded_course_host_name();
    const std::string name =
        course.empty() ? host_file_name(record_file_name) : base_of(course) + RECORD_EXTENSION;
    return resolve_companion_name(name.c_str(), COURSE_EXTENSION);
}

void empty_run(int k) { ghost_runs[k][0] = RUN_END; }

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Slot k + 1's run and model as they are in memory.
RecordBlock memory_block(int k) {
    RecordBlock b;
    b.model = static_cast<uint16_t>(bikes[k + 1].model);
    b.frames.assign(ghost_runs[k], ghost_runs[k] + run_frames(ghost_runs[k]));
    return b;
}

void remember_memory() {
    for (int k = 0; k < 3; ++k) seen().blocks[static_cast<std::size_t>(k)] = memory_block(k);
    seen().valid = true;
}

RecordBlocks decode_file(const std::string& file) {
    return decode_record(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

}  // namespace

RecordBlocks decode_record(const uint8_t* bytes, std::size_t size) {
    RecordBlocks blocks;
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        if (size < 4 || at > size - 4) {
            // The file ends early: this block and the ones after it are gone.
            for (int j = k; j < 3; ++j) blocks[static_cast<std::size_t>(j)].sound = false;
            return blocks;
        }
        b.model = read_u16(bytes + at);
        const uint16_t n = read_u16(bytes + at + 2);
        at += 4;
        if (n > MAX_RUN_FRAMES) {
            // Too long for the buffer: skipped, the next block follows it.
            at += static_cast<std::size_t>(n) + 1;
            b.sound = false;
            continue;
        }
        if (at > size || size - at < static_cast<std::size_t>(n) + 1) {
            for (int j = k; j < 3; ++j) blocks[static_cast<std::size_t>(j)].sound = false;
            return blocks;
        }
        const uint8_t* run = bytes + at;
        at += static_cast<std::size_t>(n) + 1;
        b.sound = is_model(b.model) && run[n] == RUN_END && std::memchr(run, RUN_END, n) == nullptr;
        if (b.sound) b.frames.assign(run, run + n);
    }
    return blocks;
}

std::vector<uint8_t> encode_record(const RecordBlocks& blocks) {
    std::vector<uint8_t> bytes;
    for (const RecordBlock& b : blocks) {
        put_u16(bytes, b.model);
        put_u16(bytes, static_cast<uint16_t>(b.frames.size()));
        bytes.insert(bytes.end(), b.frames.begin(), b.frames.end());
        bytes.push_back(RUN_END);
    }
    return bytes;
}

RecordBlocks record_blocks_in_memory() {
    RecordBlocks blocks;
    for (int k = 0; k < 3; ++k) blocks[static_cast<std::size_t>(k)] = memory_block(k);
    return blocks;
}

int load_record_file() {
    const std::string path = record_file_host_name();
    std::string file;
    const ReadResult read =
        path.empty() ? ReadResult::Missing : read_host_file(path, RECORD_FILE_READ_LIMIT, file);
    if (read == ReadResult::Missing || read == ReadResult::NotRegular || read == ReadResult::Unreadable) {
        for (int k = 0; k < 3; ++k) empty_run(k);
        remember_memory();
        return read == ReadResult::Missing ? RECORD_FILE_MISSING : RECORD_FILE_UNREADABLE;
    }
    int status = RECORD_FILE_OK;
    const RecordBlocks blocks = decode_file(file);
    for (int k = 0; k < 3; ++k) {
        const RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        if (!b.sound) {
            empty_run(k);
            status = RECORD_FILE_DAMAGED;
            continue;
        }
        std::copy(b.frames.begin(), b.frames.end(), ghost_runs[k]);
        ghost_runs[k][b.frames.size()] = RUN_END;
        bikes[k + 1].model = static_cast<int16_t>(b.model);
    }
    remember_memory();
    return status;
}

int save_record_file() {
    const std::string path = record_file_host_name();
    if (path.empty()) return -1;
    SaveTurn turn;
    if (!turn.taken()) return -1;
    // A run is stored only beside the course it was ridden on.
    if (!loaded_course_unchanged()) return -1;

    std::string file;
    const ReadResult read = read_host_file(path, RECORD_FILE_READ_LIMIT, file);
    // Runs that cannot be read cannot be kept: such a file is never replaced.
    if (read == ReadResult::NotRegular || read == ReadResult::Unreadable) return -1;
    RecordBlocks on_disk;
    for (RecordBlock& b : on_disk) b.sound = false;
    if (read != ReadResult::Missing) on_disk = decode_file(file);

    RecordBlocks written;
    bool mine[3] = {};
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const RecordBlock in_memory = memory_block(k);
        const bool unchanged = seen().valid && seen().blocks[i] == in_memory;
        mine[k] = !(unchanged && on_disk[i].sound);
        written[i] = mine[k] ? in_memory : on_disk[i];
    }
    const std::vector<uint8_t> bytes = encode_record(written);

    ReplacingFile out;
    if (!out.create_resolved(path)) return -1;
    out.write(bytes.data(), bytes.size());
    if (out.commit() != 0) return -1;
    // The file now holds this game's runs; a run taken from the file stays
    // "unchanged" so that a later save takes it from the file again.
    for (int k = 0; k < 3; ++k)
        if (mine[k]) seen().blocks[static_cast<std::size_t>(k)] = written[static_cast<std::size_t>(k)];
    seen().valid = true;
    return 0;
}

// The first backup name of the record's series that nothing has, also not
// under another case; empty when all are taken.
static std::string free_backup_name(const std::string& record) {
    for (int n = 1; n <= BACKUP_NAMES; ++n) {
        std::string backup = record + BACKUP_EXTENSION;
        if (n > 1) backup += std::to_string(n);
        if (!host_name_taken(backup) && resolve_dos_name(backup.c_str()) == backup) return backup;
    }
    return {};
}

bool retire_record_file(const std::string& course_host_name, const std::string& new_course,
                        RetiredRecord& retired) {
    retired = RetiredRecord{};
    std::string old_course;
    if (read_host_file(course_host_name, COURSE_FILE_MAX_BYTES + 1, old_course) == ReadResult::Ok &&
        old_course == new_course)
        return true;  // the same course: its ghosts still fit it
    const std::string record =
        resolve_companion_name((base_of(course_host_name) + RECORD_EXTENSION).c_str(), COURSE_EXTENSION);
    if (record.empty() || !host_name_taken(record)) return true;
    const std::string backup = free_backup_name(record);
    if (backup.empty() || !rename_host_file(record, backup)) return false;
    retired = {record, backup};
    return true;
}

void restore_record_file(const RetiredRecord& retired) {
    if (!retired.backup.empty()) (void)rename_host_file(retired.backup, retired.record);
}

std::string copy_record_aside(const std::string& record_name) {
    const std::string record = resolve_dos_name(record_name.c_str());
    if (record.empty()) return {};
    std::string bytes;
    if (read_host_file(record, RECORD_FILE_READ_LIMIT, bytes) != ReadResult::Ok) return {};
    const std::string backup = free_backup_name(record);
    if (backup.empty() || replace_file(backup.c_str(), bytes.data(), bytes.size()) != 0) return {};
    return backup;
}

}  // namespace kvr
