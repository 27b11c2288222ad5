// The whole Race choice, and keeping its run in the run library.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/course_file.h"
#include "game/extras.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/rival_picks.h"
#include "game/run_library.h"
#include "host/league_link.h"
#include "host/machine.h"
#include "platform/system.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "screens/race_run.h"
#include "screens/results.h"
#include "screens/selection.h"

namespace kvr {

// Does nothing unless the player keeps runs. The run is stored first, and one that could not be
// stored is not sent to the league either; that failure goes to stderr and to the notice.
void keep_finished_run() {
    if (!Extras.keep_runs) return;
    std::string course = loaded_course_host_name();
    // The course name without its extension: NAME.EXT gives NAME. Without a dot rfind returns
    // npos, and the whole name stays.
    course = course.substr(0, course.rfind('.'));
    const Result<std::string> kept =
        keep_run(Extras.runs_root, course, loaded_course_bytes(), bikes[0].model, recording, date_time_now());
    if (kept) {
        host::set_notice("Run kept: " + std::filesystem::path(*kept).filename().string());
        // The league proves it again and answers through a notice.
        if (host::league_submits()) {
            const int n = run_frames(recording);
            host::league_submit(sha256_hex(loaded_course_bytes()), bikes[0].model,
                                std::vector<uint8_t>(recording, recording + n + 1));
        }
    } else {
        std::fprintf(stderr, "kvr: the run was not kept: %s\n", kept.error().message.c_str());
        host::set_notice("Run not kept: " + kept.error().message);
    }
}

uint8_t race_sequence() {
    if (select_machine_and_course() == SELECT_BACK) return 0xFF;
    enter_race_mode();
    // Reads bikes[0].model and the stored runs, so it comes after the selection and before
    // ride_picked_rivals.
    prepare_race_splits();
    ride_picked_rivals();
    setup_race();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    run_race();
    enter_menu_mode();
    if (results_due()) {
        // Comes before the line is built, because the notice it leaves is read below and joined to
        // the gaps.
        keep_finished_run();
        // The window's line beside the results: the lap-line gaps, where
        // the run went, and the key that watches it.
        std::string line = race_lap_gaps();
        if (!host::notice().empty()) line += (line.empty() ? "" : "  ") + host::notice();
        const auto& runs_keys = host::machine_setup().bindings.keys[static_cast<int>(host::GameKey::Runs)];
        if (!runs_keys.empty()) line += (line.empty() ? "" : "  ") + runs_keys.front() + ": watch this run";
        host::set_notice(line);
        show_results();
        host::set_notice("");
    }
    // Also reached when no results were due. The early return at the top comes before
    // ride_picked_rivals, so it has nothing to restore.
    restore_stored_rivals();
    return 0;
}

}  // namespace kvr
