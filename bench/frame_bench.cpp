// One complete race frame (world, rivals, cockpit, map, time panel) drawn
// into a page, against clearing that page: the two costs side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_course.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/native_panels.h"
#include "scene/native_view.h"
#include "scene/tween.h"
#include "scene/world.h"

namespace {

struct Corner {
    int x, y;
};

// A clockwise rectangle of 100 x 200 editor units with a control point
// every 20 units; its sides are axis-aligned, so every mitre is the sum of
// the two right-hand normals.
void build_rectangle_course() {
    std::vector<Corner> p;
    for (int y = 0; y < 200; y += 20) p.push_back({0, y});
    for (int x = 0; x < 100; x += 20) p.push_back({x, 200});
    for (int y = 200; y > 0; y -= 20) p.push_back({100, y});
    for (int x = 100; x > 0; x -= 20) p.push_back({x, 0});
    const int n = static_cast<int>(p.size());
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (int k = 0; k < n; ++k) {
        const Corner a = p[(k + n - 1) % n], b = p[k], c = p[(k + 1) % n];
        const Corner d1{sign(b.x - a.x), sign(b.y - a.y)}, d2{sign(c.x - b.x), sign(c.y - b.y)};
        Corner m{d1.y, -d1.x};
        if (d1.x != d2.x || d1.y != d2.y) m = {d1.y + d2.y, -d1.x - d2.x};
        const int widths[6] = {9, -9, 15, 15, -15, -15};
        for (int e = 0; e < 6; ++e) {
            const int i = 6 * k + e;
            kvr::edge_x[i] = static_cast<int16_t>((b.x + widths[e] * m.x) * kvr::WORLD_SCALE);
            kvr::edge_z[i] = static_cast<int16_t>((b.y + widths[e] * m.y) * kvr::WORLD_SCALE);
            kvr::edge_y[i] = static_cast<int16_t>((e == 3 || e == 5) ? kvr::BARRIER_HEIGHT : 0);
        }
    }
    kvr::edge_x[6 * n] = kvr::edge_y[6 * n] = kvr::edge_z[6 * n] = kvr::END_MARK;
    kvr::last_section = static_cast<int16_t>(6 * (n - 1));
}

void place(int slot, int16_t x, int16_t z, int16_t heading, int16_t lean, int16_t section) {
    kvr::BikeState& b = kvr::bikes[slot];
    b.pos_x = x;
    b.pos_z = z;
    b.heading = heading;
    b.lean = lean;
    b.section = section;
    b.hidden = 0;
}

// The player on the first straight with all three rivals in view ahead.
void set_up_race_view(int16_t lean) {
    kvr::reset_race_state();
    build_rectangle_course();
    kvr::build_course_map(kvr::RACE_MAP_SCALE_X, kvr::RACE_MAP_SCALE_Z);
    const int16_t z = 40 * kvr::WORLD_SCALE;
    place(0, -100, z, 4, lean, 12);
    place(1, 200, static_cast<int16_t>(z + 900), 0, 0, 12);
    place(2, -250, static_cast<int16_t>(z + 2200), 2, 8, 18);
    place(3, 100, static_cast<int16_t>(z + 450), 358, 352, 12);
    kvr::bikes[0].speed = 400;
    kvr::bikes[0].rpm = 2100;
    kvr::bikes[0].gear = 3;
    kvr::race_clock = 8345;
    kvr::set_draw_page(0);
    kvr::set_clip_window(0, 0, 639, 199);
    kvr::apply_colour_code(0);
}

void BM_RaceFrame(benchmark::State& state) {
    set_up_race_view(static_cast<int16_t>(state.range(0)));
    for (auto _ : state) {
        kvr::draw_race_frame();
        benchmark::ClobberMemory();
    }
    kvr::set_clip_window(0, 0, 639, 399);
}
BENCHMARK(BM_RaceFrame)->Arg(0)->Arg(32);

}  // namespace

namespace kvr::bench {

std::string set_up_course_view(int place) {
    const std::string label = load_bench_course();
    const int n = course_sections();
    const int s = place * n / 4;
    static constexpr int16_t LEANS[4] = {0, 16, 344, 30};
    place_on_course(0, s, -0.2, LEANS[place]);
    place_on_course(1, s + 2, 0.4, 0);
    place_on_course(2, s + 3, -0.5, 8);
    place_on_course(3, s + 5, 0.1, 352);
    bikes[0].speed = 400;
    bikes[0].rpm = 2100;
    bikes[0].gear = 3;
    bikes[0].lap = 1;
    race_clock = 8345;
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    set_draw_page(0);
    set_clip_window(0, 0, 639, 199);
    apply_colour_code(0);
    return label + ", section " + std::to_string(s);
}

void draw_course_frames(int frames) {
    for (int place = 0; place < COURSE_PLACES; ++place) {
        set_up_course_view(place);
        for (int i = 0; i < frames; ++i) {
            draw_race_frame();
            clear_draw_page(0);
        }
    }
    set_clip_window(0, 0, 639, 399);
}

}  // namespace kvr::bench

namespace {

// The benchmark course at four places (set_up_course_view). Each
// iteration draws the frame and then clears the page, each timed on its
// own, so that the ratio of the two is measured under the same conditions
// however the machine's speed drifts.
void BM_RaceFrameOnCourse(benchmark::State& state) {
    const std::string label = kvr::bench::set_up_course_view(static_cast<int>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    Clock::duration frame{}, clear{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kvr::draw_race_frame();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        kvr::clear_draw_page(0);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        frame += t1 - t0;
        clear += t2 - t1;
    }
    kvr::set_clip_window(0, 0, 639, 399);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frame_us"] = std::chrono::duration<double, std::micro>(frame).count() / iterations;
    state.counters["clear_us"] = std::chrono::duration<double, std::micro>(clear).count() / iterations;
    state.counters["frame_per_clear"] =
        static_cast<double>(frame.count()) / static_cast<double>(clear.count());
    state.SetLabel(label);
}
BENCHMARK(BM_RaceFrameOnCourse)->DenseRange(0, kvr::bench::COURSE_PLACES - 1);

// Smooth motion: one picture between two frames of the course view, the
// second a frame's ride further on (the state taken, the picture drawn and
// copied out, the exact path put back).
void BM_TweenPicture(benchmark::State& state) {
    kvr::bench::set_up_course_view(0);
    const kvr::TweenState a = kvr::capture_tween_state();
    kvr::TweenState b = a;
    for (kvr::BikeState& bike : b.bikes) {
        bike.pos_z = static_cast<int16_t>(bike.pos_z + 20);
        bike.heading = static_cast<int16_t>((bike.heading + 2) % 360);
    }
    std::vector<uint8_t> out(kvr::host::PAGE_PIXELS);
    double w = 0;
    for (auto _ : state) {
        kvr::draw_tween_picture(a, b, w, out.data());
        benchmark::ClobberMemory();
        w = w >= 0.9 ? 0.1 : w + 0.2;
    }
    kvr::set_clip_window(0, 0, 639, 399);
}
BENCHMARK(BM_TweenPicture);

// Times `draw` into a 2560 x 1600 picture against a memset of that
// buffer, each on its own in the same iterations, and reports both and
// their ratio as <name>_us, memset_us and <name>_per_memset.
template <typename Draw>
void time_native_against_memset(benchmark::State& state, const std::string& name, std::vector<uint8_t>& out,
                                Draw draw) {
    using Clock = std::chrono::steady_clock;
    Clock::duration drawn{}, clear{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        draw();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memset(out.data(), 0, out.size());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        drawn += t1 - t0;
        clear += t2 - t1;
    }
    kvr::set_clip_window(0, 0, 639, 399);
    const double iterations = static_cast<double>(state.iterations());
    state.counters[name + "_us"] = std::chrono::duration<double, std::micro>(drawn).count() / iterations;
    state.counters["memset_us"] = std::chrono::duration<double, std::micro>(clear).count() / iterations;
    state.counters[name + "_per_memset"] =
        static_cast<double>(drawn.count()) / static_cast<double>(clear.count());
}

constexpr int NATIVE_W = 2560, NATIVE_H = 1600;

// Native resolution: the race picture of the course view at 2560 x 1600
// (a whole race frame: world, rivals and the panels over them).
void BM_NativeRaceFrame(benchmark::State& state) {
    const std::string label = kvr::bench::set_up_course_view(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(static_cast<size_t>(NATIVE_W) * NATIVE_H);
    time_native_against_memset(state, "frame", out, [&] {
        kvr::draw_native_race_picture(kvr::race_clock, NATIVE_W, NATIVE_H, out.data());
    });
    state.SetLabel(label);
}
BENCHMARK(BM_NativeRaceFrame)->DenseRange(0, kvr::bench::COURSE_PLACES - 1)->Unit(benchmark::kMicrosecond);

// The native picture's panels alone at 2560 x 1600 (the prepared fixed
// parts put, the needles, gear box, markers and clock digits drawn).
void BM_NativePanels(benchmark::State& state) {
    const std::string label = kvr::bench::set_up_course_view(0);
    std::vector<uint8_t> out(static_cast<size_t>(NATIVE_W) * NATIVE_H);
    kvr::NativeCanvas canvas(out.data(), NATIVE_W, NATIVE_H);
    time_native_against_memset(state, "panels", out,
                               [&] { kvr::draw_native_panels(canvas, kvr::race_clock); });
    state.SetLabel(label);
}
BENCHMARK(BM_NativePanels)->Unit(benchmark::kMicrosecond);

// The reference: clearing the same page.
void BM_ClearPage(benchmark::State& state) {
    kvr::set_draw_page(0);
    for (auto _ : state) {
        kvr::clear_draw_page(0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearPage);

}  // namespace
