#include "game/record_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
constexpr int BLOCK_HEAD = 4;
// Three blocks of the longest runs; anything after them is never read.
constexpr std::size_t RECORD_MAX_BYTES = 3 * (BLOCK_HEAD + MAX_RUN_BYTES);
constexpr std::size_t COURSE_MAX_BYTES = 10 + 6 * (COURSE_MAX_ENTRIES + 1);

// One block: the slot's model and its run with the terminator.
struct RunBlock {
    bool sound = false;
    uint16_t model = 0;
    std::vector<uint8_t> run;
    bool operator==(const RunBlock&) const = default;
};

// The blocks this game last had in step with the file: what it loaded or
// saved, slot by slot. A run in memory that still equals its block here
// has not been changed by this game.
struct Seen {
    bool valid = false;
    RunBlock blocks[3];
};
Seen& seen() {
    static Seen s;
    return s;
}

std::string base_of(const std::string& host_name) { return host_name.substr(0, host_name.rfind('.')); }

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

// Reads the three blocks of a record file. A block that is not a sound run
// is marked so; after a block cut short by the end of the file the rest
// are missing. RECORD_FILE_OK or RECORD_FILE_DAMAGED.
int parse_blocks(const std::string& file, RunBlock (&blocks)[3]) {
    const auto* p = reinterpret_cast<const uint8_t*>(file.data());
    const std::size_t size = file.size();
    std::size_t at = 0;
    int status = RECORD_FILE_OK;
    for (RunBlock& b : blocks) {
        b = RunBlock{};
        if (at + BLOCK_HEAD > size) {
            status = RECORD_FILE_DAMAGED;
            at = size;
            continue;
        }
        const uint16_t model = read_u16(p + at);
        const std::size_t n = read_u16(p + at + 2);
        at += BLOCK_HEAD;
        if (n > static_cast<std::size_t>(MAX_RUN_FRAMES)) {
            // Too long for the buffer: skipped, the next block follows it.
            at = std::min(size, at + n + 1);
            status = RECORD_FILE_DAMAGED;
            continue;
        }
        if (at + n + 1 > size) {
            status = RECORD_FILE_DAMAGED;
            at = size;
            continue;
        }
        const uint8_t* run = p + at;
        at += n + 1;
        if (!is_model(model) || run[n] != RUN_END || std::memchr(run, RUN_END, n) != nullptr) {
            status = RECORD_FILE_DAMAGED;
            continue;
        }
        b.sound = true;
        b.model = model;
        b.run.assign(run, run + n + 1);
    }
    return status;
}

// Slot k + 1's run and model as they are in memory.
RunBlock memory_block(int k) {
    RunBlock b;
    b.sound = true;
    b.model = static_cast<uint16_t>(bikes[k + 1].model);
    b.run.assign(ghost_runs[k], ghost_runs[k] + run_frames(ghost_runs[k]));
    b.run.push_back(RUN_END);
    return b;
}

void remember_memory() {
    for (int k = 0; k < 3; ++k) seen().blocks[k] = memory_block(k);
    seen().valid = true;
}

}  // namespace

int load_record_file() {
    const std::string path = record_file_host_name();
    std::string file;
    const ReadResult read = path.empty() ? ReadResult::Missing : read_host_file(path, RECORD_MAX_BYTES, file);
    if (read == ReadResult::Missing || read == ReadResult::NotRegular || read == ReadResult::Unreadable) {
        for (int k = 0; k < 3; ++k) empty_run(k);
        remember_memory();
        return read == ReadResult::Missing ? RECORD_FILE_MISSING : RECORD_FILE_UNREADABLE;
    }
    RunBlock blocks[3];
    const int status = parse_blocks(file, blocks);
    for (int k = 0; k < 3; ++k) {
        if (!blocks[k].sound) {
            empty_run(k);
            continue;
        }
        std::memcpy(ghost_runs[k], blocks[k].run.data(), blocks[k].run.size());
        bikes[k + 1].model = static_cast<int16_t>(blocks[k].model);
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
    const ReadResult read = read_host_file(path, RECORD_MAX_BYTES, file);
    // Runs that cannot be read cannot be kept: such a file is never replaced.
    if (read == ReadResult::NotRegular || read == ReadResult::Unreadable) return -1;
    RunBlock on_disk[3];
    if (read != ReadResult::Missing) (void)parse_blocks(file, on_disk);

    std::vector<uint8_t> bytes;
    RunBlock written[3];
    bool mine[3] = {};
    for (int k = 0; k < 3; ++k) {
        const RunBlock in_memory = memory_block(k);
        const bool unchanged = seen().valid && seen().blocks[k] == in_memory;
        mine[k] = !(unchanged && on_disk[k].sound);
        written[k] = mine[k] ? in_memory : on_disk[k];
        put_u16(bytes, written[k].model);
        put_u16(bytes, static_cast<uint16_t>(written[k].run.size() - 1));
        bytes.insert(bytes.end(), written[k].run.begin(), written[k].run.end());
    }

    ReplacingFile out;
    if (!out.create_resolved(path)) return -1;
    out.write(bytes.data(), bytes.size());
    if (out.commit() != 0) return -1;
    // The file now holds this game's runs; a run taken from the file stays
    // "unchanged" so that a later save takes it from the file again.
    for (int k = 0; k < 3; ++k)
        if (mine[k]) seen().blocks[k] = written[k];
    seen().valid = true;
    return 0;
}

bool retire_record_file(const std::string& course_host_name, const std::string& new_course,
                        RetiredRecord& retired) {
    retired = RetiredRecord{};
    std::string old_course;
    if (read_host_file(course_host_name, COURSE_MAX_BYTES + 1, old_course) == ReadResult::Ok &&
        old_course == new_course)
        return true;  // the same course: its ghosts still fit it
    const std::string record =
        resolve_companion_name((base_of(course_host_name) + RECORD_EXTENSION).c_str(), COURSE_EXTENSION);
    if (record.empty() || !host_name_taken(record)) return true;
    for (int n = 1; n <= BACKUP_NAMES; ++n) {
        std::string backup = record + BACKUP_EXTENSION;
        if (n > 1) backup += std::to_string(n);
        if (host_name_taken(backup)) continue;
        if (!rename_host_file(record, backup)) return false;
        retired = {record, backup};
        return true;
    }
    return false;
}

void restore_record_file(const RetiredRecord& retired) {
    if (!retired.backup.empty()) (void)rename_host_file(retired.backup, retired.record);
}

}  // namespace kvr
