// One rival bike through the whole model pipeline, and one menu model: the
// per-bike work of a race frame and of a menu screen.
#include <benchmark/benchmark.h>

#include "game/race_state.h"
#include "platform/draw.h"
#include "scene/model_pipeline.h"

namespace {

// A rival 400 units ahead of the player and a little to the right,
// leaning into a turn, drawn on the race screen.
void BM_DrawRival(benchmark::State& state) {
    kvr::set_clip_window(0, 0, 639, 199);
    kvr::bikes[0] = kvr::BikeState{};
    kvr::bikes[0].heading = 20;
    for (auto _ : state) {
        kvr::select_model(1);
        kvr::transform_model(150, 0, 400, 340, 336);
        kvr::view_transform_model();
        if (kvr::project_model()) {
            kvr::sort_groups();
            kvr::draw_faces();
        }
        benchmark::ClobberMemory();
    }
    kvr::apply_colour_code(0);
}
BENCHMARK(BM_DrawRival);

// The selection screen's model at depth 512.
void BM_DrawModelAt(benchmark::State& state) {
    kvr::set_clip_window(0, 0, 639, 399);
    for (auto _ : state) {
        kvr::draw_model_at(150, 125, 512, 0, 135);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawModelAt);

}  // namespace
