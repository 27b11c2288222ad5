// The visible screen: composing it from the machine state (palette,
// 200-line doubling, text layer), scaling a composed picture, and the
// window's one pass from the machine state into a 1280 x 800 window buffer,
// against a plain memset of that buffer.
//   /0: a race picture in 640x200 mode, five text cells shown (the -f
//       tick display);
//   /1: a menu picture in 640x400 mode under a closed curtain, every text
//       cell shown reversed: the most text there can be.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/compose.h"
#include "host/machine.h"
#include "host/scaling.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"

namespace {

constexpr int WINDOW_W = 1280, WINDOW_H = 800;

void set_screen(int kind) {
    auto& v = kvr::host::video();
    v.graphics_shown = true;
    v.display_page = v.draw_page = 0;
    kvr::load_palette(kvr::NORMAL_PALETTE);
    // Graphics with something in every row: bands of all sixteen colours.
    uint8_t* page = v.pages[0].pixels;
    for (int i = 0; i < kvr::host::PAGE_PIXELS; ++i)
        page[i] = static_cast<uint8_t>((i / 640 + i % 640 / 40) & 15);
    for (int c = 0; c < kvr::host::TEXT_CELLS; ++c) v.text_attr[c] = 0;
    if (kind == 0) {
        v.lines200 = true;
        kvr::write_text_cells(75, 24, 7, "#2/#2", {7, 123});
    } else {
        v.lines200 = false;
        for (int row = 0; row < kvr::host::TEXT_ROWS; ++row)
            for (int col = 0; col < kvr::host::TEXT_COLUMNS; col += 2)
                kvr::write_text_cells(col, row, 0x20, "  ");
    }
}

void BM_ComposeScreen(benchmark::State& state) {
    set_screen(static_cast<int>(state.range(0)));
    std::vector<uint32_t> picture(kvr::host::SCREEN_WIDTH * kvr::host::SCREEN_HEIGHT);
    for (auto _ : state) {
        kvr::host::compose_screen(picture.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeScreen)->Arg(0)->Arg(1);

void BM_ScaleToWindow(benchmark::State& state) {
    std::vector<uint32_t> picture(kvr::host::SCREEN_WIDTH * kvr::host::SCREEN_HEIGHT, 0x123456);
    std::vector<uint32_t> window(WINDOW_W * WINDOW_H);
    const kvr::host::ViewRect view = kvr::host::fit_view(WINDOW_W, WINDOW_H);
    for (auto _ : state) {
        kvr::host::scale_picture(picture.data(), reinterpret_cast<uint8_t*>(window.data()), WINDOW_W * 4,
                                 view);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleToWindow);

// The window's one pass: every line composed from the page, the text
// layer and the palette straight into the window buffer at scale 2.
void BM_ComposeAndScale(benchmark::State& state) {
    set_screen(static_cast<int>(state.range(0)));
    std::vector<uint32_t> window(WINDOW_W * WINDOW_H);
    const kvr::host::ViewRect view = kvr::host::fit_view(WINDOW_W, WINDOW_H);
    bool lines[kvr::host::SCREEN_HEIGHT];
    std::fill(std::begin(lines), std::end(lines), true);
    const kvr::host::ScreenSource screen = kvr::host::machine_screen();
    for (auto _ : state) {
        kvr::host::compose_into_view(screen, lines, reinterpret_cast<uint8_t*>(window.data()), WINDOW_W * 4,
                                     view, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeAndScale)->Arg(0)->Arg(1);

// "fit" and "smooth" in a 1920 x 1080 fullscreen: the picture at 2.7 times
// (1728 x 1080), every line composed and scaled; against a memset of the
// same buffer. /0 and /1 as above.
constexpr int WIDE_W = 1920, WIDE_H = 1080;

void BM_ComposeAndFit(benchmark::State& state) {
    set_screen(static_cast<int>(state.range(0)));
    std::vector<uint32_t> window(WIDE_W * WIDE_H);
    const kvr::host::ViewRect view = kvr::host::place_view(WIDE_W, WIDE_H, false, kvr::host::Scaling::Fit);
    bool lines[kvr::host::SCREEN_HEIGHT];
    std::fill(std::begin(lines), std::end(lines), true);
    const kvr::host::ScreenSource screen = kvr::host::machine_screen();
    for (auto _ : state) {
        kvr::host::compose_into_view(screen, lines, reinterpret_cast<uint8_t*>(window.data()), WIDE_W * 4,
                                     view, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeAndFit)->Arg(0)->Arg(1);

void BM_ComposeAndSmooth(benchmark::State& state) {
    set_screen(static_cast<int>(state.range(0)));
    std::vector<uint32_t> window(WIDE_W * WIDE_H);
    const kvr::host::ViewRect view = kvr::host::place_view(WIDE_W, WIDE_H, false, kvr::host::Scaling::Smooth);
    bool lines[kvr::host::SCREEN_HEIGHT];
    std::fill(std::begin(lines), std::end(lines), true);
    const kvr::host::ScreenSource screen = kvr::host::machine_screen();
    kvr::host::SmoothPainter painter;
    for (auto _ : state) {
        painter.paint(screen, lines, reinterpret_cast<uint8_t*>(window.data()), WIDE_W * 4, view, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeAndSmooth)->Arg(0)->Arg(1);

void BM_MemsetWideWindow(benchmark::State& state) {
    std::vector<uint32_t> window(WIDE_W * WIDE_H);
    int v = 0;
    for (auto _ : state) {
        std::memset(window.data(), ++v & 0xFF, window.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetWideWindow);

// The reference: a plain memset of the same window buffer.
void BM_MemsetWindow(benchmark::State& state) {
    std::vector<uint32_t> window(WINDOW_W * WINDOW_H);
    int v = 0;
    for (auto _ : state) {
        std::memset(window.data(), ++v & 0xFF, window.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetWindow);

}  // namespace

namespace {

// The native view's colours: a 2560 x 1600 picture of palette indices
// through the palette into a window buffer, a row at a time, against a
// memset of that buffer.
constexpr int NATIVE_W = 2560, NATIVE_H = 1600;

void BM_NativeColours(benchmark::State& state) {
    set_screen(0);
    std::vector<uint8_t> picture(static_cast<size_t>(NATIVE_W) * NATIVE_H);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i / 37) & 15);
    std::vector<uint32_t> window(static_cast<size_t>(NATIVE_W) * NATIVE_H);
    const kvr::host::PaletteRows palette(kvr::host::video().palette);
    for (auto _ : state) {
        for (int y = 0; y < NATIVE_H; ++y)
            palette.expand_run(picture.data() + static_cast<size_t>(y) * NATIVE_W,
                               window.data() + static_cast<size_t>(y) * NATIVE_W, NATIVE_W);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NativeColours)->Unit(benchmark::kMicrosecond);

void BM_MemsetNativeWindow(benchmark::State& state) {
    std::vector<uint32_t> window(static_cast<size_t>(NATIVE_W) * NATIVE_H);
    int v = 0;
    for (auto _ : state) {
        std::memset(window.data(), ++v & 0xFF, window.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetNativeWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
