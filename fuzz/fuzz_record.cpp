// Record files from arbitrary bytes: load_record_file keeps every sound
// block and empties the others, so that every ghost run ends with its
// terminator inside its buffer and every rival's model is a machine. The
// loaded runs are then replayed for a while on a small course.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/controls.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"

namespace {

constexpr char FILE_NAME[] = "FUZZ.rec";
constexpr char DOS_NAME[] = "FUZZ    .rec";

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_record: %s\n", what);
        std::abort();
    }
}

// A square loop of 40 control points, 8 x 2000 world units a side.
void build_square_course() {
    int n = 0;
    auto add = [&](int x, int z, int nx, int nz) {
        const int widths[6] = {468, -468, 780, 780, -780, -780};
        for (int e = 0; e < 6; ++e) {
            kvr::edge_x[6 * n + e] = static_cast<int16_t>(x + widths[e] * nx);
            kvr::edge_z[6 * n + e] = static_cast<int16_t>(z + widths[e] * nz);
            kvr::edge_y[6 * n + e] = static_cast<int16_t>(e == 3 || e == 5 ? kvr::BARRIER_HEIGHT : 0);
        }
        ++n;
    };
    for (int i = 0; i < 10; ++i) add(0, i * 2000, 1, 0);
    for (int i = 0; i < 10; ++i) add(i * 2000, 20000, 0, -1);
    for (int i = 0; i < 10; ++i) add(20000, 20000 - i * 2000, -1, 0);
    for (int i = 0; i < 10; ++i) add(20000 - i * 2000, 0, 0, 1);
    kvr::edge_x[6 * n] = kvr::edge_y[6 * n] = kvr::edge_z[6 * n] = kvr::END_MARK;
    kvr::last_section = static_cast<int16_t>(6 * (n - 1));
    kvr::StartPose = {0, 0, 0, 0, 0, 0};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/kvr-fuzz-record-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    build_square_course();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(FILE_NAME, "wb");
    if (!f) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    kvr::reset_race_state();
    // Runs held before the load, without terminators, so that a block the
    // loader keeps half of would show.
    for (auto& run : kvr::ghost_runs) std::memset(run, kvr::CTL_ACCEL, sizeof run);
    kvr::bikes[1].model = 7;
    kvr::bikes[2].model = 8;
    kvr::bikes[3].model = 9;
    std::memcpy(kvr::record_file_name, DOS_NAME, sizeof DOS_NAME);
    const int result = kvr::load_record_file();
    check(result == kvr::RECORD_FILE_OK || result == kvr::RECORD_FILE_DAMAGED,
          "an existing file gave neither OK nor DAMAGED");
    int longest = 0;
    for (int k = 0; k < 3; ++k) {
        const int n = kvr::run_frames(kvr::ghost_runs[k]);
        check(n < kvr::MAX_RUN_BYTES && kvr::ghost_runs[k][n] == kvr::RUN_END,
              "a run without its terminator");
        const int16_t model = kvr::bikes[k + 1].model;
        // A kept block sets a machine; an emptied one leaves the old value.
        check((model >= 0 && model <= 2) || (n == 0 && model == 7 + k), "a rival's model is no machine");
        if (n > longest) longest = n;
    }
    if (result == kvr::RECORD_FILE_OK) check(size >= 15, "a file too short for three blocks was taken");

    // Replay: the rivals follow their runs to the end and brake there.
    for (int k = 1; k < kvr::BIKE_SLOTS; ++k) {
        kvr::BikeState& b = kvr::bikes[k];
        if (b.model < 0 || b.model > 2) b.model = 0;
        b.pos_x = kvr::StartPose.x;
        b.pos_z = kvr::StartPose.z;
        b.heading = kvr::StartPose.heading;
        b.heading_fine = static_cast<int16_t>(kvr::StartPose.heading * 64);
        b.ghost_pos = 0;
    }
    const int frames = longest + 2 < 3000 ? longest + 2 : 3000;
    for (int frame = 0; frame < frames; ++frame) kvr::step_rivals();
    for (int k = 1; k < kvr::BIKE_SLOTS; ++k)
        check(kvr::bikes[k].ghost_pos < kvr::MAX_RUN_BYTES, "a replay left its run");
    return 0;
}
