#include "game/record_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/ghost.h"
#include "game/machines.h"
#include "game/play_files.h"
#include "game/race_state.h"
#include "game/track.h"
#include "platform/file_name.h"

namespace kvr {

namespace {

// record_file_name in the host's encoding; the file is then found without
// regard to case, its filler spaces dropped.
std::string record_file_host_name() { return host_file_name(record_file_name); }

void empty_run(int k) { ghost_runs[k][0] = RUN_END; }

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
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

int load_record_file() {
    const auto bytes = read_play_file(record_file_host_name(), RECORD_FILE_READ_LIMIT);
    if (!bytes) {
        for (int k = 0; k < 3; ++k) empty_run(k);
        return RECORD_FILE_MISSING;
    }
    int status = RECORD_FILE_OK;
    const RecordBlocks blocks = decode_record(bytes->data(), bytes->size());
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
    return status;
}

int save_record_file() {
    RecordBlocks blocks;
    for (int k = 0; k < 3; ++k) {
        RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        b.model = static_cast<uint16_t>(bikes[k + 1].model);
        b.frames.assign(ghost_runs[k], ghost_runs[k] + run_frames(ghost_runs[k]));
    }
    const std::vector<uint8_t> bytes = encode_record(blocks);
    return write_play_file(record_file_host_name(), bytes.data(), bytes.size());
}

}  // namespace kvr
