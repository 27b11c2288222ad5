// The race trace with every column, and the sample courses copied into a
// play directory, for the end-to-end tests of watches, kept runs, picked
// rivals and splits.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/race_trace.h"

namespace kvr::test {

// One trace row: the columns frame, tick, phase, slot, then the bike's
// twelve (control .. race_clock).
struct TraceRow {
    int frame = 0;
    long tick = 0;
    std::string phase;
    int slot = 0;
    std::array<int, 12> bike{};  // control, pos_x, pos_z, heading_fine, heading, lean,
                                 // speed, rpm, gear, section, lap, race_clock
    int lap() const { return bike[10]; }
};

// Rows by (frame, slot); frames restart at 0 with every race, so only the
// first race of the file is taken.
using TraceTable = std::map<std::pair<int, int>, TraceRow>;

inline TraceTable read_trace_table(const std::string& path) {
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);
    TraceTable table;
    int last_frame = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(cell);
        if (f.size() != 16) {
            ADD_FAILURE() << "trace row: " << line;
            continue;
        }
        TraceRow r;
        r.frame = std::stoi(f[0]);
        if (r.frame < last_frame) break;  // a second race
        last_frame = r.frame;
        r.tick = std::stol(f[1]);
        r.phase = f[2];
        r.slot = std::stoi(f[3]);
        for (int i = 0; i < 12; ++i)
            r.bike[static_cast<std::size_t>(i)] = std::stoi(f[static_cast<std::size_t>(4 + i)]);
        table[{r.frame, r.slot}] = r;
    }
    return table;
}

// The frame (from 0) in which the slot's lap first reads 3; -1 if never.
inline int finish_frame(const TraceTable& t, int slot) {
    for (const auto& [key, row] : t)
        if (key.second == slot && row.lap() == 3) return key.first;
    return -1;
}

inline void copy_sample_files(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::directory_iterator(KVR_SAMPLES_DIR))
        std::filesystem::copy_file(e.path(), dir / e.path().filename());
}

inline std::vector<std::string> sample_courses() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(KVR_SAMPLES_DIR))
        if (e.path().extension() == ".kvr") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The run lengths of the three blocks of a record file.
inline std::array<int, 3> record_run_lengths(const std::string& bytes) {
    std::array<int, 3> n{};
    std::size_t at = 0;
    for (auto& len : n) {
        if (at + 4 > bytes.size()) break;
        len = static_cast<uint8_t>(bytes[at + 2]) | (static_cast<uint8_t>(bytes[at + 3]) << 8);
        at += 4 + static_cast<std::size_t>(len) + 1;
    }
    return n;
}

}  // namespace kvr::test
