// The race picture at a window's own size: over a whole race with three
// rivals, and for the start pictures and a goal frame, each picture brought
// back to the race screen's size (the colour most of each block's pixels
// have) differs from the exact picture in few pixels, and only on edges of
// the exact picture; drawing it leaves the exact path (its pages and race
// state) as it was; the game's glyphs land where the race screen has them.
// The canvas's layered painting gives what painting in order gives, and the
// pixels the world leaves to the panels are all painted by them.
#include "scene/native_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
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
#include "platform/text.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/cockpit_shapes.h"
#include "scene/glyphs.h"
#include "scene/native_panels.h"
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

// One glyph call of the panels: the race screen box it writes within, its
// origin (where the canvas puts the glyph's first block) and the call.
struct GlyphCall {
    int x, y, w, h;
    int ox, oy;
    std::function<void()> draw;
};

// Every glyph the panels draw for the current race state with the clock
// at t, from the race screen's layout.
std::vector<GlyphCall> panel_glyphs(uint16_t t) {
    using namespace cockpit_shapes;
    std::vector<GlyphCall> calls;
    std::vector<ScaleLabel> labels(std::begin(SPEED_LABELS), std::end(SPEED_LABELS));
    labels.insert(labels.end(), std::begin(REV_LABELS), std::end(REV_LABELS));
    for (const ScaleLabel& l : labels)
        calls.push_back(
            {l.x, l.y, 16, 5, l.x, l.y, [l] { draw_small_number(l.x, l.y, SCALE_COLOUR, l.value); }});
    for (int i = 1; i <= GEAR_LABELS; ++i) {
        const int16_t y = static_cast<int16_t>(GEAR_LABEL_ROW - 6 * i);
        calls.push_back({GEAR_LABEL_X, y, 16, 5, GEAR_LABEL_X, y, [i, y] {
                             draw_small_number(GEAR_LABEL_X, y, GEAR_LABEL_COLOUR, static_cast<uint8_t>(i));
                         }});
    }
    auto text = [&calls](int16_t x, int16_t y, uint16_t style, std::string s) {
        calls.push_back({x, y, 8 * static_cast<int>(s.size()), 8, x, y,
                         [x, y, style, s] { draw_text(x, y, style, s.c_str()); }});
    };
    text(MAP_CAPTION_X, MAP_CAPTION_Y, CAPTION_STYLE, "Map");
    text(TIME_CAPTION_X, TIME_CAPTION_Y, CAPTION_STYLE, "Time");
    text(LAP_CAPTION_X, LAP_CAPTION_Y, CAPTION_STYLE, "Lap Time");
    for (int i = 0; i < 3; ++i)
        text(LAP_TEXTS[i].x, LAP_TEXTS[i].y, LAP_STYLE,
             std::string(lap_time_text[i], strnlen(lap_time_text[i], LAP_TEXT_BYTES)));
    char clock[8];
    format_time(clock, t);
    for (int i = 0; i < 7; ++i) {
        const uint8_t glyph = i == 1 || i == 4 ? 10 : static_cast<uint8_t>(clock[i] - '0');
        const int16_t x = static_cast<int16_t>(CLOCK_X + CLOCK_PITCH * i);
        calls.push_back({x, CLOCK_Y, 16, 21, x, CLOCK_Y,
                         [x, glyph] { draw_big_digit(x, CLOCK_Y, CLOCK_COLOUR, glyph); }});
    }
    return calls;
}

// The goal banner's big text: four full-width letters and two half-width
// marks, each font pixel a square of GOAL_TEXT_SCALE.
GlyphCall goal_text_call() {
    using namespace cockpit_shapes;
    return {GOAL_TEXT_X,
            GOAL_TEXT_Y,
            (4 * 16 + 2 * 8) * GOAL_TEXT_SCALE,
            16 * GOAL_TEXT_SCALE,
            GOAL_TEXT_X,
            GOAL_TEXT_Y,
            [] { draw_big_text(GOAL_TEXT_X, GOAL_TEXT_Y, GOAL_TEXT_SCALE, GOAL_TEXT_STYLE, GOAL_TEXT); }};
}

// Whether the canvas shows glyphs at the race screen's own scale.
bool whole_scale(int w, int h) {
    const GlyphScale g = native_glyph_scale(w, h);
    return g.x * RACE_W == w && g.y * RACE_H == h;
}

// A native picture against the exact one, brought back to the race screen.
struct Comparison {
    long differing = 0;
    long beside_none = 0;  // differing pixels with no other colour among their eight neighbours
    long far = 0;          // ... nor within two pixels
    long in_glyphs = 0;    // differing pixels within a glyph's box (not counted above)
};

// Compares outside `exempt` (race screen pixels to leave out, or empty).
Comparison compare(const uint8_t* exact, const std::vector<uint8_t>& native, int w, int h,
                   const std::vector<bool>& exempt) {
    const std::vector<uint8_t> small = majority(native, w, h);
    Comparison c;
    for (int y = 0; y < RACE_H; ++y) {
        for (int x = 0; x < RACE_W; ++x) {
            if (small[static_cast<size_t>(y * RACE_W + x)] == exact[y * RACE_W + x]) continue;
            if (!exempt.empty() && exempt[static_cast<size_t>(y * RACE_W + x)]) {
                ++c.in_glyphs;
                continue;
            }
            ++c.differing;
            const int d = edge_distance(exact, x, y, 2);
            if (d > 1) ++c.beside_none;
            if (d > 2) ++c.far;
        }
    }
    return c;
}

// The glyph boxes, a pixel wider each side: at a glyph scale that is not
// the canvas's, a glyph's pixels lie where the whole-number blocks put
// them, not where the race screen's pixels scale to.
std::vector<bool> glyph_boxes(const std::vector<GlyphCall>& calls) {
    std::vector<bool> in(static_cast<size_t>(RACE_W) * RACE_H, false);
    for (const GlyphCall& g : calls)
        for (int y = std::max(0, g.y - 1); y <= std::min(RACE_H - 1, g.y + g.h); ++y)
            for (int x = std::max(0, g.x - 1); x <= std::min(RACE_W - 1, g.x + g.w); ++x)
                in[static_cast<size_t>(y * RACE_W + x)] = true;
    return in;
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
// over the whole race. Measured over this race, with the panels drawn at the
// canvas's resolution too: 1.81 % over all and 2.52 % in the worst picture
// at 1280 x 800, 1.78 % and 2.29 % at 2560 x 1600, 1.62 % and 2.03 % at
// 1000 x 700 outside the glyphs' boxes (with the race screen's panel pixels
// copied as blocks it was 1.23 % and 1.95 %, 1.21 % and 1.73 %, 1.15 % and
// 1.56 %: the dashboard's, dials' and needles' edges now differ as the
// world's do). Of the differing pixels, under 1 % have no other colour among
// their eight neighbours (a half-toned face's edge shows only every other
// column; a face seen edge on, or a road strip at the horizon thinner than a
// row, comes out a little longer), and about 0.02 % none within two pixels.
// Where the glyph scale is not the canvas's (1000 x 700: glyph pixels of 1 x
// 3 canvas pixels, race pixels of 1.56 x 3.5), the glyphs are smaller than
// the race screen's and differ within their boxes: 1.83 % of all pixels.
constexpr double MAX_FRAME_SHARE = 0.028;
constexpr double MAX_RACE_SHARE = 0.02;
constexpr double MAX_GLYPH_BOX_SHARE = 0.025;

// A race against the three test ghosts with its course map, on page 0 of
// a whole clip window; the course is gone again after each test.
class NativeRace : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_race_against_test_ghosts();
        build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
        set_clip_window(0, 0, 639, 399);
        host::video().display_page = 0;
    }
    void TearDown() override {
        edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
        point_x[0] = point_y[0] = END_MARK;
    }
};

TEST_F(NativeRace, AWholeRaceDiffersFromTheExactPicturesOnlyAlongEdges) {
    set_draw_page(0);

    struct Size {
        int w, h;
        int every;  // pictures checked: every n-th frame
        long differing = 0, checked = 0;
        long beside_none = 0;  // differing pixels with no other colour among their eight neighbours
        long far = 0;          // ... nor within two pixels
        long in_glyphs = 0;    // differing pixels in glyph boxes, at a glyph scale not the canvas's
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
            const std::vector<bool> exempt =
                whole_scale(s.w, s.h) ? std::vector<bool>{} : glyph_boxes(panel_glyphs(race_clock));
            const Comparison c = compare(exact, native, s.w, s.h, exempt);
            const double share = static_cast<double>(c.differing) / (RACE_W * RACE_H);
            s.worst = std::max(s.worst, share);
            s.differing += c.differing;
            s.beside_none += c.beside_none;
            s.far += c.far;
            s.in_glyphs += c.in_glyphs;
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
            "of those %.2f %% not beside an edge, %.4f %% not within two pixels of one; "
            "%.3f %% in glyph boxes\n",
            s.w, s.h, 100 * share, 100 * s.worst,
            100.0 * static_cast<double>(s.beside_none) / static_cast<double>(s.differing),
            100.0 * static_cast<double>(s.far) / static_cast<double>(s.differing),
            100.0 * static_cast<double>(s.in_glyphs) / static_cast<double>(s.checked));
        EXPECT_LE(s.worst, MAX_FRAME_SHARE) << s.w << "x" << s.h;
        EXPECT_LE(share, MAX_RACE_SHARE) << s.w << "x" << s.h;
        EXPECT_LE(s.beside_none, s.differing * 3 / 100) << s.w << "x" << s.h;
        EXPECT_LE(s.far, s.differing / 1000) << s.w << "x" << s.h;
        EXPECT_LE(static_cast<double>(s.in_glyphs) / static_cast<double>(s.checked), MAX_GLYPH_BOX_SHARE)
            << s.w << "x" << s.h;
    }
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

// Polygons reaching far out of the picture, as the near road and wall
// strips do: every canvas pixel whose centre lies inside one is painted.
TEST(NativeView, FillsReachingOutOfThePictureCoverAllTheyShow) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{640, 200}, {1000, 700}, {1280, 800}};
    for (const Size& s : sizes) {
        std::mt19937 random(static_cast<unsigned>(s.w + s.h));
        auto uniform = [&](double a, double b) {
            return std::uniform_real_distribution<double>(a, b)(random);
        };
        std::vector<uint8_t> picture(static_cast<size_t>(s.w) * static_cast<size_t>(s.h));
        NativeCanvas canvas(picture.data(), s.w, s.h);
        const double sx = s.w / 640.0, sy = s.h / 200.0;
        long missing = 0;
        for (int k = 0; k < 40; ++k) {
            std::fill(picture.begin(), picture.end(), uint8_t{0});
            const int n = 3 + k % 4;
            const double cx = uniform(-3000, 3600), cy = uniform(-300, 500), r = uniform(200, 5000);
            const bool clockwise = k % 2 == 0;
            double x[6], y[6];
            for (int i = 0; i < n; ++i) {
                const double t = 6.283185307179586 * (i + uniform(0, 0.9)) / n * (clockwise ? -1 : 1);
                x[i] = cx + r * std::cos(t);
                y[i] = cy + r * std::sin(t) * 0.2;
            }
            canvas.fill(n, x, y, 5, HalftoneState{});
            for (int py = 0; py < s.h; ++py) {
                const double v = (py + 0.5) / sy - 0.5;
                for (int px = 0; px < s.w; ++px) {
                    const double u = (px + 0.5) / sx - 0.5;
                    bool inside = true;
                    for (int i = 0; i < n && inside; ++i) {
                        const int j = (i + 1) % n;
                        const double turn = (x[j] - x[i]) * (v - y[i]) - (y[j] - y[i]) * (u - x[i]);
                        inside = clockwise ? turn <= 0 : turn >= 0;
                    }
                    if (inside && picture[static_cast<size_t>(py) * static_cast<size_t>(s.w) +
                                          static_cast<size_t>(px)] != 5)
                        ++missing;
                }
            }
        }
        EXPECT_EQ(missing, 0) << s.w << "x" << s.h;
    }
}

// The world leaves the cockpit's pixels to the panels (native_panel_cover):
// at any size, what the picture shows there is the same over two very
// different views of the world, and no pixel is left unpainted.
TEST_F(NativeRace, ThePanelsPaintEveryPixelTheWorldLeavesThem) {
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
}

// The start pictures and a goal frame: the lamps and the banner drawn at
// the canvas's resolution over the native race picture differ from the
// exact pictures as the race frames do, and leave the exact path alone.
TEST_F(NativeRace, StartPicturesAndAGoalFrameDifferOnlyAlongEdges) {
    set_draw_page(0);
    struct Case {
        const char* name;
        int lamps;  // or -1: a goal frame
    };
    const Case cases[] = {
        {"dark lamps", LAMPS_DARK}, {"red lamps", LAMPS_RED}, {"green lamps", LAMPS_GREEN}, {"goal", -1}};
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1280, 800}, {2560, 1600}, {1000, 700}};
    std::vector<uint8_t> native, other_page(host::PAGE_PIXELS);
    for (const Case& c : cases) {
        if (c.lamps < 0) {
            // Some way into the race, as the goal run-out draws its frames.
            test::Rider rider;
            for (int i = 0; i < 300; ++i) {
                current_slot = 0;
                control_word = filter_player_controls(rider.controls(0));
                update_bike();
                step_rivals();
                race_clock = advance_race_clock(race_clock, 5);
            }
        }
        set_draw_page(0);
        if (c.lamps >= 0) {
            draw_start_picture(c.lamps);
        } else {
            draw_race_frame();
            draw_goal_banner();
        }
        const uint8_t* exact = host::video().pages[0].pixels;
        const std::vector<uint8_t> exact_before(exact, exact + host::PAGE_PIXELS);
        std::memcpy(other_page.data(), host::video().pages[1].pixels, host::PAGE_PIXELS);
        const uint16_t t = c.lamps >= 0 ? 0 : race_clock;
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
            const TweenState before = capture_tween_state();
            native.assign(static_cast<size_t>(s.w) * static_cast<size_t>(s.h), 0xEE);
            if (c.lamps >= 0)
                draw_native_start_picture(c.lamps, s.w, s.h, native.data());
            else
                draw_native_goal_picture(race_clock, s.w, s.h, native.data());
            ASSERT_TRUE(same_state(before, capture_tween_state()));
            ASSERT_EQ(std::memcmp(exact, exact_before.data(), host::PAGE_PIXELS), 0);
            ASSERT_EQ(std::memcmp(host::video().pages[1].pixels, other_page.data(), host::PAGE_PIXELS), 0);
            ASSERT_TRUE(std::find(native.begin(), native.end(), 0xEE) == native.end());
            std::vector<GlyphCall> glyphs = panel_glyphs(t);
            if (c.lamps < 0) {
                using namespace cockpit_shapes;
                glyphs.push_back(goal_text_call());
            }
            const Comparison cmp = compare(exact, native, s.w, s.h,
                                           whole_scale(s.w, s.h) ? std::vector<bool>{} : glyph_boxes(glyphs));
            const double share = static_cast<double>(cmp.differing) / (RACE_W * RACE_H);
            std::printf(
                "native %s at %dx%d: %.3f %% of pixels differ, %ld not beside an edge, %ld in glyph boxes\n",
                c.name, s.w, s.h, 100 * share, cmp.beside_none, cmp.in_glyphs);
            EXPECT_LE(share, MAX_FRAME_SHARE);
            EXPECT_LE(cmp.beside_none, cmp.differing * 3 / 100);
            EXPECT_LE(cmp.far, cmp.differing / 1000);
        }
    }
}

// Each glyph pixel becomes a block of whole canvas pixels, the glyph's
// origin at the first canvas pixel of its race screen origin: at a whole
// scale each block is the race screen pixel's own block, at any other the
// glyph is laid out from its origin. Every block has the colour the race
// screen shows for that glyph pixel, except where a needle or the red gear
// box is drawn over it.
TEST_F(NativeRace, GlyphsLandWhereTheRaceScreenHasThem) {
    test::Rider rider;
    // Into the second lap, so that a lap text is there.
    for (int i = 0; i < MAX_RUN_FRAMES && bikes[0].lap < 2; ++i) {
        current_slot = 0;
        control_word = filter_player_controls(rider.controls(0));
        update_bike();
        step_rivals();
        race_clock = advance_race_clock(race_clock, 5);
    }
    ASSERT_EQ(bikes[0].lap, 2);
    // What the needles, the gear box and the map's outline cover, with two
    // pixels around it.
    std::vector<uint8_t> covered(host::PAGE_PIXELS, 0);
    {
        uint8_t* scratch = host::video().pages[1].pixels;
        const std::vector<uint8_t> kept(scratch, scratch + host::PAGE_PIXELS);
        std::memset(scratch, 0xF0, host::PAGE_PIXELS);
        set_draw_page(1);
        const Point s = speedometer_needle_end(bikes[0].speed), r = tachometer_needle_end(bikes[0].rpm);
        draw_thick_line(240, 184, s.x, s.y, 1);
        draw_thick_line(320, 180, r.x, r.y, 1);
        const int g = bikes[0].gear;
        fill_box(366, static_cast<int16_t>(194 - 6 * g), 372, static_cast<int16_t>(198 - 6 * g), 1);
        for (int i = 0; point_x[i] != END_MARK; ++i) {
            const int j = point_x[i + 1] == END_MARK ? 0 : i + 1;
            draw_thick_line(static_cast<int16_t>(point_x[i] + RACE_MAP_X),
                            static_cast<int16_t>(point_y[i] + RACE_MAP_Y),
                            static_cast<int16_t>(point_x[j] + RACE_MAP_X),
                            static_cast<int16_t>(point_y[j] + RACE_MAP_Y), 1);
        }
        for (int y = 0; y < RACE_H; ++y)
            for (int x = 0; x < RACE_W; ++x)
                if (scratch[y * RACE_W + x] != 0xF0)
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                            if (y + dy >= 0 && y + dy < RACE_H && x + dx >= 0 && x + dx < RACE_W)
                                covered[static_cast<size_t>((y + dy) * RACE_W + x + dx)] = 1;
        std::memcpy(scratch, kept.data(), host::PAGE_PIXELS);
        set_draw_page(0);
    }
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1280, 400}, {2560, 1600}, {1920, 1000}, {1000, 625}, {700, 450}};
    std::vector<uint8_t> native;
    // A race frame, then a goal frame with its big text.
    for (const bool goal : {false, true}) {
        set_draw_page(0);
        draw_race_frame();
        if (goal) draw_goal_banner();
        const uint8_t* exact = host::video().pages[0].pixels;
        std::vector<GlyphCall> calls = panel_glyphs(race_clock);
        if (goal) calls.push_back(goal_text_call());
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + (goal ? " goal" : ""));
            native.assign(static_cast<size_t>(size.w) * static_cast<size_t>(size.h), 0xEE);
            if (goal)
                draw_native_goal_picture(race_clock, size.w, size.h, native.data());
            else
                draw_native_race_picture(race_clock, size.w, size.h, native.data());
            const GlyphScale k = native_glyph_scale(size.w, size.h);
            EXPECT_EQ(k.x, std::max(1, size.w / RACE_W));
            EXPECT_EQ(k.y, std::max(1, size.h / RACE_H));
            auto first = [](int c, int n, int race) {
                return static_cast<int>(std::ceil(c * static_cast<double>(n) / race - 0.5));
            };
            long checked = 0, wrong = 0;
            for (const GlyphCall& g : calls) {
                // The pixels the call writes, from the exact routine on a page
                // of an unused value.
                uint8_t* scratch = host::video().pages[1].pixels;
                const std::vector<uint8_t> kept(scratch, scratch + host::PAGE_PIXELS);
                std::memset(scratch, 0xF0, host::PAGE_PIXELS);
                set_draw_page(1);
                g.draw();
                set_draw_page(0);
                const std::vector<uint8_t> written(scratch, scratch + RACE_W * RACE_H);
                std::memcpy(scratch, kept.data(), host::PAGE_PIXELS);
                const int x0 = first(g.ox, size.w, RACE_W), y0 = first(g.oy, size.h, RACE_H);
                for (int y = g.y; y < g.y + g.h; ++y) {
                    for (int x = g.x; x < g.x + g.w; ++x) {
                        const size_t i = static_cast<size_t>(y * RACE_W + x);
                        // Pixels that a later drawing covers (the map's outline
                        // over its caption, say) are not the glyph's.
                        if (written[i] == 0xF0 || covered[i] || exact[i] != written[i]) continue;
                        for (int v = 0; v < k.y; ++v) {
                            for (int u = 0; u < k.x; ++u) {
                                const int cx = x0 + (x - g.ox) * k.x + u, cy = y0 + (y - g.oy) * k.y + v;
                                ASSERT_TRUE(cx >= 0 && cx < size.w && cy >= 0 && cy < size.h);
                                ++checked;
                                if (native[static_cast<size_t>(cy) * static_cast<size_t>(size.w) +
                                           static_cast<size_t>(cx)] != written[i]) {
                                    if (wrong < 10)
                                        ADD_FAILURE() << "glyph at " << g.ox << "," << g.oy << ": pixel " << x
                                                      << "," << y << " is "
                                                      << int{native[static_cast<size_t>(cy) *
                                                                        static_cast<size_t>(size.w) +
                                                                    static_cast<size_t>(cx)]}
                                                      << " at " << cx << "," << cy;
                                    ++wrong;
                                }
                            }
                        }
                        if (whole_scale(size.w, size.h)) {
                            // The block is the race screen pixel's own.
                            EXPECT_EQ(x0 + (x - g.ox) * k.x, first(x, size.w, RACE_W));
                            EXPECT_EQ(y0 + (y - g.oy) * k.y, first(y, size.h, RACE_H));
                        }
                    }
                }
            }
            EXPECT_GT(checked, 2000);
            EXPECT_EQ(wrong, 0) << "of " << checked << " glyph canvas pixels";
        }
    }
}

// The needles' tips in fractions lie within a pixel and a half of the race
// screen's rounded ones, over every speed and rev count a bike reaches.
TEST(NativeView, NeedleTipsFollowTheRaceScreens) {
    for (int speed = 0; speed <= 400; ++speed) {
        const Point e = speedometer_needle_end(static_cast<int16_t>(speed));
        const NativePoint n = native_speedometer_end(static_cast<int16_t>(speed));
        EXPECT_NEAR(n.x, e.x, 1.5) << "speed " << speed;
        EXPECT_NEAR(n.y, e.y, 1.5) << "speed " << speed;
    }
    for (int rpm = 0; rpm <= 3000; rpm += 7) {
        const Point e = tachometer_needle_end(static_cast<int16_t>(rpm));
        const NativePoint n = native_tachometer_end(static_cast<int16_t>(rpm));
        EXPECT_NEAR(n.x, e.x, 1.5) << "rpm " << rpm;
        EXPECT_NEAR(n.y, e.y, 1.5) << "rpm " << rpm;
    }
}

}  // namespace
}  // namespace kvr
