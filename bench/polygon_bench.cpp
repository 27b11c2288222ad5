// fill_polygon against SDL2's software renderer on the same fixed set of
// convex polygons of race-frame sizes: sky and ground, road and wall strips,
// panorama items along the horizon, the faces of three rival bikes and the
// cockpit's panels. SDL fills them as triangle fans with SDL_RenderGeometry
// into an 8-bit surface of the same size, clipped to the same 640 x 200
// window, all in one call (its cheapest use) and flushed every iteration.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"

namespace {

struct Polygon {
    uint8_t colour;
    std::vector<kvr::Point> v;  // convex, in outline order
};

// A fixed pseudo-random sequence, so that every run fills the same set.
struct Lcg {
    uint32_t s = 9801;
    int next(int lo, int hi) {
        s = s * 1103515245u + 12345u;
        return lo + static_cast<int>((s >> 8) % static_cast<uint32_t>(hi - lo + 1));
    }
};

// A convex polygon of `count` vertices round (cx, cy) with half-sizes rx,
// ry: the corners of a regular polygon, squashed.
Polygon blob(uint8_t colour, int cx, int cy, int rx, int ry, int count) {
    static const int COS[8][2] = {{1000, 0},  {707, 707},   {0, 1000},  {-707, 707},
                                  {-1000, 0}, {-707, -707}, {0, -1000}, {707, -707}};
    Polygon p{colour, {}};
    for (int i = 0; i < count; ++i) {
        const int k = i * 8 / count;
        p.v.push_back({static_cast<int16_t>(cx + rx * COS[k][0] / 1000),
                       static_cast<int16_t>(cy + ry * COS[k][1] / 1000)});
    }
    return p;
}

std::vector<Polygon> race_polygons() {
    std::vector<Polygon> set;
    // Sky and ground reaching past the window, tilted a little.
    set.push_back({5, {{-40, -60}, {700, -60}, {700, 90}, {-40, 96}}});
    set.push_back({12, {{-40, 96}, {700, 90}, {700, 260}, {-40, 260}}});
    // Panorama: 35 items along the horizon.
    Lcg r;
    for (int i = 0; i < 35; ++i) {
        const int x = i * 19 - 10 + r.next(0, 8), w = r.next(6, 24), h = r.next(4, 30);
        set.push_back({static_cast<uint8_t>(r.next(1, 11)),
                       {{static_cast<int16_t>(x), 93},
                        {static_cast<int16_t>(x + w / 2), static_cast<int16_t>(93 - h)},
                        {static_cast<int16_t>(x + w), 93}}});
    }
    // Five sections of road with a wall on each side, far to near.
    const int tops[6] = {96, 100, 108, 122, 150, 200};
    const int halves[6] = {8, 22, 50, 110, 260, 620};
    for (int k = 0; k < 5; ++k) {
        const int16_t y0 = static_cast<int16_t>(tops[k]), y1 = static_cast<int16_t>(tops[k + 1]);
        const int a = halves[k], b = halves[k + 1];
        auto x = [](int v) { return static_cast<int16_t>(320 + v); };
        set.push_back({15, {{x(-a), y0}, {x(a), y0}, {x(b), y1}, {x(-b), y1}}});
        const int16_t wy0 = static_cast<int16_t>(y0 - (y0 - 90) / 2),
                      wy1 = static_cast<int16_t>(y1 - (y1 - 90) / 2);
        set.push_back(
            {8, {{x(a + a / 2), wy0}, {x(b + b / 2), wy1}, {x(b + b / 2), y1}, {x(a + a / 2), y0}}});
        set.push_back(
            {8, {{x(-a - a / 2), wy0}, {x(-a - a / 2), y0}, {x(-b - b / 2), y1}, {x(-b - b / 2), wy1}}});
    }
    // Three rivals: 30 faces each, from a few pixels to a few dozen.
    const int rivals[3][3] = {{250, 118, 1}, {380, 108, 2}, {318, 140, 4}};
    for (const auto& rv : rivals) {
        for (int f = 0; f < 30; ++f) {
            const int cx = rv[0] + r.next(-14, 14) * rv[2] / 2, cy = rv[1] + r.next(-10, 10) * rv[2] / 2;
            set.push_back(blob(static_cast<uint8_t>(r.next(0, 15)), cx, cy, r.next(1, 5) * rv[2],
                               r.next(1, 4) * rv[2], r.next(3, 8)));
        }
    }
    // Cockpit: fairing and dashboard panels over the lower part.
    set.push_back({0, {{120, 199}, {200, 150}, {440, 150}, {520, 199}}});
    set.push_back({1, {{200, 150}, {240, 140}, {400, 140}, {440, 150}}});
    set.push_back({9, {{0, 170}, {120, 160}, {120, 199}, {0, 199}}});
    set.push_back({9, {{520, 160}, {639, 170}, {639, 199}, {520, 199}}});
    return set;
}

const std::vector<Polygon>& polygons() {
    static const std::vector<Polygon> set = race_polygons();
    return set;
}

int covered_pixels(const uint8_t* pixels, int pitch) {
    int n = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) n += pixels[y * pitch + x] != 0xEE;
    return n;
}

void BM_FillPolygonSet(benchmark::State& state) {
    kvr::set_draw_page(0);
    kvr::set_clip_window(0, 0, 639, 199);
    kvr::apply_colour_code(0);
    const auto& set = polygons();
    for (auto _ : state) {
        for (const Polygon& p : set) kvr::fill_polygon(static_cast<int>(p.v.size()), p.colour, p.v.data());
        benchmark::ClobberMemory();
    }
    // What the set covers, with a marker value under it.
    std::memset(kvr::draw_page_pixels(), 0xEE, kvr::host::PAGE_PIXELS);
    for (const Polygon& p : set) kvr::fill_polygon(static_cast<int>(p.v.size()), p.colour, p.v.data());
    state.counters["polygons"] = static_cast<double>(set.size());
    state.counters["pixels"] = covered_pixels(kvr::draw_page_pixels(), 640);
    kvr::set_clip_window(0, 0, 639, 399);
}
BENCHMARK(BM_FillPolygonSet);

void BM_SdlRenderGeometrySet(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 400, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError(SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return;
    }
    // A palette whose entries are all different, so that every colour maps
    // back to its own index.
    SDL_Color palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<Uint8>(i), static_cast<Uint8>(255 - i), 0, 255};
    SDL_SetPaletteColors(surface->format->palette, palette, 0, 256);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    const SDL_Rect clip{0, 0, 640, 200};
    SDL_RenderSetClipRect(renderer, &clip);

    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    for (const Polygon& p : polygons()) {
        const int first = static_cast<int>(vertices.size());
        for (const kvr::Point& q : p.v)
            vertices.push_back(
                {{static_cast<float>(q.x), static_cast<float>(q.y)}, palette[p.colour], {0, 0}});
        for (size_t i = 1; i + 1 < p.v.size(); ++i) {
            indices.push_back(first);
            indices.push_back(first + static_cast<int>(i));
            indices.push_back(first + static_cast<int>(i) + 1);
        }
    }
    for (auto _ : state) {
        SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                           indices.data(), static_cast<int>(indices.size()));
        SDL_RenderFlush(renderer);
        benchmark::ClobberMemory();
    }
    std::memset(surface->pixels, 0xEE, static_cast<size_t>(surface->pitch) * 400);
    SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
    SDL_RenderFlush(renderer);
    state.counters["polygons"] = static_cast<double>(polygons().size());
    state.counters["pixels"] = covered_pixels(static_cast<const uint8_t*>(surface->pixels), surface->pitch);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_SdlRenderGeometrySet);

}  // namespace
