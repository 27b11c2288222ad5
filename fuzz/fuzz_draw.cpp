// Every drawing primitive with arbitrary coordinates and colours, in
// arbitrary order under one clip window: whatever they are given, they
// write palette indices 0..15 inside the clip window of the DrawPage and
// nothing anywhere else (the other page, the guard bytes around the pages,
// the rest of the machine state).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace {

using kvr::host::PAGE_HEIGHT;
using kvr::host::PAGE_WIDTH;

kvr::host::VideoState before;
kvr::host::VideoState after;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_draw: %s\n", what);
        std::abort();
    }
}

// Mostly near the screen, where the primitives really draw; sometimes
// anywhere in 16 bits, where their arithmetic is most at risk.
int16_t coordinate(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int16_t>();
    return static_cast<int16_t>(in.ConsumeIntegralInRange<int>(-64, 703));
}

struct Rect {
    int xmin, ymin, xmax, ymax;
};

// The clip windows the program sets, any window inside the page, or any
// window at all (cut to the page for the check).
Rect choose_window(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return {0, 0, 639, 399};
        case 1:
            return {0, 0, 639, 199};
        case 2:
            return {120, 0, 519, 399};
        case 3: {
            const int x0 = in.ConsumeIntegralInRange(0, 639), x1 = in.ConsumeIntegralInRange(0, 639);
            const int y0 = in.ConsumeIntegralInRange(0, 399), y1 = in.ConsumeIntegralInRange(0, 399);
            return {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0};
        }
        default:
            return {in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>(),
                    in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>()};
    }
}

void draw_one(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 8)) {
        case 0:
            kvr::apply_colour_code(in.ConsumeIntegral<uint8_t>());
            break;
        case 1: {
            const int16_t x = coordinate(in), y = coordinate(in);
            kvr::plot_pixel(x, y, in.ConsumeIntegral<uint8_t>());
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: {
            const int which = in.ConsumeIntegralInRange(0, 4);
            const int16_t x0 = coordinate(in), y0 = coordinate(in);
            const int16_t x1 = coordinate(in), y1 = coordinate(in);
            const uint8_t colour = in.ConsumeIntegral<uint8_t>();
            if (which == 0) kvr::draw_line(x0, y0, x1, y1, colour);
            if (which == 1) kvr::draw_thick_line(x0, y0, x1, y1, colour);
            if (which == 2) kvr::fill_box(x0, y0, x1, y1, colour);
            if (which == 3) kvr::draw_box_outline(x0, y0, x1, y1, colour);
            if (which == 4) kvr::draw_framed_box(x0, y0, x1, y1, colour, in.ConsumeIntegral<uint8_t>());
            break;
        }
        case 7: {
            const int count = in.ConsumeIntegralInRange(1, 24);
            std::vector<kvr::Point> v(static_cast<size_t>(count));
            for (auto& p : v) p = {coordinate(in), coordinate(in)};
            kvr::fill_polygon(count, in.ConsumeIntegral<uint8_t>(), v.data());
            break;
        }
        default: {
            const int16_t cx = coordinate(in), cy = coordinate(in);
            const int16_t r = in.ConsumeBool() ? in.ConsumeIntegral<int16_t>()
                                               : static_cast<int16_t>(in.ConsumeIntegralInRange(-2, 120));
            kvr::draw_circle(cx, cy, r, in.ConsumeIntegral<uint8_t>());
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kvr::host::reset_page_guards();
    auto& v = kvr::host::video();
    // Different old pixels on both pages, so that every write shows.
    for (int i = 0; i < kvr::host::PAGE_PIXELS; ++i) {
        v.pages[0].pixels[i] = static_cast<uint8_t>(i % 13);
        v.pages[1].pixels[i] = static_cast<uint8_t>(i % 11);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    auto& v = kvr::host::video();
    kvr::set_draw_page(in.ConsumeBool() ? 1 : 0);
    const Rect w = choose_window(in);
    kvr::set_clip_window(static_cast<int16_t>(w.xmin), static_cast<int16_t>(w.ymin),
                         static_cast<int16_t>(w.xmax), static_cast<int16_t>(w.ymax));
    kvr::apply_colour_code(0);
    kvr::fuzz::copy_bytes(&before, &v, sizeof before);

    for (int op = 0; op < 32 && in.remaining_bytes() > 0; ++op) draw_one(in);

    kvr::fuzz::copy_bytes(&after, &v, sizeof after);
    kvr::host::Page& drawn = after.pages[v.draw_page & 1];
    kvr::host::Page& old = before.pages[v.draw_page & 1];
    const int x0 = w.xmin < 0 ? 0 : w.xmin, x1 = w.xmax > PAGE_WIDTH - 1 ? PAGE_WIDTH - 1 : w.xmax;
    const int y0 = w.ymin < 0 ? 0 : w.ymin, y1 = w.ymax > PAGE_HEIGHT - 1 ? PAGE_HEIGHT - 1 : w.ymax;
    if (x0 <= x1) {
        for (int y = y0; y <= y1; ++y) {
            uint8_t* row = drawn.row(y);
            check(kvr::fuzz::all_at_most(row + x0, static_cast<size_t>(x1 - x0 + 1), 15),
                  "a pixel value outside 0..15");
            // Inside the window anything may have changed: take it over.
            kvr::fuzz::copy_bytes(old.row(y) + x0, row + x0, static_cast<size_t>(x1 - x0 + 1));
        }
    }
    check(kvr::host::page_guards_intact(), "a guard byte beside a page was written");
    check(kvr::fuzz::same_bytes(&before, &after, sizeof before),
          "something outside the clip window of the DrawPage changed");

    // Back to the old pixels for the next input.
    kvr::fuzz::copy_bytes(&v, &before, sizeof before);
    return 0;
}
