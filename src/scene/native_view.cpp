#include "scene/native_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/fixed_math.h"
#include "base/wrap16.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/model_data.h"
#include "scene/model_pipeline.h"
#include "scene/native_panels.h"
#include "scene/world.h"

namespace kvr {

namespace {

constexpr double RACE_W = 640;
constexpr double RACE_H = 200;

// The value a tile gives the race screen's column c for a colour.
uint8_t tiled(uint8_t colour, const HalftoneState& tile, int c) {
    uint8_t v = 0;
    for (int k = 0; k < 4; ++k)
        if (((colour >> k) & 1) && ((tile.tile[k] >> (7 - (c & 7))) & 1)) v |= static_cast<uint8_t>(1 << k);
    return v;
}

bool solid(const HalftoneState& tile) {
    return tile.tile[0] == 0xFF && tile.tile[1] == 0xFF && tile.tile[2] == 0xFF && tile.tile[3] == 0xFF;
}

const HalftoneState SOLID{};

// The least whole number not below v, for |v| well within int's range:
// without SSE4.1 std::ceil is a call, and a fill takes two per row.
int ceil_int(double v) {
    const int i = static_cast<int>(v);
    return i + (v > i ? 1 : 0);
}

// The most corners a polygon of the race view has.
constexpr int POLYGON_CORNERS = 24;

}  // namespace

NativeCanvas::NativeCanvas(uint8_t* pixels, int w, int h) { retarget(pixels, w, h); }

void NativeCanvas::retarget(uint8_t* pixels, int w, int h) {
    px_ = pixels;
    layered_ = false;
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    sx_ = w / RACE_W;
    sy_ = h / RACE_H;
    column8_.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        column8_[static_cast<size_t>(x)] = static_cast<uint8_t>(static_cast<int>((x + 0.5) / sx_) & 7);
    for (std::vector<double>& e : extent_) e.resize(static_cast<size_t>(h) + 64);
    row_centre_.resize(static_cast<size_t>(h) + 64);
    for (std::vector<int>& c : columns_) c.resize(static_cast<size_t>(h));
    for (size_t k = 0; k < row_centre_.size(); ++k) row_centre_[k] = (static_cast<int>(k) + 0.5) / sy_;
    patterns_.clear();
    pattern_keys_.clear();
}

uint16_t NativeCanvas::paint_of(uint8_t colour, const HalftoneState& tile) {
    colour &= 0x0F;
    if (solid(tile)) return colour;
    // A half-toned colour: its row of pixels is made once per colour and
    // tile, then copied.
    uint64_t key = colour;
    for (const uint8_t t : tile.tile) key = key << 8 | t;
    for (size_t i = 0; i < pattern_keys_.size(); ++i)
        if (pattern_keys_[i] == key) return static_cast<uint16_t>(16 + i);
    uint8_t v[8];
    for (int c = 0; c < 8; ++c) v[c] = tiled(colour, tile, c);
    std::vector<uint8_t> row(static_cast<size_t>(w_));
    for (int x = 0; x < w_; ++x) row[static_cast<size_t>(x)] = v[column8_[static_cast<size_t>(x)]];
    patterns_.push_back(std::move(row));
    pattern_keys_.push_back(key);
    return static_cast<uint16_t>(16 + patterns_.size() - 1);
}

inline void NativeCanvas::put(int row, int left, int end, uint16_t paint) {
    uint8_t* p = px_ + static_cast<size_t>(row) * static_cast<size_t>(w_) + left;
    const size_t n = static_cast<size_t>(end - left);
    if (paint < 16)
        std::memset(p, static_cast<uint8_t>(paint), n);
    else
        std::memcpy(p, patterns_[paint - 16u].data() + left, n);
}

void NativeCanvas::begin_layered(const NativeCover* skip) {
    layered_ = true;
    skip_ = skip && skip->w == w_ && skip->h == h_ ? skip : nullptr;
    spans_.clear();
    row_spans_.assign(static_cast<size_t>(h_) + 1, 0);
}

void NativeCanvas::paint_layered() {
    if (!layered_) return;
    layered_ = false;
    // The spans row by row, each row's in the order noted.
    int most = 0;
    for (int row = 0, first = 0; row <= h_; ++row) {
        const int n = row_spans_[static_cast<size_t>(row)];
        most = std::max(most, n);
        row_spans_[static_cast<size_t>(row)] = first;
        first += n;
    }
    by_row_.resize(spans_.size());
    for (const Span& sp : spans_) by_row_[static_cast<size_t>(row_spans_[sp.row]++)] = sp;
    // Now row_spans_[row] is where the row's spans end. Per row, the
    // columns painted so far (from the last fill back), as ordered runs
    // [a, b) that neither overlap nor touch.
    struct Run {
        int a, b;
    };
    std::vector<Run> runs(static_cast<size_t>(most) + 2);
    Run* done = runs.data();
    for (int row = 0, first = 0; row < h_; ++row) {
        const int end = row_spans_[static_cast<size_t>(row)];
        const int from = first;
        first = end;
        if (from == end) continue;
        int n = 0;
        if (skip_) {
            const int a = std::max(skip_->left[static_cast<size_t>(row)], 0);
            const int b = std::min(skip_->right[static_cast<size_t>(row)], w_);
            if (a < b) done[n++] = {a, b};
        }
        for (int k = end - 1; k >= from; --k) {
            const Span& sp = by_row_[static_cast<size_t>(k)];
            const int l = sp.left, r = sp.end;
            if (n == 0) {
                put(row, l, r, sp.paint);
                done[n++] = {l, r};
                continue;
            }
            int i = 0;
            while (i < n && done[i].b < l) ++i;
            const int touching = i;  // the first run that touches or follows [l, r)
            if (i < n && done[i].a <= l && done[i].b >= r) continue;  // hidden
            // Paint the parts of [l, r) not painted yet.
            int pos = l;
            for (; i < n && done[i].a <= r; ++i) {
                if (done[i].a > pos) put(row, pos, done[i].a, sp.paint);
                pos = std::max(pos, done[i].b);
            }
            if (pos < r) put(row, pos, r, sp.paint);
            // Runs touching..i-1 touch [l, r): they become one.
            if (touching == i) {
                for (int j = n; j > i; --j) done[j] = done[j - 1];
                done[i] = {l, r};
                ++n;
            } else {
                done[touching] = {std::min(l, done[touching].a), std::max(r, done[i - 1].b)};
                const int gone = i - touching - 1;
                if (gone > 0) {
                    for (int j = i; j < n; ++j) done[j - gone] = done[j];
                    n -= gone;
                }
            }
            if (n == 1 && done[0].a <= 0 && done[0].b >= w_) break;  // the whole row painted
        }
    }
    skip_ = nullptr;
}

namespace {

// An edge of a fill's outline from its upper end: x at height v is x0 +
// (v - y0) * slope.
struct Edge {
    double y0, y1, x0, x1, slope;
};

// The outline's extent along the lines at the heights v[0..count), which
// do not decrease: each edge is stepped over the heights it spans only.
void edge_extents(const Edge* edges, int edge_count, const double* v, int count, double estimate_offset,
                  double sy, int top, double* lo, double* hi) {
    for (int i = 0; i < count; ++i) {
        lo[i] = 1e300;
        hi[i] = -1e300;
    }
    // The first index whose height is at least `at`: v[i] is about (top +
    // i + 0.5) / sy - estimate_offset, and the steps make it exact.
    auto first_at_least = [&](double at) {
        const double guess =
            std::clamp((at + estimate_offset) * sy - 0.5 - top, 0.0, static_cast<double>(count));
        int i = ceil_int(guess);
        while (i > 0 && v[i - 1] >= at) --i;
        while (i < count && v[i] < at) ++i;
        return i;
    };
    auto first_above = [&](double at, int from) {
        const double guess = std::clamp((at + estimate_offset) * sy - 0.5 - top, static_cast<double>(from),
                                        static_cast<double>(count));
        int i = ceil_int(guess);
        while (i > from && v[i - 1] > at) --i;
        while (i < count && v[i] <= at) ++i;
        return i;
    };
    for (int k = 0; k < edge_count; ++k) {
        const Edge& e = edges[k];
        const int a = first_at_least(e.y0);
        const int b = first_above(e.y1, a);
        if (e.y0 == e.y1) {
            const double l = std::min(e.x0, e.x1), h = std::max(e.x0, e.x1);
            for (int i = a; i < b; ++i) {
                lo[i] = std::min(lo[i], l);
                hi[i] = std::max(hi[i], h);
            }
        } else {
            for (int i = a; i < b; ++i) {
                const double xv = e.x0 + (v[i] - e.y0) * e.slope;
                lo[i] = std::min(lo[i], xv);
                hi[i] = std::max(hi[i], xv);
            }
        }
    }
}

// For an outline that is surely convex (turning one way and rising and
// falling once), the heights [lo, hi] of its part within the columns
// [xa, xb] (lo > hi: none there); false for any other outline.
bool heights_within(int n, const double* x, const double* y, double xa, double xb, double& lo, double& hi) {
    int turns = 0, rises = 0;
    double last_dy = y[0] - y[n - 1];
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1, k = j + 1 == n ? 0 : j + 1;
        const double turn = (x[j] - x[i]) * (y[k] - y[j]) - (y[j] - y[i]) * (x[k] - x[j]);
        if (turn > 0) turns |= 1;
        if (turn < 0) turns |= 2;
        const double dy = y[j] - y[i];
        if (dy != 0) {
            if (last_dy != 0 && (dy > 0) != (last_dy > 0)) ++rises;
            last_dy = dy;
        }
    }
    if (turns == 3 || rises > 2) return false;
    lo = 1e300;
    hi = -1e300;
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        if (x[i] >= xa && x[i] <= xb) {
            lo = std::min(lo, y[i]);
            hi = std::max(hi, y[i]);
        }
        for (const double edge : {xa, xb}) {
            if ((x[i] < edge) == (x[j] < edge)) continue;
            const double v = y[i] + (edge - x[i]) * (y[j] - y[i]) / (x[j] - x[i]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    return true;
}

}  // namespace

void NativeCanvas::fill(int n, const double* x, const double* y, uint8_t colour, const HalftoneState& tile) {
    if (n < 1) return;
    double ymin = y[0], ymax = y[0], xmin = x[0], xmax = x[0];
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, y[i]);
        ymax = std::max(ymax, y[i]);
        xmin = std::min(xmin, x[i]);
        xmax = std::max(xmax, x[i]);
    }
    if (xmax < -1 || xmin > RACE_W || ymax < -1 || ymin > RACE_H) return;  // off the picture
    // Race screen pixel p covers [p - 0.5, p + 0.5); a fill covers its
    // outline's pixels whole, so half a pixel beyond the outline.
    int top = std::max(0, ceil_int((ymin * sy_ - 0.5)));
    int bottom = std::min(h_ - 1, ceil_int(((ymax + 1) * sy_ - 0.5)) - 1);
    const int count = std::min(n, POLYGON_CORNERS);
    if ((xmin < -2 || xmax > RACE_W + 1) && top <= bottom) {
        // Reaching out of the picture (as the near strips do, far): a row
        // has columns on the canvas only where the outline has a point
        // within its columns at one of the row's band ends, so only the
        // rows whose band meets the heights of that part (a little more,
        // for rounding) are worked out.
        double lo = 0, hi = 0;
        if (heights_within(count, x, y, -2, RACE_W + 1, lo, hi)) {
            if (lo > hi) return;
            lo = std::clamp(lo - 0.001, -2.0, RACE_H + 2);
            hi = std::clamp(hi + 0.001, -2.0, RACE_H + 2);
            top = std::max(top, ceil_int(lo * sy_ - 0.5));
            bottom = std::min(bottom, -ceil_int(0.5 - (hi + 1) * sy_));
        }
    }
    if (top > bottom) return;
    const uint16_t paint = paint_of(colour, tile);
    if (layered_ && spans_.capacity() < spans_.size() + static_cast<size_t>(bottom - top + 1))
        spans_.reserve(2 * spans_.size() + static_cast<size_t>(bottom - top + 1));
    Edge edges[POLYGON_CORNERS];
    for (int i = 0; i < count; ++i) {
        const int j = i + 1 == count ? 0 : i + 1;
        Edge& e = edges[i];
        const bool down = y[i] <= y[j];
        e.y0 = down ? y[i] : y[j];
        e.y1 = down ? y[j] : y[i];
        e.x0 = down ? x[i] : x[j];
        e.x1 = down ? x[j] : x[i];
        e.slope = e.y1 > e.y0 ? (e.x1 - e.x0) / (e.y1 - e.y0) : 0;
    }
    // What the polygon covers within half a race screen row of a row's
    // centre, as far as the outline's extents at the band's two ends show
    // it (a convex outline's extent along a row changes monotonically
    // between corners): row r's ends are at heights (r + 0.5) / sy - 1 and
    // (r + 0.5) / sy. With a whole number of canvas rows per race screen
    // row, the upper end of row r is the lower end of row r + sy, so each
    // height is worked out once.
    const int rows = bottom - top + 1;
    const int step = static_cast<int>(sy_);
    const bool whole_step = step == sy_ && step > 0 && step < 64;
    double* lower_lo = extent_[0].data();
    double* lower_hi = extent_[1].data();
    double* upper_lo = lower_lo + step;
    double* upper_hi = lower_hi + step;
    double* heights = extent_[2].data();
    const double* centre = row_centre_.data() + top;  // (row + 0.5) / sy
    if (whole_step) {
        for (int i = 0; i < rows + step; ++i) heights[i] = std::clamp(centre[i] - 1, ymin, ymax);
        edge_extents(edges, count, heights, rows + step, 1, sy_, top, lower_lo, lower_hi);
    } else {
        for (int i = 0; i < rows; ++i) heights[i] = std::clamp(centre[i] - 0.5 - 0.5, ymin, ymax);
        edge_extents(edges, count, heights, rows, 1, sy_, top, lower_lo, lower_hi);
        upper_lo = extent_[3].data();
        upper_hi = extent_[4].data();
        for (int i = 0; i < rows; ++i) heights[i] = std::clamp(centre[i] - 0.5 + 0.5, ymin, ymax);
        edge_extents(edges, count, heights, rows, 0, sy_, top, upper_lo, upper_hi);
    }
    // Each row's columns [left, end): first for all rows at once, with no
    // branch, then the rows with columns noted or painted. A row with no
    // extent (lo > hi) or none on the canvas comes out with end <= left.
    int* lefts = columns_[0].data();
    int* ends = columns_[1].data();
    const double sx = sx_;
    const int last_column = w_ - 1;
    for (int i = 0; i < rows; ++i) {
        const double lo = std::min(lower_lo[i], upper_lo[i]);
        const double hi = std::max(lower_hi[i], upper_hi[i]);
        // Held within the picture's reach (past it, whatever is left comes
        // out empty), so that the conversions stay in int's range.
        const double l = std::min(std::max(lo, -2.0), RACE_W + 2);
        const double h = std::max(std::min(hi, RACE_W + 1), -3.0);
        const int left = std::max(ceil_int(l * sx - 0.5), 0);
        const int right = std::min(ceil_int((h + 1) * sx - 0.5) - 1, last_column);
        lefts[i] = left;
        ends[i] = lo > hi ? left : right + 1;
    }
    for (int i = 0; i < rows; ++i) {
        if (ends[i] <= lefts[i]) continue;
        const int row = top + i;
        if (layered_) {
            spans_.push_back({static_cast<uint16_t>(row), static_cast<uint16_t>(lefts[i]),
                              static_cast<uint16_t>(ends[i]), paint});
            ++row_spans_[static_cast<size_t>(row)];
        } else {
            put(row, lefts[i], ends[i], paint);
        }
    }
}

void NativeCanvas::thick_line(double x0, double y0, double x1, double y1, uint8_t colour,
                              const HalftoneState& tile) {
    // The line's pixels come in pairs 2P, 2P + 1.
    const double a = 2 * std::floor(x0 / 2);
    const double b = 2 * std::floor(x1 / 2);
    const double xs[4] = {a, b, b + 1, a + 1};
    const double ys[4] = {y0, y1, y1, y0};
    fill(4, xs, ys, colour, tile);
}

void NativeCanvas::pixel(int x, int y, uint8_t colour) {
    const double xs[1] = {static_cast<double>(x)};
    const double ys[1] = {static_cast<double>(y)};
    fill(1, xs, ys, colour, SOLID);
}

namespace {

struct FPoint {
    double x, y;
};

// The exact path's whole-number quotients drop their fractions towards
// zero, which puts its points on average `bias` pixels nearer the centre;
// the finer projection keeps the same place on average, so that its edges
// lie on the exact ones and not beside them.
double toward_zero(double v, double bias) { return v > 0 ? v - bias : (v < 0 ? v + bias : v); }

// v x FOCAL_LENGTH / z as the exact projection makes it, whole (x) or then
// halved (y), without its rounding.
double projected_x(double v, double z) { return toward_zero(v * FOCAL_LENGTH / z, 0.5); }
double projected_y(double v, double z) { return toward_zero(v * FOCAL_LENGTH / z / 2, 0.75); }

// The race view's projection of a view point in front of the near plane.
FPoint project(double x, double y, double z) {
    if (z < NEAR_Z) z = NEAR_Z;
    return {projected_x(x, z) + SCREEN_CX, projected_y(y, z) + SCREEN_CY};
}

// Where a (behind) -> b (in front) crosses the near plane, pushed out to
// twice its distance from the centre, as the exact clipping does.
FPoint project_cross(const ViewPoint& a, const ViewPoint& b) {
    const double d = static_cast<double>(b.z) - a.z;
    const double c = d > 0 ? std::clamp(NEAR_Z - static_cast<double>(a.z), 0.0, d) : 0;
    double x = a.x, y = a.y;
    if (d > 0) {
        x += toward_zero((static_cast<double>(b.x) - a.x) * c / d, 0.5);
        y += toward_zero((static_cast<double>(b.y) - a.y) * c / d, 0.5);
    }
    if (x >= -8191 && x <= 8191) {
        x *= 2;
        y *= 2;
    }
    return {x + SCREEN_CX, y / 2 + SCREEN_CY};
}

struct Poly {
    double x[POLY_BUFFER_SIZE + 2];
    double y[POLY_BUFFER_SIZE + 2];
    int n = 0;
    void add(FPoint p) {
        if (n >= POLY_BUFFER_SIZE) return;
        x[n] = p.x;
        y[n] = p.y;
        ++n;
    }
};

void clip(Poly& poly, const ViewPoint& p1, const ViewPoint& p2) {
    const bool front1 = p1.z >= NEAR_Z;
    const bool front2 = p2.z >= NEAR_Z;
    if (front1 && front2) {
        poly.add(project(p2.x, p2.y, p2.z));
    } else if (!front1 && front2) {
        poly.add(project_cross(p1, p2));
        poly.add(project(p2.x, p2.y, p2.z));
    } else if (front1 && !front2) {
        poly.add(project_cross(p2, p1));
    }
}

ViewPoint track_point(int i) { return {track_view_x[i], track_view_y[i], track_view_z[i]}; }

int16_t next_group(int16_t n) {
    const int next = n + EDGES_PER_POINT;
    if (next + 5 >= TRACK_CAPACITY || edge_x[next] == END_MARK) return 0;
    return wrap16(next);
}

bool group_in_arrays(int n) { return n >= 0 && n + EDGES_PER_POINT <= TRACK_CAPACITY; }

class NativeWorld {
public:
    explicit NativeWorld(NativeCanvas& c) : c_(c) {}

    void sky_and_scenery() {
        const BikeState& me = bikes[0];
        const int16_t l = me.lean;
        const int16_t hx = mul_cos(800, l);
        const int16_t hy = mul_sin(400, l);
        const double lx = 320.0 - hx, ly = 100.0 - hy, rx = 320.0 + hx, ry = 100.0 + hy;
        {
            const double xs[4] = {lx, rx, 639, 0};
            const double ys[4] = {ly, ry, 0, 0};
            c_.fill(4, xs, ys, SKY_COLOUR, colour_state(0));
        }
        const int16_t h4 = wrap16(4 * me.heading);
        int w = 0;
        while (SceneryTable[w] != 0x7FFF) {
            const int n = SceneryTable[w];
            const uint8_t code = static_cast<uint8_t>(SceneryTable[w + 1]);
            const int16_t* xy = &SceneryTable[w + 2];
            const int16_t shift = scenery_wrap(xy[0], h4);
            double xs[8], ys[8];
            for (int i = 0; i < n && i < 8; ++i) {
                const int16_t u = wrap16(xy[2 * i] - h4 + shift);
                const int16_t v = xy[2 * i + 1];
                xs[i] = static_cast<double>(mul_cos(u, l)) - mul_sin(v, l) + 320;
                ys[i] = toward_zero((static_cast<double>(mul_sin(u, l)) + mul_cos(v, l)) / 2, 0.25) + 100 + 1;
            }
            const HalftoneState tile = colour_state(code);
            const uint8_t p = code & 0x0F;
            if (n >= 3) {
                c_.fill(std::min(n, 8), xs, ys, p, tile);
            } else if (n == 2) {
                c_.thick_line(xs[0], ys[0], xs[1], ys[1], p, tile);
            } else if (n == 1) {
                c_.pixel(static_cast<int>(std::lround(xs[0])), static_cast<int>(std::lround(ys[0])), p);
            }
            w += 2 + 2 * n;
        }
        const double xs[4] = {lx, rx, 639, 0};
        const double ys[4] = {ly, ry, 399, 399};
        c_.fill(4, xs, ys, GROUND_COLOUR, colour_state(0));
    }

    void strip(int16_t n, int16_t k, uint8_t code) {
        if (!group_in_arrays(n) || k < 0 || k > 4) return;
        const int16_t m = next_group(n);
        const ViewPoint a = track_point(n + k);
        const ViewPoint b = track_point(n + k + 1);
        const ViewPoint cc = track_point(m + k + 1);
        const ViewPoint d = track_point(m + k);
        Poly poly;
        clip(poly, a, b);
        clip(poly, b, cc);
        clip(poly, cc, d);
        clip(poly, d, a);
        if (poly.n > 0) c_.fill(poly.n, poly.x, poly.y, code & 0x0F, colour_state(code));
    }

    void start_line() {
        const ViewPoint e0 = track_point(EDGE_ROAD_RIGHT);
        const ViewPoint e1 = track_point(EDGE_ROAD_LEFT);
        Poly poly;
        clip(poly, e0, e0);
        clip(poly, e0, e1);
        if (poly.n >= 2) c_.thick_line(poly.x[0], poly.y[0], poly.x[1], poly.y[1], START_LINE_COLOUR, tile_);
    }

    void rival(int j) {
        if (j < 1 || j >= BIKE_SLOTS) return;
        const int16_t s = bike_order[j];
        if (s < 1 || s >= BIKE_SLOTS) return;
        const BikeState& b = bikes[s];
        if (b.hidden) return;
        select_model(b.model);
        transform_model(b.pos_x, wrap16(-b.pos_y), b.pos_z, wrap16(360 - b.heading), wrap16(360 - b.lean));
        view_transform_model();
        if (rival_view_z[s] <= RIVAL_MIN_DEPTH) return;
        int count = 0;
        while (count < VIEW_CAPACITY && current_model.x[count] != MODEL_END) ++count;
        double fx[VIEW_CAPACITY], fy[VIEW_CAPACITY];
        for (int i = 0; i < count; ++i) {
            const double z = view_z[i] < 1 ? 1 : view_z[i];
            fx[i] =
                std::clamp(projected_x(view_x[i], z), -double{MODEL_COORD_LIMIT}, double{MODEL_COORD_LIMIT});
            fy[i] = std::clamp(projected_y(view_y[i], z), -double{MODEL_COORD_LIMIT} / 2,
                               double{MODEL_COORD_LIMIT} / 2);
        }
        // The exact projection decides whether the model is drawn, which
        // faces face the viewer and the order of the groups.
        if (!project_model()) return;
        sort_groups();
        int groups = 0;
        while (groups < GROUP_CAPACITY && current_model.group_list[groups] != MODEL_END) ++groups;
        for (int g = 0; g < groups; ++g) {
            const int16_t* p = current_model.face_data + current_model.group_list[g];
            const int faces = p[0];
            p += 2;
            for (int f = 0; f < faces; ++f) {
                const int k = p[0];
                const uint8_t code = static_cast<uint8_t>(p[1]);
                tile_ = colour_state(code);
                const int16_t* vertices = p + 2;
                p += 2 + k;
                if (k < 3 || k > POLY_BUFFER_SIZE) continue;
                const int16_t v0 = vertices[0], v1 = vertices[1], v2 = vertices[2];
                if (turn_sign(wrap16(view_x[v0] + SCREEN_CX), wrap16(view_y[v0] + SCREEN_CY),
                              wrap16(view_x[v1] + SCREEN_CX), wrap16(view_y[v1] + SCREEN_CY),
                              wrap16(view_x[v2] + SCREEN_CX), wrap16(view_y[v2] + SCREEN_CY)) != 1)
                    continue;
                Poly poly;
                for (int i = k - 1; i >= 0; --i)
                    poly.add({fx[vertices[i]] + SCREEN_CX, fy[vertices[i]] + SCREEN_CY});
                c_.fill(poly.n, poly.x, poly.y, code & 0x0F, tile_);
            }
        }
    }

    void sections() {
        place_rivals();
        if (last_section < 0 || edge_x[0] == END_MARK) return;
        const BikeState& me = bikes[0];
        const int16_t px = me.pos_x;
        const int16_t pz = me.pos_z;
        auto rivals_on = [this](int16_t group) {
            for (int j = 1; j < BIKE_SLOTS && bike_order[j] != BIKE_ORDER_END; ++j) {
                const int16_t s = bike_order[j];
                if (s >= 1 && s < BIKE_SLOTS && bikes[s].section == group) rival(j);
            }
        };
        int16_t groups[5];
        section_window(groups);
        for (const int16_t g : groups) {
            if (!group_in_arrays(g)) continue;
            int m = g + EDGES_PER_POINT;
            if (m > last_section || !group_in_arrays(m)) m = 0;
            const int t_right = turn_sign(edge_x[g + 2], edge_z[g + 2], edge_x[m + 2], edge_z[m + 2], px, pz);
            int t_left = 1;
            if (t_right == 1)
                t_left = turn_sign(edge_x[g + 4], edge_z[g + 4], edge_x[m + 4], edge_z[m + 4], px, pz);
            strip(g, EDGE_ROAD_RIGHT, ROAD_COLOUR);
            if (g == last_section) start_line();
            if (t_right == -1) {
                strip(g, EDGE_BARRIER_LEFT_FOOT, WALL_COLOUR);
                rivals_on(g);
                strip(g, EDGE_BARRIER_RIGHT_FOOT, WALL_COLOUR);
            } else if (t_left == 1) {
                strip(g, EDGE_BARRIER_RIGHT_FOOT, WALL_COLOUR);
                rivals_on(g);
                strip(g, EDGE_BARRIER_LEFT_FOOT, WALL_COLOUR);
            } else {
                strip(g, EDGE_BARRIER_RIGHT_FOOT, WALL_COLOUR);
                strip(g, EDGE_BARRIER_LEFT_FOOT, WALL_COLOUR);
                rivals_on(g);
            }
        }
    }

private:
    // The tile that apply_colour_code(code) sets; the exact path's own
    // half-tone state is left alone.
    static HalftoneState colour_state(uint8_t code) {
        static constexpr uint8_t FLAG[4] = {0x80, 0x20, 0x40, 0x10};
        HalftoneState s;
        for (int k = 0; k < 4; ++k) s.tile[k] = (code & FLAG[k]) ? 0xAA : 0xFF;
        return s;
    }

    NativeCanvas& c_;
    // The state the last face's ColourCode left: the start line keeps it.
    HalftoneState tile_ = halftone_state;
};

}  // namespace

void draw_native_world(NativeCanvas& canvas, const NativeCover* skip) {
    // The world's fills overlap a great deal (the ground under the road,
    // the near strips over each other): painted in layers, each pixel is
    // written once.
    canvas.begin_layered(skip);
    NativeWorld world(canvas);
    world.sky_and_scenery();
    transform_track_window();
    world.sections();
    canvas.paint_layered();
}

namespace {

constexpr size_t RACE_PIXELS = 640 * 200;
// A value no drawing writes: the scratch page's pixels that stay so were
// not written.
constexpr uint8_t UNWRITTEN = 0xF0;

// Race screen column c starts at canvas column first_column(c, w); row r
// at first_column(r, h) with 200 for 640.
int first_canvas_column(int c, int w, int race_w) {
    return std::clamp(static_cast<int>(std::ceil(c * w / static_cast<double>(race_w) - 0.5)), 0, w);
}

// The longest run of pixels the cockpit's fixed parts write in each race
// screen row, [first, last] (first > last: none), drawn on the page that
// is not shown, which is put back, under the race screen's clip window.
struct CockpitRuns {
    int first[200], last[200];
};

CockpitRuns cockpit_runs() {
    host::VideoState& v = host::video();
    const int page = 1 - v.display_page;
    uint8_t* pixels = v.pages[page].pixels;
    std::vector<uint8_t> kept(pixels, pixels + RACE_PIXELS);
    std::memset(pixels, UNWRITTEN, RACE_PIXELS);
    const int draw_page = v.draw_page;
    const ClipWindow clip = clip_window;
    const HalftoneState tile = halftone_state;
    set_draw_page(page);
    set_clip_window(0, 0, 639, 199);
    draw_cockpit_fixed_parts();
    clip_window = clip;
    halftone_state = tile;
    set_draw_page(draw_page);
    CockpitRuns runs{};
    for (int r = 0; r < 200; ++r) {
        const uint8_t* row = pixels + r * 640;
        int best_first = 0, best_last = -1;
        for (int c = 0; c < 640;) {
            if (row[c] == UNWRITTEN) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < 640 && row[c] != UNWRITTEN) ++c;
            if (c - 1 - start > best_last - best_first) {
                best_first = start;
                best_last = c - 1;
            }
        }
        runs.first[r] = best_first;
        runs.last[r] = best_last;
    }
    std::memcpy(pixels, kept.data(), RACE_PIXELS);
    return runs;
}

}  // namespace

long NativeCover::pixels() const {
    long n = 0;
    for (size_t y = 0; y < left.size(); ++y) n += std::max(0, right[y] - left[y]);
    return n;
}

const NativeCover& native_panel_cover(int w, int h) {
    static NativeCover cover;
    static bool have_runs = false;
    static CockpitRuns runs;
    if (cover.w == w && cover.h == h) return cover;
    if (!have_runs) {
        runs = cockpit_runs();
        have_runs = true;
    }
    cover.w = w;
    cover.h = h;
    cover.left.assign(static_cast<size_t>(std::max(h, 0)), 0);
    cover.right.assign(static_cast<size_t>(std::max(h, 0)), 0);
    for (int r = 1; r + 1 < 200; ++r) {
        // The run common to this row and the two beside it, less one
        // pixel at each end: every race screen pixel around its pixels is
        // written.
        const int first = std::max({runs.first[r - 1], runs.first[r], runs.first[r + 1]}) + 1;
        const int last = std::min({runs.last[r - 1], runs.last[r], runs.last[r + 1]}) - 1;
        if (first > last) continue;
        const int left = first_canvas_column(first, w, 640);
        const int right = first_canvas_column(last + 1, w, 640);
        for (int y = first_canvas_column(r, h, 200); y < first_canvas_column(r + 1, h, 200); ++y) {
            cover.left[static_cast<size_t>(y)] = left;
            cover.right[static_cast<size_t>(y)] = right;
        }
    }
    return cover;
}

void draw_native_race_picture(uint16_t t, int w, int h, uint8_t* out) {
    w = std::clamp(w, 1, NATIVE_MAX_WIDTH);
    h = std::clamp(h, 1, NATIVE_MAX_HEIGHT);
    static NativeCanvas canvas(out, w, h);
    canvas.retarget(out, w, h);

    // What the drawing changes of the exact path's state, to be put back.
    BikeState saved_bikes[BIKE_SLOTS];
    std::memcpy(saved_bikes, bikes, sizeof bikes);
    int16_t saved_order[BIKE_SLOTS + 1];
    std::memcpy(saved_order, bike_order, sizeof bike_order);
    int16_t saved_groups[MODEL_GROUP_COUNT + 1];
    std::memcpy(saved_groups, model_group_list, sizeof model_group_list);
    char saved_clock[8];
    std::memcpy(saved_clock, clock_text, sizeof clock_text);
    const HalftoneState saved_tile = halftone_state;
    const ModelRefs saved_model = current_model;

    draw_native_world(canvas, &native_panel_cover(w, h));

    draw_native_panels(canvas, t);

    std::memcpy(bikes, saved_bikes, sizeof bikes);
    std::memcpy(bike_order, saved_order, sizeof bike_order);
    std::memcpy(model_group_list, saved_groups, sizeof model_group_list);
    std::memcpy(clock_text, saved_clock, sizeof clock_text);
    halftone_state = saved_tile;
    current_model = saved_model;
}

void draw_native_start_picture(int lamp_state, int w, int h, uint8_t* out) {
    w = std::clamp(w, 1, NATIVE_MAX_WIDTH);
    h = std::clamp(h, 1, NATIVE_MAX_HEIGHT);
    draw_native_race_picture(0, w, h, out);
    NativeCanvas canvas(out, w, h);
    draw_native_start_lamps(canvas, lamp_state);
}

void draw_native_goal_picture(uint16_t t, int w, int h, uint8_t* out) {
    w = std::clamp(w, 1, NATIVE_MAX_WIDTH);
    h = std::clamp(h, 1, NATIVE_MAX_HEIGHT);
    draw_native_race_picture(t, w, h, out);
    NativeCanvas canvas(out, w, h);
    const HalftoneState saved_tile = halftone_state;
    draw_native_goal_banner(canvas);
    halftone_state = saved_tile;
}

}  // namespace kvr
