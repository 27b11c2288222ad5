// The race picture at a window's own size: over a whole race with three
// rivals, each picture brought back to the race screen's size (the colour
// most of each block's pixels have) differs from the exact picture in few
// pixels, and only on edges of the exact picture; and drawing it leaves the
// exact path (its pages and race state) as it was. The canvas's layered
// painting gives what painting in order gives, and the pixels the world
// leaves to the panels are all painted by them.
#include "scene/native_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "host/png_writer.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/tween.h"
#include "screens/race_run.h"
#include "support/race_course.h"

namespace kvr {
namespace {

constexpr int RACE_W = 640, RACE_H = 200;

// The native picture brought back to 640 x 200: the colour most of the
// pixels whose centres lie in each race screen pixel have.
std::vector<uint8_t> majority(const std::vector<uint8_t>& native, int w, int h) {
    std::vector<uint16_t> votes(static_cast<size_t>(RACE_W) * RACE_H * 16, 0);
    for (int y = 0; y < h; ++y) {
        const int ry = std::min(RACE_H - 1, static_cast<int>((y + 0.5) * RACE_H / h));
        for (int x = 0; x < w; ++x) {
            const int rx = std::min(RACE_W - 1, static_cast<int>((x + 0.5) * RACE_W / w));
            const uint8_t p =
                native[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            ++votes[(static_cast<size_t>(ry) * RACE_W + static_cast<size_t>(rx)) * 16 + (p & 15)];
        }
    }
    std::vector<uint8_t> out(static_cast<size_t>(RACE_W) * RACE_H);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint16_t* v = &votes[i * 16];
        out[i] = static_cast<uint8_t>(std::max_element(v, v + 16) - v);
    }
    return out;
}

// How far race screen pixel (x, y) of `page` is from a pixel of another
// colour: 1 for a pixel beside an edge, up to `limit` + 1 for none near.
int edge_distance(const uint8_t* page, int x, int y, int limit) {
    const uint8_t c = page[y * RACE_W + x];
    for (int d = 1; d <= limit; ++d) {
        for (int dy = -d; dy <= d; ++dy) {
            for (int dx = -d; dx <= d; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= RACE_W || ny >= RACE_H) continue;
                if (page[ny * RACE_W + nx] != c) return d;
            }
        }
    }
    return limit + 1;
}

bool same_state(const TweenState& x, const TweenState& y) {
    return std::memcmp(x.bikes, y.bikes, sizeof x.bikes) == 0 &&
           std::memcmp(x.bike_order, y.bike_order, sizeof x.bike_order) == 0 &&
           x.race_clock == y.race_clock &&
           std::memcmp(x.clock_text, y.clock_text, sizeof x.clock_text) == 0 &&
           std::memcmp(x.group_list, y.group_list, sizeof x.group_list) == 0 &&
           std::memcmp(x.halftone.tile, y.halftone.tile, sizeof x.halftone.tile) == 0;
}

// The share of race screen pixels that may differ in any one picture, and
// over the whole race. Measured over this race: 1.23 % over all and 1.95 %
// in the worst picture at 1280 x 800, 1.21 % and 1.73 % at 2560 x 1600,
// 1.15 % and 1.56 % at 1000 x 700. Of the differing pixels, about 1 % have
// no other colour among their eight neighbours (a half-toned face's edge
// shows only every other column; a face seen edge on, or a road strip at
// the horizon thinner than a row, comes out a little longer), and about
// 0.02 % none within two pixels.
constexpr double MAX_FRAME_SHARE = 0.025;
constexpr double MAX_RACE_SHARE = 0.015;

TEST(NativeView, AWholeRaceDiffersFromTheExactPicturesOnlyAlongEdges) {
    test::set_up_race_against_test_ghosts();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    set_clip_window(0, 0, 639, 399);
    host::video().display_page = 0;
    set_draw_page(0);

    struct Size {
        int w, h;
        int every;  // pictures checked: every n-th frame
        long differing = 0, checked = 0;
        long beside_none = 0;  // differing pixels with no other colour among their eight neighbours
        long far = 0;          // ... nor within two pixels
        double worst = 0;
    };
    Size sizes[] = {{1280, 800, 1}, {2560, 1600, 7}, {1000, 700, 13}};
    std::vector<uint8_t> native;
    std::vector<uint8_t> other_page(host::PAGE_PIXELS);
    test::Rider rider;
    int frames = 0;
    race_clock = 0;
    while (bikes[0].lap < 3 && frames < MAX_RUN_FRAMES) {
        set_draw_page(0);
        draw_race_frame();
        const uint8_t* exact = host::video().pages[0].pixels;
        std::memcpy(other_page.data(), host::video().pages[1].pixels, host::PAGE_PIXELS);
        std::vector<uint8_t> exact_before(exact, exact + host::PAGE_PIXELS);
        for (Size& s : sizes) {
            if (frames % s.every != 0) continue;
            const TweenState before = capture_tween_state();
            native.assign(static_cast<size_t>(s.w) * static_cast<size_t>(s.h), 0xEE);
            draw_native_race_picture(race_clock, s.w, s.h, native.data());
            ASSERT_TRUE(same_state(before, capture_tween_state())) << "frame " << frames;
            ASSERT_EQ(std::memcmp(exact, exact_before.data(), host::PAGE_PIXELS), 0) << "frame " << frames;
            ASSERT_EQ(std::memcmp(host::video().pages[1].pixels, other_page.data(), host::PAGE_PIXELS), 0);
            {
                const auto undrawn = std::find(native.begin(), native.end(), 0xEE);
                ASSERT_TRUE(undrawn == native.end())
                    << "every pixel is drawn; not " << (undrawn - native.begin()) % s.w << ","
                    << (undrawn - native.begin()) / s.w << " of frame " << frames << " at " << s.w << "x"
                    << s.h;
            }

            const char* keep = std::getenv("KVR_KEEP_SHOTS");
            if (keep && s.w == 1280 && frames == 470) {
                // For the README: the exact picture scaled by two beside the
                // native one, through the race palette.
                std::vector<uint32_t> both(static_cast<size_t>(2 * 1280 + 16) * 800, 0);
                auto rgb = [](uint8_t i) {
                    const uint8_t* c = NORMAL_PALETTE[i & 15];
                    return static_cast<uint32_t>((c[0] & 15) * 17) << 16 |
                           static_cast<uint32_t>((c[1] & 15) * 17) << 8 |
                           static_cast<uint32_t>((c[2] & 15) * 17);
                };
                for (int y = 0; y < 800; ++y) {
                    for (int x = 0; x < 1280; ++x) {
                        uint32_t* row = both.data() + static_cast<size_t>(y) * (2 * 1280 + 16);
                        row[x] = rgb(exact[(y / 4) * RACE_W + x / 2]);
                        row[1280 + 16 + x] =
                            rgb(native[static_cast<size_t>(y) * 1280 + static_cast<size_t>(x)]);
                    }
                }
                ASSERT_TRUE(host::write_png_pixels(std::string(keep) + "/native-vs-original.png", both.data(),
                                                   2 * 1280 + 16, 800)
                                .ok());
            }
            const std::vector<uint8_t> small = majority(native, s.w, s.h);
            long differing = 0;
            for (int y = 0; y < RACE_H; ++y) {
                for (int x = 0; x < RACE_W; ++x) {
                    if (small[static_cast<size_t>(y * RACE_W + x)] == exact[y * RACE_W + x]) continue;
                    ++differing;
                    const int d = edge_distance(exact, x, y, 2);
                    if (d > 1) ++s.beside_none;
                    if (d > 2) ++s.far;
                }
            }
            const double share = static_cast<double>(differing) / (RACE_W * RACE_H);
            s.worst = std::max(s.worst, share);
            s.differing += differing;
            s.checked += RACE_W * RACE_H;
        }
        current_slot = 0;
        control_word = filter_player_controls(rider.controls(0));
        update_bike();
        step_rivals();
        race_clock = advance_race_clock(race_clock, 5);
        ++frames;
    }
    EXPECT_GT(frames, 500);
    for (const Size& s : sizes) {
        const double share = static_cast<double>(s.differing) / static_cast<double>(s.checked);
        std::printf(
            "native %dx%d: %.3f %% of pixels differ over the race, %.3f %% in the worst picture; "
            "of those %.2f %% not beside an edge, %.4f %% not within two pixels of one\n",
            s.w, s.h, 100 * share, 100 * s.worst,
            100.0 * static_cast<double>(s.beside_none) / static_cast<double>(s.differing),
            100.0 * static_cast<double>(s.far) / static_cast<double>(s.differing));
        EXPECT_LE(s.worst, MAX_FRAME_SHARE) << s.w << "x" << s.h;
        EXPECT_LE(share, MAX_RACE_SHARE) << s.w << "x" << s.h;
        EXPECT_LE(s.beside_none, s.differing * 3 / 100) << s.w << "x" << s.h;
        EXPECT_LE(s.far, s.differing / 1000) << s.w << "x" << s.h;
    }
    edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
    point_x[0] = point_y[0] = END_MARK;
}

// Overlapping polygons of every kind the world fills (corners inside and
// far outside the picture, single points, slivers, half-tones) painted in
// order and in layers: the same pixels, and none of the skipped ones.
TEST(NativeView, LayeredPaintingGivesWhatPaintingInOrderGives) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{640, 200}, {1000, 700}, {1280, 800}, {333, 97}, {3840, 2400}};
    for (const Size& s : sizes) {
        std::mt19937 random(static_cast<unsigned>(s.w * 7919 + s.h));
        auto uniform = [&](double a, double b) {
            return std::uniform_real_distribution<double>(a, b)(random);
        };
        const size_t pixels = static_cast<size_t>(s.w) * static_cast<size_t>(s.h);
        std::vector<uint8_t> in_order(pixels, 0xEE), layered(pixels, 0xEE), skipped(pixels, 0xEE);
        NativeCanvas a(in_order.data(), s.w, s.h), b(layered.data(), s.w, s.h), c(skipped.data(), s.w, s.h);
        // Pixels to skip: a band of rows, each with its own columns.
        NativeCover skip;
        skip.w = s.w;
        skip.h = s.h;
        skip.left.assign(static_cast<size_t>(s.h), 0);
        skip.right.assign(static_cast<size_t>(s.h), 0);
        for (int y = s.h / 2; y < s.h; ++y) {
            skip.left[static_cast<size_t>(y)] = s.w / 4 + y % 7;
            skip.right[static_cast<size_t>(y)] = s.w * 3 / 4 - y % 5;
        }
        b.begin_layered(nullptr);
        c.begin_layered(&skip);
        for (int k = 0; k < 60; ++k) {
            const int n = 1 + static_cast<int>(random() % 8);
            const double cx = uniform(-100, 740), cy = uniform(-50, 250);
            const double r = k % 5 == 0 ? uniform(0, 3) : uniform(5, 600);
            double x[8], y[8];
            for (int i = 0; i < n; ++i) {
                // Corners in angle order: a convex outline.
                const double t = 6.283185307179586 * (i + uniform(0, 0.9)) / n;
                x[i] = cx + r * std::cos(t);
                y[i] = cy + r * std::sin(t) * (k % 7 == 0 ? 0.01 : 0.5);
            }
            HalftoneState tile;
            if (random() % 3 == 0)
                for (uint8_t& t : tile.tile) t = random() % 2 ? 0xAA : 0xFF;
            const uint8_t colour = static_cast<uint8_t>(random() % 16);
            for (NativeCanvas* canvas : {&a, &b, &c}) canvas->fill(n, x, y, colour, tile);
        }
        b.paint_layered();
        c.paint_layered();
        EXPECT_TRUE(in_order == layered) << s.w << "x" << s.h;
        long differing = 0, painted_skipped = 0;
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(s.w) + static_cast<size_t>(x);
                const bool skipped_pixel =
                    x >= skip.left[static_cast<size_t>(y)] && x < skip.right[static_cast<size_t>(y)];
                if (skipped_pixel)
                    painted_skipped += skipped[i] != 0xEE;
                else
                    differing += skipped[i] != in_order[i];
            }
        }
        EXPECT_EQ(differing, 0) << s.w << "x" << s.h;
        EXPECT_EQ(painted_skipped, 0) << s.w << "x" << s.h;
    }
}

// The world leaves the cockpit's pixels to the panels (native_panel_cover):
// at any size, what the picture shows there is the same over two very
// different views of the world, and no pixel is left unpainted.
TEST(NativeView, ThePanelsPaintEveryPixelTheWorldLeavesThem) {
    test::set_up_race_against_test_ghosts();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    set_clip_window(0, 0, 639, 399);
    host::video().display_page = 0;
    set_draw_page(0);
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{640, 200},   {1280, 800}, {1000, 700}, {1366, 768},
                          {3840, 2400}, {641, 401},  {7, 3}};
    // Two views: the start, and far round the course leaning into a bend;
    // the same speed, revs and gear, so the same dials.
    struct View {
        BikeState bikes[BIKE_SLOTS];
    } views[2];
    std::memcpy(views[0].bikes, bikes, sizeof bikes);
    test::Rider rider;
    for (int frame = 0; frame < 400; ++frame) {
        current_slot = 0;
        control_word = filter_player_controls(rider.controls(0));
        update_bike();
        step_rivals();
    }
    std::memcpy(views[1].bikes, bikes, sizeof bikes);
    views[0].bikes[0].speed = views[1].bikes[0].speed;
    views[0].bikes[0].rpm = views[1].bikes[0].rpm;
    views[0].bikes[0].gear = views[1].bikes[0].gear;
    ASSERT_NE(views[0].bikes[0].pos_z, views[1].bikes[0].pos_z);

    for (const Size& s : sizes) {
        const NativeCover& cover = native_panel_cover(s.w, s.h);
        ASSERT_EQ(cover.w, s.w);
        ASSERT_EQ(cover.h, s.h);
        ASSERT_EQ(cover.left.size(), static_cast<size_t>(s.h));
        ASSERT_EQ(cover.right.size(), static_cast<size_t>(s.h));
        if (s.w >= 640 && s.h >= 200) {
            EXPECT_GT(cover.pixels(), 0) << s.w << "x" << s.h;
        }
        const size_t pixels = static_cast<size_t>(s.w) * static_cast<size_t>(s.h);
        std::vector<uint8_t> pictures[2];
        for (int v = 0; v < 2; ++v) {
            std::memcpy(bikes, views[v].bikes, sizeof bikes);
            set_draw_page(0);
            draw_race_frame();
            // Two different values under the picture: the same picture over
            // both shows that every pixel was painted.
            std::vector<uint8_t> over_e(pixels, 0xEE), over_d(pixels, 0xDD);
            draw_native_race_picture(race_clock, s.w, s.h, over_e.data());
            draw_native_race_picture(race_clock, s.w, s.h, over_d.data());
            ASSERT_TRUE(over_e == over_d) << "a pixel left unpainted at " << s.w << "x" << s.h;
            pictures[v] = over_e;
        }
        long in_cover = 0, differing_in_cover = 0, differing_outside = 0;
        for (int y = 0; y < s.h; ++y) {
            const int l = cover.left[static_cast<size_t>(y)], r = cover.right[static_cast<size_t>(y)];
            EXPECT_GE(l, 0);
            EXPECT_LE(r, s.w);
            for (int x = 0; x < s.w; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(s.w) + static_cast<size_t>(x);
                const bool differs = pictures[0][i] != pictures[1][i];
                if (x >= l && x < r) {
                    ++in_cover;
                    differing_in_cover += differs;
                } else {
                    differing_outside += differs;
                }
            }
        }
        EXPECT_EQ(differing_in_cover, 0) << s.w << "x" << s.h;
        if (s.w >= 640) {
            EXPECT_GT(differing_outside, static_cast<long>(pixels / 20)) << "the two views differ";
        }
        std::printf("native %dx%d: the cover is %.2f %% of the picture\n", s.w, s.h,
                    100.0 * static_cast<double>(in_cover) / static_cast<double>(pixels));
    }
    edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
    point_x[0] = point_y[0] = END_MARK;
}

}  // namespace
}  // namespace kvr
