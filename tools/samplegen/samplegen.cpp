// Build-time generator of a sample course: reads its control points,
// builds the course as the editor would and saves it with save_course,
// then rides three laps with each machine on the saved course and writes
// the three runs as the course's record file. Every run is replayed from
// the file through the ghost replay before the generator succeeds.
//
//   kvr_samplegen SOURCE.txt OUTDIR [--verbose] [--paths=FILE.csv] [--keep]
//
// writes OUTDIR/NAME.kvr and OUTDIR/NAME.rec and prints the ghosts' times;
// --verbose tells about the search for each ghost; --paths writes the
// ghosts' replayed positions, frame by frame, for looking at the lines they
// ride; --keep leaves the course file in place when its ghosts fail.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "autopilot/autopilot.h"
#include "game/course_file.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"
#include "samplegen/course_builder.h"
#include "screens/race_run.h"

namespace {

using namespace kvr;

// How much slower than the best ride the autopilot finds a ghost rides.
constexpr double GHOST_MARGIN = 0.06;
// The autopilot gives up on a ride after this many frames; a race allows
// 9499.
constexpr int RIDE_FRAME_LIMIT = 6000;
constexpr const char* MODEL_NAMES[3] = {"Model A", "Model B", "Model C"};

int fail(const std::string& message) {
    std::fprintf(stderr, "kvr_samplegen: %s\n", message.c_str());
    return 1;
}

std::string lap_time(int frames) {
    const unsigned ticks = static_cast<unsigned>(frames) * 5;
    char text[16];
    std::snprintf(text, sizeof text, "%u'%02u\"%02u", ticks / 6000, ticks / 100 % 60, ticks % 100);
    return text;
}

bool copy_name(char (&field)[13], const std::string& name) {
    if (name.size() >= sizeof field) return false;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
    return true;
}

// The ghosts' positions replayed from the loaded record file.
void write_paths(const std::string& file) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) return;
    std::fprintf(out, "frame,slot,x,z,speed,gear,lean,section,lap\n");
    int frames = 0;
    for (int k = 0; k < 3; ++k) frames = std::max(frames, run_frames(ghost_runs[k]));
    setup_race();
    for (int f = 0; f < frames; ++f) {
        step_rivals();
        for (int k = 1; k <= 3; ++k) {
            const BikeState& b = bikes[k];
            std::fprintf(out, "%d,%d,%d,%d,%d,%d,%d,%d,%d\n", f, k, b.pos_x, b.pos_z, b.speed, b.gear, b.lean,
                         b.section, b.lap);
        }
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return fail("usage: kvr_samplegen SOURCE.txt OUTDIR [--verbose] [--paths=FILE.csv] [--keep]");
    const std::string source_path = argv[1];
    const std::filesystem::path out_dir = argv[2];
    std::string paths_file;
    bool keep = false;
    bool verbose = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--paths=", 0) == 0)
            paths_file = std::filesystem::absolute(arg.substr(8)).string();
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--verbose")
            verbose = true;
        else
            return fail("unknown option " + arg);
    }

    samples::CourseSource source;
    std::string error;
    if (!samples::read_course_source(source_path, source, error)) return fail(error);
    // Nothing of an earlier run stays behind if this one fails.
    std::error_code ec;
    std::filesystem::remove(out_dir / (source.name + ".kvr"), ec);
    std::filesystem::remove(out_dir / (source.name + ".rec"), ec);
    const int entries = samples::build_course(source, error);
    if (entries < 0) return fail(error);
    const std::vector<std::string> faults = samples::check_layout(source);
    for (const std::string& f : faults) std::fprintf(stderr, "kvr_samplegen: %s\n", f.c_str());
    if (!faults.empty()) return 1;

    std::filesystem::create_directories(out_dir, ec);
    std::filesystem::current_path(out_dir, ec);
    if (ec) return fail("cannot enter " + out_dir.string());

    const std::string course_name = source.name + ".kvr";
    const std::string record_name = source.name + ".rec";
    // A course goes out with its checked ghosts or not at all.
    auto give_up = [&](const std::string& message) {
        if (!keep) std::filesystem::remove(course_name, ec);
        std::filesystem::remove(record_name, ec);
        return fail(message);
    };
    if (save_course(course_name.c_str(), static_cast<int16_t>(entries)) != 0)
        return give_up("cannot write " + course_name);
    // Race on the course as the selection screen loads it.
    if (!copy_name(course_file_name, course_name) || !copy_name(record_file_name, record_name))
        return give_up("course name too long");
    if (load_course() != 0) return give_up(course_name + " does not load");

    std::string summary = source.name + ": " + std::to_string(entries / EDGES_PER_POINT) + " points;";
    reset_race_state();
    autopilot::Autopilot pilot;
    for (int model = 0; model < 3; ++model) {
        std::string report;
        const autopilot::Ride r = pilot.best_ride(model, model + 1, GHOST_MARGIN, RIDE_FRAME_LIMIT, report);
        if (!r.finished) return give_up(source.name + ", " + MODEL_NAMES[model] + ": " + report);
        std::memcpy(ghost_runs[model], r.bytes.data(), r.bytes.size());
        ghost_runs[model][r.bytes.size()] = RUN_END;
        bikes[model + 1].model = static_cast<int16_t>(model);
        summary += std::string(" ") + MODEL_NAMES[model] + " " + lap_time(r.frames()) + " (" +
                   std::to_string(r.frames()) + " frames)";
        if (verbose) {
            std::printf("  %s: laps %s %s %s, %d frames off the road; %s\n", MODEL_NAMES[model],
                        lap_time(r.lap_frames[0]).c_str(), lap_time(r.lap_frames[1]).c_str(),
                        lap_time(r.lap_frames[2]).c_str(), r.offroad_frames, report.c_str());
        }
    }
    if (save_record_file() != 0) return give_up("cannot write " + record_name);

    // What the race will replay: the file as the course selection loads it.
    reset_race_state();
    if (load_record_file() != RECORD_FILE_OK) return give_up(record_name + " does not load");
    const autopilot::ReplayCheck check = autopilot::replay_ghosts();
    for (int k = 0; k < 3; ++k) {
        const std::string who = source.name + ", " + MODEL_NAMES[k];
        if (bikes[k + 1].model != k) return give_up(who + ": wrong machine in the record file");
        if (check.first_lap[k] != -1) return give_up(who + ": the start does not count back");
        if (check.barrier_hits[k] != 0) return give_up(who + ": the replay hits a barrier");
        if (check.finish_frame[k] != check.frames[k] - 1 || check.lap_after_end[k] != 3)
            return give_up(who + ": the replay does not end on the frame that completes lap 3");
        if (check.frames[k] > RIDE_FRAME_LIMIT) return give_up(who + ": the run is too long");
    }
    if (!paths_file.empty()) write_paths(paths_file);
    std::printf("%s\n", summary.c_str());
    return 0;
}
