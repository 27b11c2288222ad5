/*
 * Keeps one process-wide CSV log of the bikes, with a row per slot for each race frame. trace_open
 * settles the path and writes the header; trace_race_frame then copies the global bikes and
 * race_clock into rows, and returns at once while no file is open. Each trace_begin_race restarts
 * the frame column at 0, but the rows go on in the same file.
 */
#include "game/trace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/race_state.h"
#include "platform/system.h"

namespace kvr {

namespace {

struct TraceFile {
    LogFile file;
    bool tried = false;  // opening was attempted (once per file)
    std::string override_path;
    uint32_t frame = 0;  // frame number within the current race
};

TraceFile& trace() {
    static TraceFile t;
    return t;
}

}  // namespace

void trace_begin_race() {
    trace().frame = 0;
    (void)trace_open();
}

bool trace_open() {
    TraceFile& t = trace();
    if (t.tried) return t.file.ok();
    // Set before the attempt, so a failed open is not tried again until trace_reset clears it.
    t.tried = true;
    const std::string& path = t.override_path.empty() ? trace_file_path() : t.override_path;
    if (path.empty()) return true;
    if (!t.file.open(path, "trace")) return false;
    t.file.write(
        "frame,tick,phase,slot,control,pos_x,pos_z,heading_fine,heading,lean,speed,rpm,"
        "gear,section,lap,race_clock\n");
    return true;
}

std::string trace_error() { return trace().file.message(); }

void trace_race_frame(uint32_t tick, TracePhase phase) {
    TraceFile& t = trace();
    if (!t.file.is_open()) return;
    const char* phase_name = phase == TracePhase::Race ? "race" : "goal";
    // The four rows go out together.
    char rows[BIKE_SLOTS * 160];  // a row of the largest values is 115 bytes
    std::size_t used = 0;
    for (int s = 0; s < BIKE_SLOTS; ++s) {
        const BikeState& b = bikes[s];
        const int n = std::snprintf(
            rows + used, sizeof rows - used, "%u,%u,%s,%d,%u,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%u\n",
            static_cast<unsigned>(t.frame), static_cast<unsigned>(tick), phase_name, s,
            static_cast<unsigned>(b.applied_control), b.pos_x, b.pos_z, b.heading_fine, b.heading, b.lean,
            b.speed, b.rpm, b.gear, b.section, b.lap, static_cast<unsigned>(race_clock));
        // snprintf returns the length the row would have had uncut, so the min keeps used at or
        // below sizeof rows - 1, the terminator's place.
        if (n > 0) used += std::min(static_cast<std::size_t>(n), sizeof rows - 1 - used);
    }
    t.file.write(std::string_view(rows, used));
    ++t.frame;
}

void trace_reset(const std::string& path) {
    TraceFile& t = trace();
    t.file.close();
    t.tried = false;
    t.override_path = path;
    t.frame = 0;
}

}  // namespace kvr
