/*
 * Turns the game's own verdicts on courses and runs into plain structs with a reason a player can
 * read, and wraps the game's record, play-file and time functions in vectors and strings. A course
 * goes through parsing and then the editor's fit test. A run is replayed by verify_run under the
 * game_tables mutex, and its proof is translated after the lock is released. Code elsewhere that
 * uses the same tables takes that mutex through game_tables_turn.
 */
#include "league/judge.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "game/course_edit.h"
#include "game/course_file.h"
#include "game/ghost.h"
#include "game/machines.h"
#include "game/play_files.h"
#include "game/race_state.h"
#include "game/run_verifier.h"

namespace kvr::league {

// The extern declarations in the header give these two external linkage; a const at namespace
// scope would otherwise be local to this file.
const size_t COURSE_BYTES_MAX = COURSE_FILE_MAX_BYTES;
const size_t RUN_BYTES_MAX = MAX_RUN_BYTES;

namespace {

// The game's race tables are process-wide: one check at a time.
std::mutex game_tables;

// Pads to 16 digits, so 255 becomes 00000000000000ff; the buffer's 17th byte holds the terminating
// null.
std::string hex64(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

// The lock lasts as long as the returned object, so the caller must keep it in a variable. The
// mutex is not recursive: a thread holding it must not call check_run.
std::unique_lock<std::mutex> game_tables_turn() { return std::unique_lock(game_tables); }

CourseCheck check_course(const std::vector<uint8_t>& bytes) {
    CourseCheck check;
    CourseData course;
    if (!parse_course(bytes.data(), bytes.size(), course)) {
        check.reason =
            "not a course file the game loads (its size, point count, end marks or start heading are wrong)";
        return check;
    }
    const CourseFitResult fit = course_fit(course);
    // There is no default case, so a new CourseFit value would leave ok false with an empty reason
    // until it gets a case here.
    switch (fit.fit) {
        case CourseFit::Fits:
            check.ok = true;
            // Six entries make one control point: 24 entries give 4 points.
            check.points = course.entries / 6;
            break;
        case CourseFit::OffGrid:
            check.reason =
                "an edge point lies off the editor's grid, so the editor cannot have made this course";
            break;
        case CourseFit::BadHeights:
            check.reason = "its heights are not those of the editor's flat road and barriers";
            break;
        case CourseFit::OutsideWindow:
            check.reason = "a control point lies outside the editor's drawing window";
            break;
        case CourseFit::BadStart:
            check.reason =
                "the start is not the first control point at height 0 with a heading of 1 to 360, as the "
                "editor writes it";
            break;
        case CourseFit::RejectedSegment:
            check.reason = "the segment from control point " + std::to_string(fit.segment) +
                           " cannot be raced: the editor refuses it (too short, or its barriers fold over)";
            break;
    }
    return check;
}

RunCheck check_run(const std::vector<uint8_t>& course, int machine, const std::vector<uint8_t>& run) {
    RunProof proof;
    {
        // Only the replay needs the tables; the proof is a local value, so the lock ends with this
        // block.
        std::lock_guard lock(game_tables);
        proof = verify_run(course.data(), course.size(), machine, run.data(), run.size());
    }
    RunCheck check;
    switch (proof.verdict) {
        case RunVerdict::Finished:
            check.finished = true;
            // One more than lap_frame[3]: 2999 there gives 3000 frames. The times are filled in
            // this case only and keep their defaults in the others.
            check.times.frames = proof.lap_frame[3] + 1;
            for (int k = 0; k < 3; ++k) check.times.lap_ticks[static_cast<size_t>(k)] = proof.lap_ticks[k];
            check.times.total_ticks = proof.total_ticks;
            check.times.ride = hex64(proof.ride_digest);
            break;
        case RunVerdict::UnfitCourse:
            check.reason = "the course is not one the game loads";
            break;
        case RunVerdict::BadModel:
            check.reason = "the machine must be 0, 1 or 2";
            break;
        case RunVerdict::BadRun:
            check.reason =
                "not a ghost run: at most 9499 frame bytes of recorded controls, ended by the byte 0x80";
            break;
        case RunVerdict::NotFinished:
            // A negative lap is reported as 0 laps done.
            check.reason = "the run does not complete three laps: it ends after " +
                           std::to_string(proof.run_frames) + " frames with " +
                           std::to_string(std::max<int>(proof.lap, 0)) + " laps done";
            break;
    }
    return check;
}

RecordBlocks read_record(const std::vector<uint8_t>& bytes) {
    return decode_record(bytes.data(), bytes.size());
}

std::vector<uint8_t> write_record(const RecordBlocks& blocks) { return encode_record(blocks); }

std::vector<uint8_t> run_frames_of(const std::vector<uint8_t>& run) {
    // Cuts at the first RUN_END; without one, the whole input is returned.
    const auto end = std::find(run.begin(), run.end(), RUN_END);
    return std::vector<uint8_t>(run.begin(), end);
}

std::vector<uint8_t> run_of(const std::vector<uint8_t>& frames) {
    std::vector<uint8_t> run = frames;
    run.push_back(RUN_END);
    return run;
}

Result<std::vector<uint8_t>> read_play_file(const std::string& name) {
    // One reader serves course and record files, so the larger limit applies. The kvr:: prefix is
    // needed, since the function of the same name here hides the game's.
    return kvr::read_play_file(name, std::max(COURSE_FILE_MAX_BYTES, RECORD_FILE_READ_LIMIT));
}

Result<void> write_play_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    return kvr::write_play_file(name, bytes.data(), bytes.size());
}

std::string format_ticks(int ticks) {
    char field[] = "-\"--\"--";
    // format_time writes over the template in place. The cast keeps 16 bits, so ticks must lie
    // within 0 to 65535.
    format_time(field, static_cast<uint16_t>(ticks));
    return field;
}

std::string machine_name(int machine) {
    // Checked before the letter is computed: 1 gives "Model B", while a number that is no model is
    // shown as it is.
    if (!is_model(machine)) return "machine " + std::to_string(machine);
    return std::string("Model ") + static_cast<char>('A' + machine);
}

}  // namespace kvr::league
