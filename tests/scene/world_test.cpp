// The race view: horizon and panorama, the track window and the five
// sections, the wall orders, the rivals among them, and projections that
// stay safe wherever the bikes are.
#include "scene/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/edge_geometry.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/compose.h"
#include "host/machine.h"
#include "host/png_writer.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/model_pipeline.h"
#include "screens/picture.h"
#include "screens/race_run.h"
#include "support/page_fixture.h"

namespace kvr {
namespace {

// A closed course through the control points (editor units, y up), each
// cross-section mitred between its two segments by the editor's own edge
// geometry, then scaled to world units as a saved course is. Sets
// last_section and the start pose.
void build_course(const std::vector<EditorPoint>& pts) {
    const int n = static_cast<int>(pts.size());
    for (int k = 0; k < n; ++k) {
        point_x[k] = pts[k].x;
        point_y[k] = pts[k].y;
    }
    for (int k = 0; k < n; ++k) ASSERT_TRUE(corner_edges((k + n - 1) % n, k, (k + 1) % n)) << k;
    for (int i = 0; i < 6 * n; ++i) {
        edge_x[i] = static_cast<int16_t>(edge_x[i] * WORLD_SCALE);
        edge_z[i] = static_cast<int16_t>(edge_z[i] * WORLD_SCALE);
        edge_y[i] = (i % 6 == 3 || i % 6 == 5) ? BARRIER_HEIGHT : 0;
    }
    edge_x[6 * n] = edge_y[6 * n] = edge_z[6 * n] = END_MARK;
    last_section = static_cast<int16_t>(6 * (n - 1));
    StartPose = {static_cast<int16_t>(pts[0].x * WORLD_SCALE),
                 0,
                 static_cast<int16_t>(pts[0].y * WORLD_SCALE),
                 0,
                 0,
                 0};
}

// A clockwise rectangle, 100 x 200 editor units, control points every 20
// units: the first side runs north along x = 0 from the origin.
std::vector<EditorPoint> rectangle_course() {
    std::vector<EditorPoint> p;
    auto add = [&](int x, int y) { p.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)}); };
    for (int y = 0; y < 200; y += 20) add(0, y);
    for (int x = 0; x < 100; x += 20) add(x, 200);
    for (int y = 200; y > 0; y -= 20) add(100, y);
    for (int x = 100; x > 0; x -= 20) add(x, 0);
    return p;
}

// A round course of `count` control points on a circle of radius r,
// driven anticlockwise (left bends), centred on the origin.
std::vector<EditorPoint> round_course(int count, double r) {
    std::vector<EditorPoint> p;
    for (int k = 0; k < count; ++k) {
        const double a = -2 * M_PI * k / count;
        p.push_back({static_cast<int16_t>(std::lround(r * std::cos(a + M_PI))),
                     static_cast<int16_t>(std::lround(-r * std::sin(a + M_PI)))});
    }
    return p;
}

void place_bike(int slot, int16_t x, int16_t z, int16_t heading, int16_t lean, int16_t section) {
    BikeState& b = bikes[slot];
    b.pos_x = x;
    b.pos_z = z;
    b.heading = heading;
    b.heading_fine = static_cast<int16_t>(heading * 64);
    b.lean = lean;
    b.section = section;
}

std::vector<uint8_t> race_rows() {
    const uint8_t* p = draw_page_pixels();
    return std::vector<uint8_t>(p, p + 640 * 200);
}

using test::pixel;

class World : public ::testing::Test {
protected:
    void SetUp() override {
        reset_race_state();
        host::reset_page_guards();
        set_draw_page(0);
        clear_draw_page(0);
        set_clip_window(0, 0, 639, 199);
        apply_colour_code(0);
        // The shared group order carries over between drawings; start each
        // test from the order the program starts with.
        std::memcpy(model_group_list, MODEL_GROUP_LIST_INITIAL, sizeof model_group_list);
    }
    void TearDown() override {
        EXPECT_TRUE(host::page_guards_intact());
        edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
        point_x[0] = point_y[0] = END_MARK;
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
    }
    // draw_track alone on a page cleared to `background`.
    std::vector<uint8_t> track_picture(uint8_t background = 3) {
        clear_draw_page(background);
        draw_track();
        apply_colour_code(0);
        return race_rows();
    }
};

// --- Sky, ground and panorama ---------------------------------------------

TEST_F(World, FlatHorizonIsRowHundred) {
    draw_sky_and_scenery();
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(pixel(x, 100), GROUND_COLOUR) << x;
        EXPECT_NE(pixel(x, 99), GROUND_COLOUR) << x;
        EXPECT_EQ(pixel(x, 199), GROUND_COLOUR) << x;
    }
    EXPECT_EQ(pixel(0, 0), SKY_COLOUR);
    EXPECT_EQ(pixel(639, 0), SKY_COLOUR);
}

// The boundary of the ground follows the line through the horizon's two end
// points, whatever the lean; everything one row or more away from it lies on
// the right side.
TEST_F(World, HorizonEndsFollowLean) {
    struct Case {
        int16_t lean;
        int lx, ly, rx, ry;
    };
    const Case cases[] = {
        {0, -480, 100, 1120, 100},
        {32, -358, -111, 998, 311},   // leaning left: right end down
        {328, -358, 312, 998, -112},  // leaning right: the floored sine differs by one
        {4, -478, 73, 1118, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lean);
        bikes[0].lean = c.lean;
        clear_draw_page(0);
        draw_sky_and_scenery();
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            const double line_y_slope = double(c.ry - c.ly) / (c.rx - c.lx);
            for (int x = 0; x < 640; ++x) {
                const double line_y = c.ly + (x - c.lx) * line_y_slope;
                if (std::fabs(y - line_y) <= 1.5) continue;
                const bool ground = pixel(x, y) == GROUND_COLOUR;
                if (ground != (y > line_y)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // At lean 32 the tilted horizon passes just below the top-left corner.
    bikes[0].lean = 32;
    clear_draw_page(0);
    draw_sky_and_scenery();
    EXPECT_NE(pixel(0, 0), GROUND_COLOUR);
    EXPECT_EQ(pixel(0, 2), GROUND_COLOUR);
}

TEST_F(World, SceneryPointsAndWrap) {
    // Item 0's first point at heading 0 lies off the right edge; at heading
    // 90 it has come round to the middle.
    const Point at0 = scenery_point(350, 0, 0, scenery_wrap(350, 0), 0);
    EXPECT_EQ(at0.x, 670);
    EXPECT_EQ(at0.y, 101);
    const Point at90 = scenery_point(350, 0, 360, scenery_wrap(350, 360), 0);
    EXPECT_EQ(at90.x, 310);
    EXPECT_EQ(at90.y, 101);

    struct Case {
        int16_t first_x, h4, shift;
    };
    const Case cases[] = {
        {0, 1081, 1440},  // d = -1081: one turn to the right
        {0, 1080, 0},     // d = -1080 stays
        {360, 0, 0},      // d = 360 stays
        {361, 0, -1440},  // d = 361: one turn to the left
        {1412, 0, -1440}, {18, 1440, 1440},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scenery_wrap(c.first_x, c.h4), c.shift) << c.first_x << " " << c.h4;
    }
    // Heights are halved and the lean turns the point about the centre.
    const Point cloud = scenery_point(36, -156, 0, 0, 0);
    EXPECT_EQ(cloud.x, 356);
    EXPECT_EQ(cloud.y, 23);
    const Point tilted = scenery_point(100, -100, 0, 0, 32);
    // mul_cos(100, 32) = 84, mul_sin(-100, 32) = -53, mul_sin(100, 32) = 52,
    // mul_cos(-100, 32) = -85; the halving truncates toward zero.
    EXPECT_EQ(tilted.x, 84 + 53 + 320);
    EXPECT_EQ(tilted.y, -16 + 101);
}

TEST_F(World, PanoramaSlidesFourPixelsPerDegree) {
    auto leftmost_white = [](int row) {
        for (int x = 0; x < 640; ++x) {
            if (pixel(x, row) == 7) return x;
        }
        return -1;
    };
    draw_sky_and_scenery();
    const int at0 = leftmost_white(27);
    ASSERT_GE(at0, 300);  // the first cloud, just right of the centre
    bikes[0].heading = 1;
    clear_draw_page(0);
    draw_sky_and_scenery();
    EXPECT_EQ(leftmost_white(27), at0 - 4);
}

// --- Track window and sections --------------------------------------------

TEST_F(World, TrackWindowRefreshesSixGroupsAroundThePlayer) {
    build_course(rectangle_course());  // 30 groups
    ASSERT_EQ(last_section, 174);
    struct Case {
        int16_t section;
        std::vector<std::pair<int, int>> fresh;  // inclusive entry ranges
    };
    const Case cases[] = {
        {0, {{174, 179}, {0, 29}}},
        {60, {{54, 89}}},
        {162, {{156, 179}, {0, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const int16_t stale = -12345;
        for (int i = 0; i < TRACK_CAPACITY; ++i) track_view_z[i] = stale;
        place_bike(0, 200, 300, 30, 8, c.section);
        bikes[0].pos_y = 40;
        transform_track_window();
        for (int i = 0; i < TRACK_CAPACITY; ++i) {
            bool in = false;
            for (auto [lo, hi] : c.fresh) in = in || (i >= lo && i <= hi);
            if (!in) {
                ASSERT_EQ(track_view_z[i], stale) << i;
                continue;
            }
            const ViewPoint v =
                view_transform(static_cast<int16_t>(edge_x[i] - 200), static_cast<int16_t>(40 - edge_y[i]),
                               static_cast<int16_t>(edge_z[i] - 300), 30, 8);
            ASSERT_EQ(track_view_x[i], v.x) << i;
            ASSERT_EQ(track_view_y[i], v.y) << i;
            ASSERT_EQ(track_view_z[i], v.z) << i;
        }
    }
}

TEST_F(World, SectionWindowRunsFarToNear) {
    struct Case {
        int16_t section, last;
        int16_t groups[5];
    };
    const Case cases[] = {
        {0, 42, {18, 12, 6, 0, 42}},    {42, 42, {12, 6, 0, 42, 36}}, {6, 42, {24, 18, 12, 6, 0}},
        {24, 42, {42, 36, 30, 24, 18}}, {0, 12, {0, 12, 6, 0, 12}},  // three groups: some drawn twice
        {6, 12, {6, 0, 12, 6, 0}},
    };
    for (const Case& c : cases) {
        bikes[0].section = c.section;
        last_section = c.last;
        int16_t groups[5];
        section_window(groups);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(groups[i], c.groups[i]) << c.section << " pass " << i;
    }
}

TEST_F(World, StartLineShowsAheadOfThePlayer) {
    build_course(rectangle_course());
    // On the last side, heading west towards the start corner... the last
    // group runs from (20, 0) to the start (0, 0): the player rides west.
    place_bike(0, 30 * WORLD_SCALE, 0, 270, 0, last_section);
    const std::vector<uint8_t> page = track_picture();
    int line_pixels = 0;
    for (int y = 101; y < 200; ++y) {
        for (int x = 0; x < 640; ++x) line_pixels += page[y * 640 + x] == START_LINE_COLOUR;
    }
    EXPECT_GT(line_pixels, 20);
    // Past the line, on the first side, it is behind the player.
    place_bike(0, 0, 10 * WORLD_SCALE, 0, 0, 0);
    const std::vector<uint8_t> after = track_picture();
    int behind = 0;
    for (uint8_t p : after) behind += p == START_LINE_COLOUR;
    EXPECT_EQ(behind, 0);
}

// --- Rivals ---------------------------------------------------------------

class WorldRivals : public World {
protected:
    void SetUp() override {
        World::SetUp();
        build_course(rectangle_course());
        // The player in the middle of the first straight, heading north.
        place_bike(0, 0, 50 * WORLD_SCALE, 0, 0, 12);
        for (int s = 1; s < 4; ++s) {
            bikes[s] = bikes[0];
            bikes[s].model = 0;
            bikes[s].hidden = 1;
        }
    }
};

TEST_F(WorldRivals, DrawnOnlyWellAheadOfTheCamera) {
    struct Case {
        int16_t dz, depth;
        bool drawn;
    };
    const Case cases[] = {
        {100, 228, true}, {-100, 28, false}, {64, 192, false}, {65, 193, true}, {2000, 2128, true},
    };
    const std::vector<uint8_t> empty = track_picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dz);
        bikes[1].hidden = 0;
        bikes[1].pos_z = static_cast<int16_t>(bikes[0].pos_z + c.dz);
        bikes[1].section = static_cast<int16_t>(c.dz >= 1040 ? 18 : 12);
        const std::vector<uint8_t> page = track_picture();
        EXPECT_EQ(rival_view_z[1], c.depth);
        EXPECT_EQ(page != empty, c.drawn);
    }
}

TEST_F(WorldRivals, OnlyRivalsOnTheFiveSectionsAreDrawn) {
    const std::vector<uint8_t> empty = track_picture();
    bikes[1].hidden = 0;
    bikes[1].pos_z = static_cast<int16_t>(bikes[0].pos_z + 300);
    bikes[1].section = 12;
    EXPECT_NE(track_picture(), empty);
    bikes[1].section = 60;  // its position is in view, its section is not
    EXPECT_EQ(track_picture(), empty);
}

TEST_F(WorldRivals, SortedDeepestFirstHiddenOnesIncluded) {
    const int16_t z0 = bikes[0].pos_z;
    bikes[1].pos_z = static_cast<int16_t>(z0 + 300);
    bikes[2].pos_z = static_cast<int16_t>(z0 + 900);
    bikes[3].pos_z = static_cast<int16_t>(z0 + 500);
    bikes[1].hidden = bikes[3].hidden = 0;
    bikes[2].hidden = 1;
    const std::vector<uint8_t> page = track_picture();
    const int16_t expected[5] = {0, 2, 3, 1, BIKE_ORDER_END};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bike_order[i], expected[i]) << i;
    EXPECT_EQ(rival_view_z[2], 1028);

    // The same picture as without the hidden rival at all.
    bikes[2].hidden = 0;
    bike_order[0] = 0;
    bike_order[1] = 1;
    bike_order[2] = 3;
    bike_order[3] = BIKE_ORDER_END;
    EXPECT_EQ(track_picture(), page);
}

// The wall that stands between the camera and the road is drawn after the
// rivals on its section; from between the walls both lie behind them.
TEST_F(WorldRivals, WallOrderFollowsTheCameraSide) {
    auto footprint = [&]() {
        clear_draw_page(3);
        place_rivals();
        draw_rival(1);
        apply_colour_code(0);
        return race_rows();
    };
    const int16_t z = static_cast<int16_t>(50 * WORLD_SCALE);
    bikes[1].hidden = 0;
    bikes[1].section = 12;

    struct Case {
        const char* name;
        int16_t eye_x, heading, rival_x, rival_dz;
        bool covered;  // the rival is wholly behind the near wall
    };
    const Case cases[] = {
        {"outside the right wall", 1000, 270, 0, 0, true},
        {"outside the left wall", -1000, 90, 0, 0, true},
        {"between the walls", 0, 0, -400, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place_bike(0, c.eye_x, z, c.heading, 0, 12);
        bikes[0].pos_y = -150;  // eye 50 units above the road, below the wall tops
        bikes[1].pos_x = c.rival_x;
        bikes[1].pos_z = static_cast<int16_t>(z + c.rival_dz);

        const std::vector<uint8_t> solo = footprint();
        int solo_pixels = 0;
        for (uint8_t p : solo) solo_pixels += p != 3;
        ASSERT_GT(solo_pixels, 100);

        bikes[1].hidden = 1;
        const std::vector<uint8_t> without = track_picture();
        bikes[1].hidden = 0;
        const std::vector<uint8_t> with = track_picture();
        if (c.covered) {
            EXPECT_EQ(with, without);
        } else {
            int overlap = 0, differing = 0;
            for (size_t i = 0; i < solo.size(); ++i) {
                if (solo[i] == 3) continue;
                overlap += without[i] == WALL_COLOUR;
                differing += with[i] != solo[i];
            }
            EXPECT_GT(overlap, 0);  // the wall lies behind part of the rival
            EXPECT_EQ(differing, 0);
        }
    }
}

// --- Safety ---------------------------------------------------------------

// Rivals all round the camera, close and far to the side, at every heading
// and lean: nothing overflows (checked by the sanitizer builds) and nothing
// is written outside the page.
TEST_F(WorldRivals, AnyRivalPositionIsSafe) {
    bikes[0].lean = 32;
    bikes[1].hidden = 0;
    bikes[1].section = 12;
    const int16_t offsets[] = {-30000, -3000, -600, -250, -120, -40, 0, 40, 120, 250, 600, 3000, 30000};
    for (int16_t dx : offsets) {
        for (int16_t dz :
             std::initializer_list<int16_t>{-200, 0, 60, 66, 70, 80, 100, 150, 300, 1000, 20000}) {
            for (int16_t heading = 0; heading <= 360; heading += 45) {
                for (int16_t lean : std::initializer_list<int16_t>{0, 32, 328}) {
                    bikes[1].pos_x = static_cast<int16_t>(bikes[0].pos_x + dx);
                    bikes[1].pos_z = static_cast<int16_t>(bikes[0].pos_z + dz);
                    bikes[1].heading = heading;
                    bikes[1].lean = lean;
                    place_rivals();
                    draw_rival(1);
                }
            }
        }
    }
    apply_colour_code(0);
    EXPECT_TRUE(host::page_guards_intact());
}

// The camera beside, against and beyond the walls, turned every way: the
// near-plane crossings and the far-off projected corners stay safe.
TEST_F(World, CameraNearTheWallsIsSafe) {
    build_course(rectangle_course());
    for (int16_t x : std::initializer_list<int16_t>{-2000, -800, -781, -780, -779, -470, 0, 470, 779, 780,
                                                    781, 800, 2000}) {
        for (int16_t z : std::initializer_list<int16_t>{0, 10, 500, 1039, 1040, 1041}) {
            for (int16_t heading = 0; heading < 360; heading += 15) {
                for (int16_t lean : std::initializer_list<int16_t>{0, 16, 32, 328, 344}) {
                    place_bike(0, x, static_cast<int16_t>(z + 6 * WORLD_SCALE), heading, lean, 6);
                    draw_sky_and_scenery();
                    draw_track();
                }
            }
        }
    }
    apply_colour_code(0);
    EXPECT_TRUE(host::page_guards_intact());
}

// --- Pictures -------------------------------------------------------------

// Frames a player would see, written as PNGs into $KVR_PICTURE_DIR when it
// is set: the start scene in its three lamp states, and frames in motion on
// a straight, in a bend at full lean and beside a wall.
TEST_F(World, RaceFramesLookRight) {
    const char* dir = std::getenv("KVR_PICTURE_DIR");
    auto& video = host::video();
    const bool saved_lines200 = video.lines200;
    const bool saved_shown = video.graphics_shown;
    uint8_t saved_palette[16][3];
    std::memcpy(saved_palette, video.palette, sizeof saved_palette);
    video.lines200 = true;
    video.graphics_shown = true;
    load_palette(NORMAL_PALETTE);
    auto shot = [&](const std::string& name) {
        if (!dir) return;
        video.display_page = video.draw_page;
        std::vector<uint8_t> rgb(640 * 400 * 3);
        host::compose_screen_rgb(rgb.data());
        (void)host::write_png_rgb((std::filesystem::path(dir) / (name + ".png")).string(), rgb.data(), 640,
                                  400);
    };
    auto count = [](uint8_t colour, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) n += pixel(x, y) == colour;
        }
        return n;
    };

    build_course(rectangle_course());
    for (int s = 0; s < 4; ++s) {
        place_bike(s, StartPose.x, StartPose.z, 0, 0, 0);
        bikes[s].model = static_cast<int16_t>(s == 0 ? 1 : s - 1);
    }
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    for (int lamps : {LAMPS_DARK, LAMPS_RED, LAMPS_GREEN}) {
        draw_start_scene(lamps);
        EXPECT_EQ(video.display_page, page_toggle);
        EXPECT_EQ(video.draw_page, page_toggle);
        shot("start_" + std::to_string(lamps));
        // Road ahead between the walls, the cockpit below.
        EXPECT_EQ(pixel(320, 120), ROAD_COLOUR);
        EXPECT_EQ(pixel(320, 152), 0);
    }

    // On the straight: rivals ahead at different distances and sides.
    place_bike(0, -100, 40 * WORLD_SCALE, 0, 0, 12);
    place_bike(1, 200, 40 * WORLD_SCALE + 900, 0, 0, 12);
    place_bike(2, -250, 40 * WORLD_SCALE + 2200, 2, 8, 18);
    place_bike(3, 100, 40 * WORLD_SCALE + 450, 358, 352, 12);
    bikes[0].speed = 400;
    bikes[0].rpm = 2100;
    bikes[0].gear = 3;
    race_clock = 8345;
    std::memcpy(lap_time_text[0] + 6, "0\"41\"20", 7);
    page_toggle = 0;
    set_draw_page(0);
    draw_race_frame();
    shot("straight");
    EXPECT_GT(count(ROAD_COLOUR, 200, 110, 440, 140), 1000);
    EXPECT_GT(count(WALL_COLOUR, 0, 100, 639, 140), 100);

    // Beside the right wall, heading a little towards it.
    place_bike(0, 650, 40 * WORLD_SCALE, 20, 356, 12);
    draw_race_frame();
    shot("near_wall");
    EXPECT_GT(count(WALL_COLOUR, 320, 60, 639, 199), 5000);

    // In a left bend at full lean on a round course.
    build_course(round_course(24, 150));
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    const int16_t groups = static_cast<int16_t>(last_section / 6 + 1);
    ASSERT_EQ(groups, 24);
    // Between groups 2 and 3, heading along the chord.
    auto mid = [](int g, int e) {
        return static_cast<int16_t>((edge_x[6 * g + e] + edge_x[6 * (g + 1) + e]) / 2);
    };
    auto midz = [](int g, int e) {
        return static_cast<int16_t>((edge_z[6 * g + e] + edge_z[6 * (g + 1) + e]) / 2);
    };
    const int16_t px = static_cast<int16_t>((mid(2, 0) + mid(2, 1)) / 2);
    const int16_t pz = static_cast<int16_t>((midz(2, 0) + midz(2, 1)) / 2);
    const double dx = edge_x[18] + edge_x[19] - edge_x[12] - edge_x[13];
    const double dz = edge_z[18] + edge_z[19] - edge_z[12] - edge_z[13];
    int16_t heading = static_cast<int16_t>(std::lround(std::atan2(dx, dz) * 180 / M_PI));
    if (heading < 0) heading = static_cast<int16_t>(heading + 360);
    place_bike(0, px, pz, heading, 32, 12);
    // Two rivals ahead along the chord, leaning into the bend as well.
    auto ahead = [&](int slot, double distance, double side, int16_t section) {
        const double h = heading * M_PI / 180;
        place_bike(slot, static_cast<int16_t>(px + distance * std::sin(h) + side * std::cos(h)),
                   static_cast<int16_t>(pz + distance * std::cos(h) - side * std::sin(h)),
                   static_cast<int16_t>((heading + 358) % 360), 28, section);
    };
    ahead(1, 700, 150, 12);
    ahead(2, 1600, -200, 18);
    bikes[3].hidden = 1;
    draw_race_frame();
    shot("bend_full_lean");
    EXPECT_GT(count(ROAD_COLOUR, 0, 60, 639, 140), 1000);

    video.lines200 = saved_lines200;
    video.graphics_shown = saved_shown;
    std::memcpy(video.palette, saved_palette, sizeof video.palette);
}

}  // namespace
}  // namespace kvr
