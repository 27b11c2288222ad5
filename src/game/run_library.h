// The run library: every run that completed three laps, kept as a record
// file of its own (the run in its machine's block, empty runs in the other
// two) under <runs_root>/<SHA-256 of the course bytes>/, so that a course
// edited under the same name never mixes its runs with the old ones. The
// file name tells the course, the date, the machine and the time:
// "BAYSIDE_2027-01-02_190512_B_1m02s35.rec".
//
// Bounded per course: the 10 fastest runs of each machine and the 50
// newest are kept; any other kept run is removed when a new one comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace kvr {

constexpr int KEPT_FASTEST_PER_MACHINE = 10;
constexpr int KEPT_NEWEST = 50;

// The SHA-256 of the bytes, in lower-case hex.
std::string sha256_hex(const std::string& bytes);

struct KeptRun {
    std::string path;          // the file
    std::string file;          // its name
    std::string date;          // "2027-01-02 19:05:12", from the name
    int machine = 0;           // 0..2: the block that holds the run
    int model = 0;             // the block's model
    uint16_t ticks = 0;        // the time of its three laps, as the race shows it
    int frames = 0;            // frame bytes of the run
    std::vector<uint8_t> run;  // the frame bytes and the terminator
};

struct RunListing {
    std::vector<KeptRun> runs;         // fastest first
    std::vector<std::string> skipped;  // a message for each file not listed
};

// The folder of a course's kept runs; empty when there is no root.
std::string course_runs_folder(const std::string& runs_root, const std::string& course_bytes);

// The kept runs of the course: every file of its folder that is a record
// file holding exactly one run that completes three laps on this course.
// Any other file is skipped, with a message saying which and why.
RunListing list_kept_runs(const std::string& runs_root, const std::string& course_bytes);

// Keeps the run (frame bytes and terminator) ridden on machine `model`,
// written atomically into the course's folder (created where missing),
// then trims the folder to its bound. `date` is "YYYY-MM-DD HH:MM:SS".
// The path of the new file, or why it could not be kept.
Result<std::string> keep_run(const std::string& runs_root, const std::string& course_name,
                             const std::string& course_bytes, int model, const uint8_t* run,
                             const std::string& date);

}  // namespace kvr
