#include "game/trace.h"

#include <cstdio>

#include "game/race_state.h"
#include "platform/system.h"

namespace kvr {

namespace {

struct TraceFile {
    std::FILE* file = nullptr;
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
    trace_open();
}

void trace_open() {
    TraceFile& t = trace();
    if (t.tried) return;
    t.tried = true;
    const std::string& path = t.override_path.empty() ? trace_file_path() : t.override_path;
    if (path.empty()) return;
    t.file = std::fopen(path.c_str(), "w");
    if (!t.file) {
        std::fprintf(stderr, "kvr: cannot write trace %s\n", path.c_str());
        return;
    }
    std::fputs(
        "frame,tick,phase,slot,control,pos_x,pos_z,heading_fine,heading,lean,speed,rpm,"
        "gear,section,lap,race_clock\n",
        t.file);
    std::fflush(t.file);
}

void trace_race_frame(uint32_t tick, TracePhase phase) {
    TraceFile& t = trace();
    if (!t.file) return;
    const char* phase_name = phase == TracePhase::Race ? "race" : "goal";
    for (int s = 0; s < BIKE_SLOTS; ++s) {
        const BikeState& b = bikes[s];
        std::fprintf(t.file, "%u,%u,%s,%d,%u,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%u\n",
                     static_cast<unsigned>(t.frame), static_cast<unsigned>(tick), phase_name, s,
                     static_cast<unsigned>(b.applied_control), b.pos_x, b.pos_z, b.heading_fine, b.heading,
                     b.lean, b.speed, b.rpm, b.gear, b.section, b.lap, static_cast<unsigned>(race_clock));
    }
    std::fflush(t.file);
    ++t.frame;
}

void trace_reset(const std::string& path) {
    TraceFile& t = trace();
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    t.tried = false;
    t.override_path = path;
    t.frame = 0;
}

}  // namespace kvr
