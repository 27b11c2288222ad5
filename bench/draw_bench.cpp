// Polygon fills of race-sized shapes and the page clear: the work the race
// does every frame.
#include <benchmark/benchmark.h>

#include "platform/draw.h"
#include "platform/video.h"

namespace {

void race_window() {
    kvr::set_clip_window(0, 0, 639, 199);
    kvr::apply_colour_code(0);
}

// Sky quad reaching past the window on three sides.
void BM_FillSkyQuad(benchmark::State& state) {
    race_window();
    for (auto _ : state) {
        kvr::fill_polygon(1, {{-40, -60}, {700, -60}, {700, 90}, {-40, 96}});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillSkyQuad);

// A road section: a trapezoid narrowing towards the horizon.
void BM_FillRoadTrapezoid(benchmark::State& state) {
    race_window();
    const uint8_t colour = static_cast<uint8_t>(state.range(0));
    if (colour & 0xF0) kvr::apply_colour_code(colour);
    for (auto _ : state) {
        kvr::fill_polygon(colour & 15, {{300, 96}, {340, 96}, {620, 199}, {20, 199}});
        benchmark::ClobberMemory();
    }
    kvr::apply_colour_code(0);
}
BENCHMARK(BM_FillRoadTrapezoid)->Arg(0x08)->Arg(0x8F);

// A small eight-sided model face.
void BM_FillSmallOctagon(benchmark::State& state) {
    race_window();
    for (auto _ : state) {
        kvr::fill_polygon(
            12,
            {{320, 120}, {330, 122}, {336, 128}, {336, 138}, {330, 144}, {320, 146}, {312, 138}, {312, 128}});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillSmallOctagon);

void BM_ClearDrawPage(benchmark::State& state) {
    for (auto _ : state) {
        kvr::clear_draw_page(0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearDrawPage);

}  // namespace
