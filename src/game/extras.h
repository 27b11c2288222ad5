// The player's choices for the extras around the race (kept runs, picked
// rivals, splits), written once at start-up by the program's setup from the
// settings and the command line, read-only afterwards. Every default is the
// original's behaviour: nothing kept, the stored rivals, no splits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvr {

enum class SplitsReference { Off, Own, Best };

// One rival slot's choice from the command line (--rivals).
struct RivalChoice {
    enum class Kind { Stored, None, File } kind = Kind::Stored;
    std::string path;          // Kind::File: a record file whose non-empty run rides
    std::vector<uint8_t> run;  // its frame bytes and terminator, read at start-up
    int16_t model = 0;         // the machine of that run
};

struct ExtrasData {
    // Keep every run that completes three laps in the run library.
    bool keep_runs = false;
    // The run library's root, "<data>/kvr/runs"; empty: there is none.
    std::string runs_root;
    SplitsReference splits = SplitsReference::Off;
    // --splits=FILE: every split as CSV; empty: none.
    std::string splits_path;
    // --rivals: what rides in slots 1, 2, 3 (the stored runs by default).
    std::array<RivalChoice, 3> rivals{};
    bool rivals_given = false;
};
inline ExtrasData Extras;

}  // namespace kvr
