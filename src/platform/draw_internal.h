// Shared internals of the drawing primitives: the effective clip window and
// the span writer that applies the colour and write rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace kvr::draw_detail {

// The ClipWindow cut down to the page, so that no primitive can address a
// pixel outside the 640 x 400 page whatever window the program sets. For
// every window the program uses (always within the page) it is the
// ClipWindow itself.
struct Window {
    int32_t xmin, ymin, xmax, ymax;
    bool empty() const { return xmin > xmax || ymin > ymax; }
};

inline Window effective_window() {
    Window w;
    w.xmin = std::max<int32_t>(clip_window.xmin, 0);
    w.ymin = std::max<int32_t>(clip_window.ymin, 0);
    w.xmax = std::min<int32_t>(clip_window.xmax, host::PAGE_WIDTH - 1);
    w.ymax = std::min<int32_t>(clip_window.ymax, host::PAGE_HEIGHT - 1);
    return w;
}

// The eight pixel values that the write rule gives a covered pixel, by
// column x mod 8 (the tile bit at position 7 - x mod 8 of each plane).
struct Pattern {
    alignas(8) uint8_t px[8];
    bool solid;  // all eight equal: a plain memset
};

inline Pattern make_pattern(uint8_t colour, const uint8_t tile[4]) {
    Pattern p;
    for (int j = 0; j < 8; ++j) {
        uint8_t v = 0;
        for (int k = 0; k < 4; ++k)
            if ((colour >> k) & 1 && (tile[k] >> (7 - j)) & 1) v |= static_cast<uint8_t>(1 << k);
        p.px[j] = v;
    }
    p.solid = true;
    for (int j = 1; j < 8; ++j)
        if (p.px[j] != p.px[0]) p.solid = false;
    return p;
}

// The pattern of the current HalftoneState for a colour's low nibble.
inline Pattern current_pattern(uint8_t colour) {
    return make_pattern(colour & 15, halftone_state.tile);
}

// Writes pixels left..right of one page row; the caller has clipped them
// to the page (0 <= left, right <= 639); left > right writes nothing.
inline void write_span(uint8_t* row, int32_t left, int32_t right, const Pattern& p) {
    if (left > right) return;
    if (p.solid) {
        std::memset(row + left, p.px[0], static_cast<size_t>(right - left + 1));
        return;
    }
    int32_t x = left;
    while (x <= right && (x & 7) != 0) {
        row[x] = p.px[x & 7];
        ++x;
    }
    while (x + 7 <= right) {
        std::memcpy(row + x, p.px, 8);
        x += 8;
    }
    while (x <= right) {
        row[x] = p.px[x & 7];
        ++x;
    }
}

inline uint8_t* page_row(int32_t y) { return draw_page_pixels() + y * host::PAGE_WIDTH; }

// A span clipped to the window's columns; y must lie within the window.
inline void clipped_span(const Window& w, int32_t y, int32_t left, int32_t right,
                         const Pattern& p) {
    if (right < w.xmin || left > w.xmax) return;
    write_span(page_row(y), std::max(left, w.xmin), std::min(right, w.xmax), p);
}

}  // namespace kvr::draw_detail
