#include "game/record_file.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/ghost.h"
#include "game/machines.h"
#include "game/race_state.h"
#include "game/track.h"
#include "platform/dos_files.h"
#include "platform/file_name.h"

namespace kvr {

namespace {

// record_file_name in the host's encoding; resolve_dos_name then drops its
// filler spaces and finds the file without regard to case.
std::string record_file_host_name() { return host_file_name(record_file_name); }

void empty_run(int k) { ghost_runs[k][0] = RUN_END; }

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

int load_record_file() {
    const std::string path = resolve_dos_name(record_file_host_name().c_str());
    std::ifstream in;
    if (!path.empty()) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {
        for (int k = 0; k < 3; ++k) empty_run(k);
        return RECORD_FILE_MISSING;
    }
    int status = RECORD_FILE_OK;
    static uint8_t block[MAX_RUN_BYTES];
    for (int k = 0; k < 3; ++k) {
        uint8_t head[4];
        if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
            // The file ends early: this block and the ones after it are gone.
            for (int j = k; j < 3; ++j) empty_run(j);
            return RECORD_FILE_DAMAGED;
        }
        const uint16_t model = read_u16(head);
        const uint16_t n = read_u16(head + 2);
        if (n > MAX_RUN_FRAMES) {
            // Too long for the buffer: skip it, the next block follows it.
            in.ignore(static_cast<std::streamsize>(n) + 1);
            empty_run(k);
            status = RECORD_FILE_DAMAGED;
            continue;
        }
        if (!in.read(reinterpret_cast<char*>(block), n + 1)) {
            for (int j = k; j < 3; ++j) empty_run(j);
            return RECORD_FILE_DAMAGED;
        }
        const bool sound =
            is_model(model) && block[n] == RUN_END && std::memchr(block, RUN_END, n) == nullptr;
        if (!sound) {
            empty_run(k);
            status = RECORD_FILE_DAMAGED;
            continue;
        }
        std::memcpy(ghost_runs[k], block, n + 1u);
        bikes[k + 1].model = static_cast<int16_t>(model);
    }
    return status;
}

int save_record_file() {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 3; ++k) {
        const int n = run_frames(ghost_runs[k]);
        put_u16(bytes, static_cast<uint16_t>(bikes[k + 1].model));
        put_u16(bytes, static_cast<uint16_t>(n));
        bytes.insert(bytes.end(), ghost_runs[k], ghost_runs[k] + n);
        bytes.push_back(RUN_END);
    }
    return replace_file(record_file_host_name().c_str(), bytes.data(), bytes.size());
}

}  // namespace kvr
