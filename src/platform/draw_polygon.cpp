// Polygon fill: two edge chains walk down from the top vertex into the
// EdgeTable, then every row between them is filled.
#include "platform/draw.h"
#include "platform/draw_internal.h"

namespace kvr {

using draw_detail::current_pattern;
using draw_detail::effective_window;
using draw_detail::Pattern;
using draw_detail::Window;
using draw_detail::write_span;

namespace {

// Enters one edge (ya <= yb) into column `col` from row `row` on, clipped
// to the window's rows; moves `row` by the edge's clipped height. A cut at
// the top moves the polygon's top row T to ymin.
void enter_edge(const Window& w, Point a, Point b, int col, int32_t& row, int32_t& top) {
    int32_t xa = a.x, ya = a.y, xb = b.x, yb = b.y;
    if (yb < w.ymin || ya > w.ymax) return;
    // The cut points lie between the end points, so they fit in 16 bits;
    // the 64-bit products keep far-off coordinates from overflowing.
    if (ya < w.ymin) {
        xa += static_cast<int32_t>(int64_t{xb - xa} * (w.ymin - ya) / (yb - ya));
        ya = w.ymin;
        top = w.ymin;
    }
    if (yb > w.ymax) {
        xb -= static_cast<int32_t>(int64_t{xb - xa} * (yb - w.ymax) / (yb - ya));
        yb = w.ymax;
    }
    int32_t h = yb - ya;
    if (h == 0) return;
    // Within a window of at most 400 rows a chain never passes the table's
    // end; the check only guards against a broken invariant.
    if (row + h >= EDGE_TABLE_ROWS) return;
    const int32_t dx = xb - xa;
    const int32_t d = dx >= 0 ? 1 : -1;
    const int32_t dist = dx >= 0 ? dx : -dx;
    const draw_detail::Steps steps =
        draw_detail::divide_steps(static_cast<uint32_t>(dist), static_cast<uint32_t>(h));
    // Row i lies at xa + d x (i q + (32768 + i f) / 65536): one 16.16
    // accumulator that starts at one half and steps by q + f / 65536. It
    // stays below 2^32: at row h it is 32768 + dist x 65536 at most, and
    // dist < 65536 for points of 16-bit coordinates.
    const uint32_t step = (static_cast<uint32_t>(steps.q) << 16) + steps.f;
    uint32_t acc = 32768;
    int16_t* out = &edge_table.x[row][col];
    int16_t* const end = out + 2 * (h + 1);
    if (d > 0) {
#pragma GCC unroll 4
        for (; out != end; out += 2, acc += step)
            *out = static_cast<int16_t>(xa + static_cast<int32_t>(acc >> 16));
    } else {
#pragma GCC unroll 4
        for (; out != end; out += 2, acc += step)
            *out = static_cast<int16_t>(xa - static_cast<int32_t>(acc >> 16));
    }
    // Row h holds xb: the chain's next edge starts on that row again.
    row += h;
}

// Walks from vertex t in direction step (+1 chain A, -1 chain B) while the
// outline does not rise; returns the number of rows the chain moved on.
int32_t enter_chain(const Window& w, int count, const Point* v, int t, int step, int col, int32_t& top) {
    int32_t row = 0;
    int cur = t;
    // A chain cannot pass all vertices: the outline returns to the top
    // vertex, and not all vertices share its row. The bound is a safeguard.
    for (int k = 0; k < count; ++k) {
        int next = cur + step;
        if (next == count) next = 0;
        if (next < 0) next = count - 1;
        if (v[next].y < v[cur].y) break;
        enter_edge(w, v[cur], v[next], col, row, top);
        cur = next;
    }
    return row;
}

}  // namespace

void fill_polygon(int count, uint8_t colour, const Point* vertices) {
    if (count < 1 || vertices == nullptr) return;
    Window w = effective_window();
    if (w.empty()) return;

    // Top vertex: the first one on the smallest y.
    int t = 0;
    int32_t top_y = vertices[0].y;
    int differing = 0;
    for (int i = 1; i < count; ++i) {
        if (vertices[i].y != top_y) ++differing;
        if (vertices[i].y < top_y) {
            top_y = vertices[i].y;
            t = i;
        }
    }
    if (differing == 0) return;  // all on one row

    int32_t top = top_y;
    enter_chain(w, count, vertices, t, +1, 0, top);
    int32_t rows = enter_chain(w, count, vertices, t, -1, 1, top);
    if (rows <= 0) return;

    Pattern pat = current_pattern(colour);
    // Chains of a monotone outline stay within the window's rows; the row
    // range keeps any other outline there too.
    const int32_t first = std::max<int32_t>(0, w.ymin - top);
    const int32_t last = std::min<int32_t>(rows, w.ymax - top);
    uint8_t* row = draw_detail::page_row(draw_page_pixels(), top + first);
    for (int32_t i = first; i <= last; ++i, row += host::PAGE_WIDTH) {
        const int32_t a = edge_table.x[i][0], b = edge_table.x[i][1];
        const int32_t left = std::min(a, b), right = std::max(a, b);
        if (right < w.xmin || left > w.xmax) continue;
        write_span(row, std::max(left, w.xmin), std::min(right, w.xmax), pat);
    }
}

}  // namespace kvr
