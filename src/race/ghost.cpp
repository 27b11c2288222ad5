#include "race/ghost.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "course/file_io.h"
#include "course/track.h"
#include "frame/controls.h"
#include "platform/file_name.h"
#include "race/dynamics.h"
#include "race/race_state.h"

namespace kvr {

namespace {

constexpr int16_t MODEL_LIMIT = 2;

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

int run_frames(const uint8_t* run) {
    const void* end = std::memchr(run, RUN_END, MAX_RUN_FRAMES);
    return end ? static_cast<int>(static_cast<const uint8_t*>(end) - run) : MAX_RUN_FRAMES;
}

void record_frame() {
    if (frame_count >= MAX_RUN_FRAMES) return;  // the race ends at this count
    recording[frame_count] = static_cast<uint8_t>(control_word & 0xFF);
    frame_count = static_cast<uint16_t>(frame_count + 1);
}

void end_recording() { recording[std::min<int>(frame_count, MAX_RUN_FRAMES)] = RUN_END; }

void step_rivals() {
    for (int k = 1; k < BIKE_SLOTS; ++k) {
        current_slot = k;
        BikeState& bike = bikes[k];
        const uint8_t* run = ghost_runs[k - 1];
        // Index MAX_RUN_FRAMES can only hold the terminator; a run without
        // one ends there, so ghost_pos never leaves the buffer.
        const uint8_t b = bike.ghost_pos < MAX_RUN_FRAMES ? run[bike.ghost_pos] : RUN_END;
        if (b == RUN_END) {
            control_word = CTL_BRAKE;
            if (bike.lean >= 1 && bike.lean <= 180) {
                control_word |= CTL_RIGHT;
            } else if (bike.lean >= 181 && bike.lean <= 359) {
                control_word |= CTL_LEFT;
            }
        } else {
            control_word = b;
            bike.ghost_pos = static_cast<uint16_t>(bike.ghost_pos + 1);
        }
        update_bike();
    }
}

void store_recording() {
    const int m = bikes[0].model;
    if (m < 0 || m > MODEL_LIMIT) return;
    const int n = run_frames(recording);
    std::memcpy(ghost_runs[m], recording, static_cast<size_t>(n));
    ghost_runs[m][n] = RUN_END;
    // The run replays with the machine it was ridden on, whatever model a
    // loaded record file had given that slot.
    bikes[m + 1].model = static_cast<int16_t>(m);
}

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
        const bool sound = model <= MODEL_LIMIT && block[n] == RUN_END &&
                           std::memchr(block, RUN_END, n) == nullptr;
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
