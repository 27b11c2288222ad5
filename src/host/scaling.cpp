#include "host/scaling.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kvr::host {

ViewRect fit_view(int out_w, int out_h) {
    ViewRect r;
    if (out_w <= 0 || out_h <= 0) return r;
    int scale = std::min(out_w / SCREEN_WIDTH, out_h / SCREEN_HEIGHT);
    if (scale >= 1) {
        r.w = SCREEN_WIDTH * scale;
        r.h = SCREEN_HEIGHT * scale;
    } else if (static_cast<int64_t>(out_w) * SCREEN_HEIGHT <= static_cast<int64_t>(out_h) * SCREEN_WIDTH) {
        r.w = out_w;
        r.h = std::max(1, static_cast<int>(static_cast<int64_t>(out_w) * SCREEN_HEIGHT / SCREEN_WIDTH));
    } else {
        r.h = out_h;
        r.w = std::max(1, static_cast<int>(static_cast<int64_t>(out_h) * SCREEN_WIDTH / SCREEN_HEIGHT));
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

int fitting_scale(int wanted, int area_w, int area_h) {
    int scale = std::max(1, wanted);
    while (scale > 1 && (SCREEN_WIDTH * scale > area_w || SCREEN_HEIGHT * scale > area_h)) --scale;
    return scale;
}

RowBand scaled_rows(const ViewRect& view, int first_row, int rows) {
    RowBand band;
    if (view.h <= 0 || rows <= 0) return band;
    // The window rows whose source row lies in the range.
    band.first = view.y + static_cast<int>((int64_t{first_row} * view.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    band.end =
        view.y + static_cast<int>((int64_t{first_row + rows} * view.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    return band;
}

namespace {

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define KVR_VECTOR_WIDEN 1
// Four pixels in one vector; loads and stores go through memcpy, so any
// alignment will do.
typedef uint32_t Pixels4 __attribute__((vector_size(16)));

inline Pixels4 load4(const uint32_t* p) {
    Pixels4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(uint32_t* p, Pixels4 v) { std::memcpy(p, &v, sizeof v); }

// Widens n pixels (a multiple of 4) by `Scale`, four source pixels at a
// time.
template <int Scale>
void widen_vector(const uint32_t* src, int n, uint32_t* dst) {
    for (int x = 0; x < n; x += 4, src += 4, dst += 4 * Scale) {
        const Pixels4 v = load4(src);
        if constexpr (Scale == 2) {
            store4(dst, __builtin_shufflevector(v, v, 0, 0, 1, 1));
            store4(dst + 4, __builtin_shufflevector(v, v, 2, 2, 3, 3));
        } else if constexpr (Scale == 3) {
            store4(dst, __builtin_shufflevector(v, v, 0, 0, 0, 1));
            store4(dst + 4, __builtin_shufflevector(v, v, 1, 1, 2, 2));
            store4(dst + 8, __builtin_shufflevector(v, v, 2, 3, 3, 3));
        } else {
            static_assert(Scale == 4);
            store4(dst, __builtin_shufflevector(v, v, 0, 0, 0, 0));
            store4(dst + 4, __builtin_shufflevector(v, v, 1, 1, 1, 1));
            store4(dst + 8, __builtin_shufflevector(v, v, 2, 2, 2, 2));
            store4(dst + 12, __builtin_shufflevector(v, v, 3, 3, 3, 3));
        }
    }
}
#endif

// One window row of a view that is no whole multiple: column[x] is the
// screen column that window column x shows.
void map_columns(const uint32_t* line, const int* column, int w, uint32_t* dst) {
    for (int x = 0; x < w; ++x) dst[x] = line[column[x]];
}

std::vector<int> column_map(const ViewRect& view) {
    std::vector<int> column(static_cast<size_t>(std::max(view.w, 0)));
    for (int x = 0; x < view.w; ++x)
        column[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * SCREEN_WIDTH / view.w);
    return column;
}

// The whole scale of a view, or 0 when it is none.
int whole_scale(const ViewRect& view) {
    const int scale = view.w / SCREEN_WIDTH;
    return scale >= 1 && view.w == SCREEN_WIDTH * scale && view.h == SCREEN_HEIGHT * scale ? scale : 0;
}

uint32_t* dst_row(uint8_t* dst, int pitch, const ViewRect& view, int y) {
    return reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * pitch) + view.x;
}

// Writes one composed screen line into its window rows at a whole scale:
// widened once, then copied down.
void put_scaled_line(const uint32_t* line, int y, uint8_t* dst, int pitch, const ViewRect& view, int scale) {
    uint32_t* first = dst_row(dst, pitch, view, view.y + y * scale);
    widen_line(line, SCREEN_WIDTH, first, scale);
    for (int k = 1; k < scale; ++k)
        std::memcpy(dst_row(dst, pitch, view, view.y + y * scale + k), first,
                    static_cast<size_t>(view.w) * sizeof(uint32_t));
}

}  // namespace

void widen_line_portable(const uint32_t* src, int n, uint32_t* dst, int scale) {
    if (scale == 1) {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
        return;
    }
    for (int x = 0; x < n; ++x)
        for (int k = 0; k < scale; ++k) dst[x * scale + k] = src[x];
}

void widen_line(const uint32_t* src, int n, uint32_t* dst, int scale) {
#ifdef KVR_VECTOR_WIDEN
    if (scale >= 2 && scale <= 4) {
        const int head = n & ~3;
        if (scale == 2) widen_vector<2>(src, head, dst);
        if (scale == 3) widen_vector<3>(src, head, dst);
        if (scale == 4) widen_vector<4>(src, head, dst);
        widen_line_portable(src + head, n - head, dst + head * scale, scale);
        return;
    }
#endif
    widen_line_portable(src, n, dst, scale);
}

void scale_picture(const uint32_t* src, uint8_t* dst, int pitch, const ViewRect& view, int first_row,
                   int rows) {
    if (view.w <= 0 || view.h <= 0) return;
    if (first_row < 0) {
        rows += first_row;
        first_row = 0;
    }
    rows = std::min(rows, SCREEN_HEIGHT - first_row);
    if (rows <= 0) return;
    if (const int scale = whole_scale(view)) {
        for (int y = first_row; y < first_row + rows; ++y)
            put_scaled_line(src + y * SCREEN_WIDTH, y, dst, pitch, view, scale);
        return;
    }
    const std::vector<int> column = column_map(view);
    const RowBand band = scaled_rows(view, first_row, rows);
    for (int y = band.first; y < band.end; ++y) {
        const int sy = static_cast<int>(int64_t{y - view.y} * SCREEN_HEIGHT / view.h);
        map_columns(src + sy * SCREEN_WIDTH, column.data(), view.w, dst_row(dst, pitch, view, y));
    }
}

void compose_into_view(const ScreenSource& screen, const bool* lines, uint8_t* dst, int pitch,
                       const ViewRect& view, const Overlay* overlay) {
    if (view.w <= 0 || view.h <= 0) return;
    LineComposer composer(screen);
    const RowBand over = overlay ? overlay->lines() : RowBand{};
    auto overlaid = [&](int y) { return y >= over.first && y < over.end; };
    uint32_t line[SCREEN_WIDTH];
    const int scale = whole_scale(view);
    const std::vector<int> column = scale ? std::vector<int>{} : column_map(view);
    // In 200-line mode a line that shows the same graphics row as the one
    // just written, with no text or overlay on either, is a copy of it.
    int plain_line = -1;  // the last line written that was graphics alone
    // A window row written wholly in one colour, and that colour.
    const uint32_t* solid_row = nullptr;
    uint32_t solid_colour = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (!lines[y]) continue;
        uint32_t colour = 0;
        if (scale && !overlaid(y) && composer.solid_line(y, colour)) {
            // Wholly one colour (a closed curtain): no composing; the first
            // such window row is filled, the others are copies of it.
            for (int k = 0; k < scale; ++k) {
                uint32_t* row = dst_row(dst, pitch, view, view.y + y * scale + k);
                if (solid_row && solid_colour == colour) {
                    std::memcpy(row, solid_row, static_cast<size_t>(view.w) * sizeof(uint32_t));
                } else {
                    std::fill_n(row, view.w, colour);
                    solid_row = row;
                    solid_colour = colour;
                }
            }
            plain_line = -1;
            continue;
        }
        const bool plain = !overlaid(y) && !composer.has_text(y);
        if (scale && plain && screen.lines200 && (y & 1) && plain_line == y - 1) {
            for (int k = 0; k < scale; ++k)
                std::memcpy(dst_row(dst, pitch, view, view.y + y * scale + k),
                            dst_row(dst, pitch, view, view.y + (y - 1) * scale),
                            static_cast<size_t>(view.w) * sizeof(uint32_t));
            continue;
        }
        plain_line = plain ? y : -1;
        if (plain && (scale == 1 || scale == 2)) {
            // The graphics alone, through the palette straight into the
            // window row at its scale.
            uint32_t* first = dst_row(dst, pitch, view, view.y + y * scale);
            composer.plain_line(y, first, scale);
            if (scale == 2)
                std::memcpy(dst_row(dst, pitch, view, view.y + y * scale + 1), first,
                            static_cast<size_t>(view.w) * sizeof(uint32_t));
            continue;
        }
        composer.line(y, line);
        if (overlaid(y)) overlay->draw_line(y, line);
        if (scale) {
            put_scaled_line(line, y, dst, pitch, view, scale);
            continue;
        }
        const RowBand band = scaled_rows(view, y, 1);
        for (int r = band.first; r < band.end; ++r)
            map_columns(line, column.data(), view.w, dst_row(dst, pitch, view, r));
    }
}

}  // namespace kvr::host
