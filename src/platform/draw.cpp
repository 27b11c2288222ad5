#include "platform/draw.h"

#include "platform/draw_internal.h"

namespace kvr {

ClipWindow clip_window;
HalftoneState halftone_state;
EdgeTable edge_table;

using draw_detail::clipped_span;
using draw_detail::current_pattern;
using draw_detail::effective_window;
using draw_detail::page_row;
using draw_detail::Pattern;
using draw_detail::Window;
using draw_detail::write_span;

void set_clip_window(int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax) {
    clip_window.xmin = xmin;
    clip_window.ymin = ymin;
    clip_window.xmax = xmax;
    clip_window.ymax = ymax;
    clip_window.first_row_offset = int32_t{ymin} * 80;
    clip_window.last_row_offset = int32_t{ymax} * 80 + 79;
}

uint8_t apply_colour_code(uint8_t colour_code) {
    // The flags are not in plane order: 0x80 B, 0x20 R, 0x40 G, 0x10 I.
    static constexpr uint8_t FLAG[4] = {0x80, 0x20, 0x40, 0x10};
    for (int k = 0; k < 4; ++k) halftone_state.tile[k] = (colour_code & FLAG[k]) ? 0xAA : 0xFF;
    return colour_code & 0x0F;
}

void plot_pixel(int16_t x, int16_t y, uint8_t colour) {
    Window w = effective_window();
    if (x < w.xmin || x > w.xmax || y < w.ymin || y > w.ymax) return;
    page_row(draw_page_pixels(), y)[x] = colour & 0x0F;
}

void fill_span(int16_t y, int16_t left, int16_t right, uint8_t colour) {
    // Callers pass spans they have clipped; cutting again to the window
    // keeps a careless caller inside the page.
    Window w = effective_window();
    if (w.empty() || y < w.ymin || y > w.ymax) return;
    clipped_span(draw_page_pixels(), w, y, left, right, current_pattern(colour));
}

namespace {

// The end points of a clipped line: S = (xs, ys) on top, E = (xe, ye).
struct Segment {
    int32_t xs, ys, xe, ye;
};

// Cuts the line to the window with the truncating arithmetic of the
// original (each step on the values the previous steps left). The 64-bit
// products keep coordinates far off the screen exact instead of wrapping;
// every interpolated value lies between the end points, so it stays small.
bool clip_line(const Window& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Segment& out) {
    if (w.empty()) return false;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (y1 < w.ymin || y0 > w.ymax) return false;
    if (y0 < w.ymin) {
        x0 += static_cast<int32_t>(int64_t{x1 - x0} * (w.ymin - y0) / (y1 - y0));
        y0 = w.ymin;
    }
    if (y1 > w.ymax) {
        x1 -= static_cast<int32_t>(int64_t{x1 - x0} * (y1 - w.ymax) / (y1 - y0));
        y1 = w.ymax;
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x1 < w.xmin || x0 > w.xmax) return false;
    if (x0 < w.xmin) {
        y0 += static_cast<int32_t>(int64_t{w.xmin - x0} * (y1 - y0) / (x1 - x0));
        x0 = w.xmin;
    }
    if (x1 > w.xmax) {
        y1 -= static_cast<int32_t>(int64_t{x1 - w.xmax} * (y1 - y0) / (x1 - x0));
        x1 = w.xmax;
    }
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    out = {x0, y0, x1, y1};
    return true;
}

// Walks a clipped line one row at a time in units of `unit` pixels (1 for
// pixels, 2 for pairs): per row a run of q units plus the carry of a 16.16
// accumulator that starts at one half. Calls run(y, p, n, d) for each row
// with the run's first position p, its length n (0: the single position p)
// and its direction d, and run(ye, p, 0, d) for the end position.
template <typename Run>
void walk_line(const Segment& s, int32_t start, int32_t unit, Run run) {
    int32_t rows = s.ye - s.ys + 1;
    int32_t dx = s.xe - s.xs;
    int32_t d = dx >= 0 ? 1 : -1;
    int32_t dist = dx >= 0 ? dx : -dx;
    int32_t div = unit * rows;
    const draw_detail::Steps steps =
        draw_detail::divide_steps(static_cast<uint32_t>(dist), static_cast<uint32_t>(div));
    const int32_t q = steps.q;
    const uint32_t f = steps.f;
    uint32_t acc = 32768;
    int32_t p = start;
    for (int32_t y = s.ys; y <= s.ye; ++y) {
        acc += f;
        int32_t n = q + static_cast<int32_t>(acc >> 16);
        acc &= 0xFFFF;
        run(y, p, n, d);
        p += n * d;
    }
    run(s.ye, p, 0, d);
}

}  // namespace

void draw_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
    Window w = effective_window();
    Segment s;
    if (!clip_line(w, x0, y0, x1, y1, s)) return;
    Pattern pat = current_pattern(colour);
    uint8_t* page = draw_page_pixels();
    // Runs stay between the clipped end points, so they lie in the window.
    walk_line(s, s.xs, 1, [&](int32_t y, int32_t p, int32_t n, int32_t d) {
        int32_t last = n == 0 ? p : p + (n - 1) * d;
        write_span(page_row(page, y), std::min(p, last), std::max(p, last), pat);
    });
}

void draw_thick_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
    Window w = effective_window();
    Segment s;
    if (!clip_line(w, x0, y0, x1, y1, s)) return;
    Pattern pat = current_pattern(colour);
    uint8_t* page = draw_page_pixels();
    // Positions are pair indices (pixels 2P and 2P + 1). The final pair can
    // lie one pair past the end point; pixels outside the window's columns
    // (that pair at the window's or the page's border) are dropped.
    walk_line(s, s.xs / 2, 2, [&](int32_t y, int32_t p, int32_t n, int32_t d) {
        int32_t last = n == 0 ? p : p + (n - 1) * d;
        clipped_span(page, w, y, 2 * std::min(p, last), 2 * std::max(p, last) + 1, pat);
    });
}

namespace {

// Clips a box to the window; false when nothing of it is visible.
bool clip_box(const Window& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t& left, int32_t& top,
              int32_t& right, int32_t& bottom) {
    if (w.empty()) return false;
    top = std::max(std::min(y0, y1), w.ymin);
    bottom = std::min(std::max(y0, y1), w.ymax);
    if (bottom < top) return false;
    left = std::min(x0, x1);
    right = std::max(x0, x1);
    if (right < w.xmin || left > w.xmax) return false;
    left = std::max(left, w.xmin);
    right = std::min(right, w.xmax);
    return true;
}

}  // namespace

void fill_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
    Window w = effective_window();
    int32_t left, top, right, bottom;
    if (!clip_box(w, x0, y0, x1, y1, left, top, right, bottom)) return;
    Pattern pat = current_pattern(colour);
    uint8_t* page = draw_page_pixels();
    for (int32_t y = top; y <= bottom; ++y) write_span(page_row(page, y), left, right, pat);
}

void draw_box_outline(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
    Window w = effective_window();
    int32_t left, top, right, bottom;
    if (!clip_box(w, x0, y0, x1, y1, left, top, right, bottom)) return;
    Pattern pat = current_pattern(colour);
    uint8_t* page = draw_page_pixels();
    write_span(page_row(page, top), left, right, pat);
    if (bottom == top) return;
    for (int32_t y = top + 1; y <= bottom; ++y) {
        uint8_t* row = page_row(page, y);
        row[left] = pat.px[left & 7];
        row[right] = pat.px[right & 7];
    }
    write_span(page_row(page, bottom), left, right, pat);
}

void draw_framed_box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t frame_colour,
                     uint8_t fill_colour) {
    fill_box(x0, y0, x1, y1, fill_colour);
    draw_box_outline(x0, y0, x1, y1, frame_colour);
}

}  // namespace kvr
