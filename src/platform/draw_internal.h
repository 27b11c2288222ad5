// Shared internals of the drawing primitives: the effective clip window and
// the span writer that applies the colour and write rule.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace kvr::draw_detail {

// While a PreparedLayer is being drawn (platform/layer.h), the off-screen
// page that draw_page_pixels gives instead of the DrawPage; else null.
extern uint8_t* offscreen_pixels;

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

// The quotient q = dist / h and the 16-bit fraction f = (dist % h) x 65536
// / h with which edges and lines step their 16.16 accumulators. Divisors
// below RECIPROCAL_LIMIT (every height or row count a window can give)
// multiply by the reciprocal 2^64 / h rounded up instead of dividing
// twice; for 32-bit dividends and such divisors the high 64 bits of that
// product are exactly the quotient. Larger divisors divide.
struct Steps {
    int32_t q;
    uint32_t f;
};
constexpr uint32_t RECIPROCAL_LIMIT = 1024;
struct ReciprocalTable {
    uint64_t c[RECIPROCAL_LIMIT];
    constexpr ReciprocalTable() : c() {
        for (uint32_t h = 2; h < RECIPROCAL_LIMIT; ++h) c[h] = ~uint64_t{0} / h + 1;
    }
};
inline constexpr ReciprocalTable RECIPROCALS{};

inline Steps divide_steps(uint32_t dist, uint32_t h) {
    if (h == 1) return {static_cast<int32_t>(dist), 0};
#ifdef __SIZEOF_INT128__
    if (h < RECIPROCAL_LIMIT) {
        const uint64_t c = RECIPROCALS.c[h];
        const auto q = static_cast<uint32_t>((static_cast<unsigned __int128>(c) * dist) >> 64);
        const uint32_t r = dist - q * h;
        const auto f = static_cast<uint32_t>((static_cast<unsigned __int128>(c) * (r << 16)) >> 64);
        return {static_cast<int32_t>(q), f};
    }
#endif
    return {static_cast<int32_t>(dist / h), (dist % h) * 65536 / h};
}

// The eight pixel values that the write rule gives a covered pixel, by
// column x mod 8 (the tile bit at position 7 - x mod 8 of each plane).
// The eight repeat once more, so that the eight bytes from px + (x mod 8)
// are the values of columns x .. x + 7.
struct Pattern {
    alignas(8) uint8_t px[16];
    bool solid;  // all eight equal: one value for every column
};

// Byte j of SPREAD[t] is bit 7 - j of the tile byte t: the tile's bit for
// each of the eight columns it covers.
struct SpreadTable {
    uint64_t v[256];
    constexpr SpreadTable() : v() {
        for (int t = 0; t < 256; ++t)
            for (int j = 0; j < 8; ++j) v[t] |= static_cast<uint64_t>((t >> (7 - j)) & 1) << (8 * j);
    }
};
inline constexpr SpreadTable SPREAD{};

inline Pattern make_pattern(uint8_t colour, const uint8_t tile[4]) {
    // Colour bit k of every column, as eight bytes side by side.
    uint64_t all = 0;
    for (int k = 0; k < 4; ++k)
        if ((colour >> k) & 1) all |= SPREAD.v[tile[k]] << k;
    Pattern p;
    if constexpr (std::endian::native == std::endian::little) {
        // Byte j of `all` is column j's value already.
        std::memcpy(p.px, &all, 8);
        std::memcpy(p.px + 8, &all, 8);
    } else {
        for (int j = 0; j < 16; ++j) p.px[j] = static_cast<uint8_t>(all >> (8 * (j & 7)));
    }
    p.solid = all == (all & 0xFF) * 0x0101010101010101ull;
    return p;
}

// The pattern of the current HalftoneState for a colour's low nibble.
inline Pattern current_pattern(uint8_t colour) { return make_pattern(colour & 15, halftone_state.tile); }

// n bytes of value v from d. Short runs, which most rows of small shapes
// and lines are, take a few overlapping word stores instead of a call.
[[gnu::always_inline]] inline void fill_bytes(uint8_t* d, size_t n, uint8_t v) {
    if (n > 32) {
        std::memset(d, v, n);
        return;
    }
    const uint64_t w = 0x0101010101010101ull * v;
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) std::memcpy(d + i, &w, 8);
        std::memcpy(d + n - 8, &w, 8);
    } else if (n >= 4) {
        std::memcpy(d, &w, 4);
        std::memcpy(d + n - 4, &w, 4);
    } else if (n >= 2) {
        std::memcpy(d, &w, 2);
        std::memcpy(d + n - 2, &w, 2);
    } else if (n == 1) {
        *d = v;
    }
}

// Writes pixels left..right of one page row; the caller has clipped them
// to the page (0 <= left, right <= 639); left > right writes nothing.
[[gnu::always_inline]] inline void write_span(uint8_t* row, int32_t left, int32_t right, const Pattern& p) {
    if (left > right) return;
    const size_t n = static_cast<size_t>(right - left + 1);
    if (p.solid) {
        fill_bytes(row + left, n, p.px[0]);
        return;
    }
    // Chunks of the pattern in its phase at their first column: eight
    // columns at a time, the last chunk overlapping the one before.
    auto chunk = [&](size_t at, size_t len) { std::memcpy(row + left + at, p.px + ((left + at) & 7), len); };
    if (n >= 32) {
        // Long spans (the half-toned mountains) 32 columns at a time.
        // block[k] is the value of column left + k (and of left + k + 8).
        uint8_t block[40];
        for (int i = 0; i < 5; ++i) std::memcpy(block + 8 * i, p.px + (left & 7), 8);
        for (size_t i = 0; i + 32 <= n; i += 32) std::memcpy(row + left + i, block, 32);
        std::memcpy(row + left + n - 32, block + ((n - 32) & 7), 32);
    } else if (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p.px + (left & 7), 8);
        for (size_t i = 0; i + 8 <= n; i += 8) std::memcpy(row + left + i, &w, 8);
        chunk(n - 8, 8);
    } else if (n >= 4) {
        chunk(0, 4);
        chunk(n - 4, 4);
    } else if (n >= 2) {
        chunk(0, 2);
        chunk(n - 2, 2);
    } else {
        chunk(0, 1);
    }
}

// Row y of a page whose first pixel is `page`. Primitives fetch the
// DrawPage (draw_page_pixels) once per call, not once per row.
inline uint8_t* page_row(uint8_t* page, int32_t y) { return page + y * host::PAGE_WIDTH; }

// A span clipped to the window's columns; y must lie within the window.
[[gnu::always_inline]] inline void clipped_span(uint8_t* page, const Window& w, int32_t y, int32_t left,
                                                int32_t right, const Pattern& p) {
    if (right < w.xmin || left > w.xmax) return;
    write_span(page_row(page, y), std::max(left, w.xmin), std::min(right, w.xmax), p);
}

}  // namespace kvr::draw_detail
