#include "host/scaling.h"

#include <algorithm>
#include <cmath>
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

ViewRect place_view(int out_w, int out_h, bool four_three, Scaling scaling) {
    ViewRect r;
    if (out_w <= 0 || out_h <= 0) return r;
    if (!four_three && scaling == Scaling::Integer) return fit_view(out_w, out_h);
    // The shape: 16:10 for square pixels, 4:3 for the original monitor.
    const int64_t shape_w = four_three ? 4 : SCREEN_WIDTH, shape_h = four_three ? 3 : SCREEN_HEIGHT;
    r.h = static_cast<int>(std::min<int64_t>(out_h, int64_t{out_w} * shape_h / shape_w));
    r.w = static_cast<int>(std::min<int64_t>(out_w, int64_t{r.h} * shape_w / shape_h));
    if (r.w <= 0 || r.h <= 0) return ViewRect{};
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

// The columns of a view that is no whole multiple: column[x] is the screen
// column that window column x shows; for a view at least 640 wide, run[i]
// is how many window columns screen column i covers (the widest `widest`).
struct ColumnMap {
    std::vector<int> column;
    std::vector<uint8_t> run;
    int widest = 0;
};

ColumnMap column_map(const ViewRect& view) {
    ColumnMap map;
    map.column.resize(static_cast<size_t>(std::max(view.w, 0)));
    for (int x = 0; x < view.w; ++x)
        map.column[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * SCREEN_WIDTH / view.w);
    if (view.w >= SCREEN_WIDTH && view.w < SCREEN_WIDTH * 255) {
        map.run.assign(SCREEN_WIDTH, 0);
        for (int x = 0; x < view.w; ++x) ++map.run[static_cast<size_t>(map.column[static_cast<size_t>(x)])];
        map.widest = *std::max_element(map.run.begin(), map.run.end());
    }
    return map;
}

// Each screen pixel `Widest` times, advancing by its run: the extra copies
// are overwritten by the next pixel's. The last pixel is written exactly.
template <int Widest>
void stretch_runs(const uint32_t* line, const uint8_t* run, uint32_t* dst) {
    for (int i = 0; i < SCREEN_WIDTH - 1; ++i) {
        const uint32_t c = line[i];
        for (int k = 0; k < Widest; ++k) dst[k] = c;
        dst += run[i];
    }
    for (int k = 0; k < run[SCREEN_WIDTH - 1]; ++k) dst[k] = line[SCREEN_WIDTH - 1];
}

// One window row of a view that is no whole multiple.
void map_columns(const uint32_t* line, const ColumnMap& map, int w, uint32_t* dst) {
    switch (map.widest) {
        case 2:
            return stretch_runs<2>(line, map.run.data(), dst);
        case 3:
            return stretch_runs<3>(line, map.run.data(), dst);
        case 4:
            return stretch_runs<4>(line, map.run.data(), dst);
        case 5:
            return stretch_runs<5>(line, map.run.data(), dst);
        case 6:
            return stretch_runs<6>(line, map.run.data(), dst);
        default:
            for (int x = 0; x < w; ++x) dst[x] = line[map.column[static_cast<size_t>(x)]];
    }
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

// Writes one composed screen line into its window rows at a scale that is
// no whole multiple: mapped once, then copied down.
void put_mapped_line(const uint32_t* line, int y, const ColumnMap& column, uint8_t* dst, int pitch,
                     const ViewRect& view) {
    const RowBand band = scaled_rows(view, y, 1);
    if (band.end <= band.first) return;
    uint32_t* first = dst_row(dst, pitch, view, band.first);
    map_columns(line, column, view.w, first);
    for (int r = band.first + 1; r < band.end; ++r)
        std::memcpy(dst_row(dst, pitch, view, r), first, static_cast<size_t>(view.w) * sizeof(uint32_t));
}

// a + (b - a) * w / 256 in each 8-bit channel of 0x00RRGGBB.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0 || a == b) return a;
    const uint32_t v = 256 - w;
    const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return rb | g;
}

}  // namespace

std::vector<Tap> sharp_bilinear_taps(int source, int window) {
    std::vector<Tap> taps(static_cast<size_t>(std::max(window, 0)));
    if (source <= 0 || window <= 0) return taps;
    // The whole factor of the sharp first step, and how far around each
    // source pixel's centre its colour stays unblended.
    const int k = std::max(1, (window + source - 1) / source);
    const double flat = 0.5 - 0.5 / k;
    for (int i = 0; i < window; ++i) {
        // The window pixel's centre in source pixels, and its offset from
        // the centre of the source pixel it falls in.
        const double t = (i + 0.5) * source / window;
        const int cell = std::min(static_cast<int>(t), source - 1);
        const double off = t - cell - 0.5;
        const double bent = (off - std::clamp(off, -flat, flat)) * k;  // -0.5 .. 0.5
        double pos = cell + bent;  // between source centres: cell + fraction
        int index = static_cast<int>(std::floor(pos));
        int weight = static_cast<int>(std::lround((pos - index) * 256));
        if (weight >= 256) {  // a hair below the next centre: that centre
            ++index;
            weight = 0;
        }
        if (index < 0 || index >= source - 1) {  // beyond the first or last centre
            index = std::clamp(index + (weight >= 128 ? 1 : 0), 0, source - 1);
            weight = 0;
        }
        taps[static_cast<size_t>(i)] = Tap{index, weight};
    }
    return taps;
}

void SmoothPainter::paint(const ScreenSource& screen, const bool* lines, uint8_t* dst, int pitch,
                          const ViewRect& view, const Overlay* overlay) {
    if (view.w <= 0 || view.h <= 0) return;
    bool all = !composed_;
    if (view.w != view_.w || view.h != view_.h || view.x != view_.x || view.y != view_.y) {
        view_ = view;
        columns_ = sharp_bilinear_taps(SCREEN_WIDTH, view.w);
        rows_ = sharp_bilinear_taps(SCREEN_HEIGHT, view.h);
        across_.assign(static_cast<size_t>(view.w) * SCREEN_HEIGHT, 0);
        all = true;
    }
    LineComposer composer(screen);
    const RowBand over = overlay ? overlay->lines() : RowBand{};
    bool changed[SCREEN_HEIGHT];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        changed[y] = all || lines[y];
        if (!changed[y]) continue;
        uint32_t* line = picture_.data() + static_cast<size_t>(y) * SCREEN_WIDTH;
        composer.line(y, line);
        if (y >= over.first && y < over.end) overlay->draw_line(y, line);
        uint32_t* out = across_.data() + static_cast<size_t>(y) * view.w;
        for (int x = 0; x < view.w; ++x) {
            const Tap& c = columns_[static_cast<size_t>(x)];
            out[x] = c.weight ? blend(line[c.index], line[c.index + 1], static_cast<uint32_t>(c.weight))
                              : line[c.index];
        }
    }
    composed_ = true;
    for (int r = 0; r < view.h; ++r) {
        const Tap& t = rows_[static_cast<size_t>(r)];
        const bool second = t.weight != 0;
        if (!changed[t.index] && !(second && changed[t.index + 1])) continue;
        uint32_t* row = dst_row(dst, pitch, view, view.y + r);
        const uint32_t* a = across_.data() + static_cast<size_t>(t.index) * view.w;
        if (!second) {
            std::memcpy(row, a, static_cast<size_t>(view.w) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* b = a + view.w;
        for (int x = 0; x < view.w; ++x) row[x] = blend(a[x], b[x], static_cast<uint32_t>(t.weight));
    }
}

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
    const ColumnMap column = column_map(view);
    for (int sy = first_row; sy < first_row + rows; ++sy)
        put_mapped_line(src + sy * SCREEN_WIDTH, sy, column, dst, pitch, view);
}

void compose_into_view(const ScreenSource& screen, const bool* lines, uint8_t* dst, int pitch,
                       const ViewRect& view, const Overlay* overlay) {
    if (view.w <= 0 || view.h <= 0) return;
    LineComposer composer(screen);
    const RowBand over = overlay ? overlay->lines() : RowBand{};
    auto overlaid = [&](int y) { return y >= over.first && y < over.end; };
    uint32_t line[SCREEN_WIDTH];
    const int scale = whole_scale(view);
    const ColumnMap column = scale ? ColumnMap{} : column_map(view);
    // In 200-line mode a line that shows the same graphics row as the one
    // just written, with no text or overlay on either, is a copy of it.
    int plain_line = -1;  // the last line written that was graphics alone
    // A window row written wholly in one colour, and that colour.
    const uint32_t* solid_row = nullptr;
    uint32_t solid_colour = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (!lines[y]) continue;
        uint32_t colour = 0;
        if (!overlaid(y) && composer.solid_line(y, colour)) {
            // Wholly one colour (a closed curtain): no composing; the first
            // such window row is filled, the others are copies of it.
            const RowBand band = scaled_rows(view, y, 1);
            for (int r = band.first; r < band.end; ++r) {
                uint32_t* row = dst_row(dst, pitch, view, r);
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
        if (!scale && plain && screen.lines200 && (y & 1) && plain_line == y - 1) {
            const RowBand band = scaled_rows(view, y, 1);
            const RowBand above = scaled_rows(view, y - 1, 1);
            if (above.end > above.first) {
                for (int r = band.first; r < band.end; ++r)
                    std::memcpy(dst_row(dst, pitch, view, r), dst_row(dst, pitch, view, above.first),
                                static_cast<size_t>(view.w) * sizeof(uint32_t));
                continue;
            }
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
        if (plain)
            composer.plain_line(y, line, 1);
        else
            composer.line(y, line);
        if (overlaid(y)) overlay->draw_line(y, line);
        if (scale) {
            put_scaled_line(line, y, dst, pitch, view, scale);
            continue;
        }
        put_mapped_line(line, y, column, dst, pitch, view);
    }
}

}  // namespace kvr::host
