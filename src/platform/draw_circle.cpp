// Circles and discs traced in half-row steps: a side phase that walks the
// left and right flanks, then an end phase for the top and bottom caps.
#include "platform/draw.h"
#include "platform/draw_internal.h"

namespace kvr {

using draw_detail::clipped_span;
using draw_detail::current_pattern;
using draw_detail::effective_window;
using draw_detail::page_row;
using draw_detail::Pattern;
using draw_detail::Window;

namespace {

struct CircleEmitter {
    uint8_t* page;
    const Window& w;
    const Pattern& pat;
    bool fill;

    void row(int32_t y, int32_t l, int32_t r) const {
        if (y < w.ymin || y > w.ymax) return;
        if (fill) {
            clipped_span(page, w, y, l, r, pat);
            return;
        }
        uint8_t* p = page_row(page, y);
        if (l >= w.xmin && l <= w.xmax) p[l] = pat.px[l & 7];
        if (r >= w.xmin && r <= w.xmax) p[r] = pat.px[r & 7];
    }
    void operator()(int32_t l, int32_t r, int32_t up, int32_t down) const {
        row(up, l, r);
        row(down, l, r);
    }
};

}  // namespace

void draw_circle(int16_t cx, int16_t cy, int16_t r, uint8_t colour) {
    // Radii below 1 have no shape; they draw nothing.
    if (r < 1) return;
    Window w = effective_window();
    if (w.empty()) return;
    Pattern pat = current_pattern(colour);
    CircleEmitter emit{draw_page_pixels(), w, pat, (colour & CIRCLE_FILL_BITS) != 0};
    // 32-bit throughout: cx +- R can leave the 16-bit range.
    const int32_t R = r - 1;

    // Side phase.
    {
        int32_t l = cx - R, rt = cx + R, up = cy, down = cy;
        int32_t e = R - 1, s = 1, m = 2 * R;
        bool toggle = false;
        for (;;) {
            emit(l, rt, up, down);
            if (m < s) break;
            toggle = !toggle;
            if (!toggle) {
                --up;
                ++down;
            }
            e -= s;
            s += 2;
            if (e < 0) {
                ++l;
                --rt;
                m -= 2;
                e += m;
            }
        }
    }
    // End phase.
    {
        int32_t l = cx, rt = cx, up = cy - R / 2, down = cy + R / 2;
        int32_t e = R - 1, s = 1, m = 2 * R;
        bool toggle = false;
        for (;;) {
            emit(l, rt, up, down);
            if (m < s) break;
            --l;
            ++rt;
            e -= s;
            s += 2;
            if (e < 0) {
                toggle = !toggle;
                if (!toggle) {
                    ++up;
                    --down;
                }
                m -= 2;
                e += m;
            }
        }
    }
}

}  // namespace kvr
