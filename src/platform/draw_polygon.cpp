// Polygon fill: two edge chains walk down from the top vertex into the
// EdgeTable, then every row between them is filled.
#include "platform/draw.h"
#include "platform/draw_internal.h"

namespace kvr {

using draw_detail::clipped_span;
using draw_detail::current_pattern;
using draw_detail::effective_window;
using draw_detail::Pattern;
using draw_detail::Window;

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
    int32_t dx = xb - xa;
    int32_t d = dx >= 0 ? 1 : -1;
    int32_t dist = dx >= 0 ? dx : -dx;
    const draw_detail::Steps steps =
        draw_detail::divide_steps(static_cast<uint32_t>(dist), static_cast<uint32_t>(h));
    const int32_t q = steps.q;
    const uint32_t f = steps.f;
    uint32_t acc = 32768;
    int32_t x = xa;
    for (int32_t i = 0; i < h; ++i) {
        edge_table.x[row++][col] = static_cast<int16_t>(x);
        acc += f;
        x += (q + static_cast<int32_t>(acc >> 16)) * d;
        acc &= 0xFFFF;
    }
    // x is xb now; the chain's next edge starts on this row again.
    edge_table.x[row][col] = static_cast<int16_t>(x);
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
    uint8_t* page = draw_page_pixels();
    for (int32_t i = 0; i <= rows; ++i) {
        int32_t y = top + i;
        // Chains of a monotone outline stay within the window's rows; the
        // test keeps any other outline there too.
        if (y < w.ymin || y > w.ymax) continue;
        int32_t a = edge_table.x[i][0], b = edge_table.x[i][1];
        clipped_span(page, w, y, std::min(a, b), std::max(a, b), pat);
    }
}

}  // namespace kvr
