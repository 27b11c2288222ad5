// Headless races of the real program for tests that look at the race trace:
// a script that picks a course from the chooser and lets the race run, and
// a reader for the trace it writes.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace kvr::test {

struct RaceTraceRow {
    int frame = 0, slot = 0, control = 0, speed = 0, lap = 0, race_clock = 0;
    bool goal = false;
};

inline std::vector<RaceTraceRow> read_race_trace(const std::string& path) {
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "frame,tick,phase,slot,control,pos_x,pos_z,heading_fine,heading,lean,speed,rpm,gear,"
              "section,lap,race_clock");
    std::vector<RaceTraceRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) f.push_back(cell);
        if (f.size() != 16) {
            ADD_FAILURE() << line;
            continue;
        }
        rows.push_back({std::stoi(f[0]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[10]), std::stoi(f[14]),
                        std::stoi(f[15]), f[2] == "goal"});
    }
    return rows;
}

// The frame in which each slot last reached lap 0, 1, 2, 3 by counting up,
// as the trace shows it; -1 where it did not.
struct TraceLaps {
    int lap_frame[4] = {-1, -1, -1, -1};
    int lap_clock[4] = {0, 0, 0, 0};
};
inline TraceLaps trace_laps(const std::vector<RaceTraceRow>& rows, int slot) {
    TraceLaps laps;
    int lap = 0;
    bool finished = false;
    for (const RaceTraceRow& r : rows) {
        if (r.slot != slot || finished) continue;
        if (r.lap > lap && r.lap >= 0 && r.lap <= 3) {
            laps.lap_frame[r.lap] = r.frame;
            laps.lap_clock[r.lap] = r.race_clock;
        }
        lap = r.lap;
        if (lap == 3) finished = true;
    }
    return laps;
}

// A session that picks course `index` (the chooser lists by name) with
// the preselected machine, races standing still for `race_ticks` Ticks and
// abandons the race.
inline std::string race_script(int index, int race_ticks) {
    std::ostringstream s;
    s << "wait 140\ntap RETURN\nwait 160\ntap DOWN\ntap RETURN\nwait 20\n";
    for (int i = 0; i < index; ++i) s << "tap DOWN\n";
    s << "tap RETURN\nwait 20\ntap DOWN\ntap RETURN\n";
    s << "wait " << race_ticks << "\n";
    s << "down ESC\nwait 10\nup ESC\nwait 200\n";
    return s.str();
}

}  // namespace kvr::test
