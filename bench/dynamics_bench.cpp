// One update_bike on a realistic course and riding: the work done four
// times per race frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/support/race_course.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_state.h"

namespace {

// Rides a race once with the test rider and keeps its control bytes, so
// that the measured loop replays them without the rider's own work.
std::vector<uint8_t> recorded_controls() {
    kvr::test::build_loop_course(kvr::test::rounded_rectangle(6000, 12000, 3000, 1500, 6), 0);
    kvr::test::start_race();
    kvr::bikes[0].model = 1;
    kvr::test::Rider rider(/*wander=*/true);
    std::vector<uint8_t> controls;
    while (controls.size() < kvr::MAX_RUN_FRAMES && kvr::bikes[0].lap < 3) {
        kvr::current_slot = 0;
        kvr::control_word = rider.controls(0);
        controls.push_back(static_cast<uint8_t>(kvr::control_word));
        kvr::update_bike();
    }
    return controls;
}

void BM_UpdateBike(benchmark::State& state) {
    const std::vector<uint8_t> controls = recorded_controls();
    kvr::test::start_race();
    kvr::bikes[0].model = 1;
    size_t f = 0;
    for (auto _ : state) {
        if (f == controls.size()) {
            // Back to the start line: once per race, about 1700 frames.
            kvr::test::start_race();
            kvr::bikes[0].model = 1;
            f = 0;
        }
        kvr::current_slot = 0;
        kvr::control_word = controls[f++];
        kvr::update_bike();
        benchmark::DoNotOptimize(kvr::bikes[0]);
    }
    state.counters["frames_per_race"] = static_cast<double>(controls.size());
}
BENCHMARK(BM_UpdateBike);

}  // namespace
