// The cockpit, the course map with its markers, the race clock and the
// start lamps.
#include "scene/cockpit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/glyphs.h"
#include "screens/picture.h"
#include "screens/race_run.h"
#include "support/page_fixture.h"
#include "support/race_course.h"

namespace kvr {
namespace {

using test::pixel;

class Cockpit : public ::testing::Test {
protected:
    void SetUp() override {
        reset_race_state();
        host::reset_page_guards();
        set_draw_page(0);
        clear_draw_page(0);
        set_clip_window(0, 0, 639, 199);
        apply_colour_code(0);
    }
    void TearDown() override {
        EXPECT_TRUE(host::page_guards_intact());
        edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
        point_x[0] = point_y[0] = END_MARK;
        set_clip_window(0, 0, 639, 399);
        apply_colour_code(0);
    }
};

TEST_F(Cockpit, NeedlesPointAtSpeedAndRevs) {
    struct Case {
        int16_t speed, rpm;
        Point speed_end, rev_end;
    };
    const Case cases[] = {
        {0, 0, {240, 196}, {315, 194}},       // both resting straight down
        {240, 1000, {216, 184}, {292, 175}},  // speed pointing left
        {675, 2700, {263, 180}, {350, 182}},  // top speed; revs at the stop
        {100, 9000, {226, 193}, {350, 182}},  // any higher rpm stays at the stop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const Point s = speedometer_needle_end(c.speed);
        const Point r = tachometer_needle_end(c.rpm);
        EXPECT_EQ(s.x, c.speed_end.x);
        EXPECT_EQ(s.y, c.speed_end.y);
        EXPECT_EQ(r.x, c.rev_end.x);
        EXPECT_EQ(r.y, c.rev_end.y);
        // The drawn needles reach their end points (within the pixel pair
        // that a thick line's last step lands on).
        bikes[0].speed = c.speed;
        bikes[0].rpm = c.rpm;
        clear_draw_page(0);
        draw_cockpit();
        auto near = [](Point p) {
            return pixel(p.x - 1, p.y) == NEEDLE_COLOUR || pixel(p.x, p.y) == NEEDLE_COLOUR ||
                   pixel(p.x + 1, p.y) == NEEDLE_COLOUR;
        };
        EXPECT_TRUE(near(s));
        EXPECT_TRUE(near(r));
    }
}

TEST_F(Cockpit, GearBoxMarksTheCurrentGear) {
    struct Case {
        int16_t gear;
        int top, bottom;
    };
    const Case cases[] = {{0, 194, 198}, {2, 182, 186}, {5, 164, 168}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gear);
        bikes[0].gear = c.gear;
        clear_draw_page(0);
        draw_cockpit();
        EXPECT_EQ(pixel(365, 180), 7);  // the frame
        EXPECT_EQ(pixel(366, 163), 7);
        EXPECT_EQ(pixel(366, 199), 7);  // bottom edge held on the race screen's last row
        for (int y = 164; y <= 198; ++y) {
            const uint8_t expected = (y >= c.top && y <= c.bottom) ? 2 : 0;
            EXPECT_EQ(pixel(366, y), expected) << y;  // left of the label digits
            EXPECT_EQ(pixel(372, y), expected) << y;
        }
        // The label of that gear lies on the box, in white.
        int white = 0;
        for (int y = c.top; y <= c.bottom; ++y) {
            for (int x = 368; x <= 370; ++x) white += pixel(x, y) == 7;
        }
        EXPECT_GT(white, 3);
    }
}

TEST_F(Cockpit, ShapesAndSolidColoursAfterwards) {
    apply_colour_code(0x8F);  // a half-tone left over from the world
    draw_cockpit();
    for (uint8_t tile : halftone_state.tile) EXPECT_EQ(tile, 0xFF);
    struct Sample {
        int x, y;
        uint8_t colour;
    };
    const Sample samples[] = {
        {320, 154, 0},                 // black dashboard above the grey panel
        {110, 155, 0},                 // left fairing side
        {530, 155, 0},                 // right fairing side
        {200, 190, 8},                 // grey panel
        {320, 114, 7},                 // windscreen edge
        {116, 140, 7}, {522, 140, 7},  // pairs start at even x
        {300, 175, 0},                 // tachometer face
        {320, 197, 7},                 // its rim's bottom row (vertical radius 17)
        {410, 180, 0},                 // small dial face
        {411, 176, 7},                 // its marks
        {397, 190, 7}, {404, 187, 2},  // its fixed needle
    };
    for (const Sample& s : samples) EXPECT_EQ(pixel(s.x, s.y), s.colour) << s.x << "," << s.y;
    // Scale labels in green on the dials: "24" at (257, 176) and "14" at
    // (343, 180).
    EXPECT_EQ(pixel(257 + 4, 176), 4);
    EXPECT_EQ(pixel(343 + 1, 180), 4);
}

// The big digits show the field that format_time wrote; a minutes place past
// 9 shows the double-quote glyph.
TEST_F(Cockpit, ClockGlyphs) {
    struct Case {
        uint16_t t;
        const char* text;
        uint8_t glyphs[7];
    };
    const Case cases[] = {
        {0, "0\"00\"00", {0, 10, 0, 0, 10, 0, 0}},
        {8345, "1\"23\"45", {1, 10, 2, 3, 10, 4, 5}},
        {60000, ":\"00\"00", {10, 10, 0, 0, 10, 0, 0}},
        {65280, ":\"52\"80", {10, 10, 5, 2, 10, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        clear_draw_page(3);
        draw_time_panel(c.t);
        EXPECT_STREQ(clock_text, c.text);
        for (int i = 0; i < 7; ++i) {
            const int x0 = 264 + 16 * i;
            int wrong = 0;
            for (int r = 0; r < 21; ++r) {
                for (int b = 0; b < 16; ++b) {
                    const bool set = (BigDigitFont[c.glyphs[i]][r] >> (15 - b)) & 1;
                    wrong += (pixel(x0 + b, 23 + r) == 6) != set;
                    if (!set) wrong += pixel(x0 + b, 23 + r) != 0;  // the black field
                }
            }
            EXPECT_EQ(wrong, 0) << "digit " << i;
        }
        EXPECT_EQ(pixel(258, 20), 0);
        EXPECT_EQ(pixel(381, 46), 0);
        EXPECT_EQ(pixel(257, 20), 3);
    }
}

// --- Course map -------------------------------------------------------------

// Three groups: a triangle with corners at the road's middle.
void triangle_course() {
    const int16_t xs[3][2] = {{-9000, -8000}, {8000, 9000}, {520, -520}};
    const int16_t zs[3][2] = {{-6000, -6400}, {-6000, -6400}, {10000, 10000}};
    for (int g = 0; g < 3; ++g) {
        for (int e = 0; e < 6; ++e) {
            edge_x[6 * g + e] = xs[g][e & 1];
            edge_z[6 * g + e] = zs[g][e & 1];
            edge_y[6 * g + e] = (e == 3 || e == 5) ? 120 : 0;
        }
    }
    edge_x[18] = edge_y[18] = edge_z[18] = END_MARK;
    last_section = 12;
}

TEST_F(Cockpit, CourseMapHasOnePointPerGroup) {
    triangle_course();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    // Middles (-8500, -6200), (8500, -6200), (0, 10000); north up, truncated.
    const int16_t race_x[4] = {-44, 44, 0, END_MARK};
    const int16_t race_y[4] = {16, 16, -26, END_MARK};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(point_x[i], race_x[i]) << i;
        EXPECT_EQ(point_y[i], race_y[i]) << i;
    }
    build_course_map(320, 320);  // the selection screen's scale
    const int16_t menu_x[4] = {-26, 26, 0, END_MARK};
    const int16_t menu_y[4] = {19, 19, -31, END_MARK};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(point_x[i], menu_x[i]) << i;
        EXPECT_EQ(point_y[i], menu_y[i]) << i;
    }
}

TEST_F(Cockpit, OutlineIsAClosedLoop) {
    triangle_course();
    build_course_map(320, 320);
    set_clip_window(0, 0, 639, 399);
    draw_map_outline(490, 300);
    const Point corners[3] = {{490 - 26, 300 + 19}, {490 + 26, 300 + 19}, {490, 300 - 31}};
    for (int i = 0; i < 3; ++i) {
        const Point a = corners[i];
        const Point b = corners[(i + 1) % 3];
        EXPECT_EQ(pixel(a.x, a.y), 7) << i;
        // Every row the edge crosses has a pixel of it near the straight line.
        const int y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        for (int y = y0 + 1; y < y1; ++y) {
            const int x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
            EXPECT_TRUE(pixel(x, y) == 7 || pixel(x - 1, y) == 7 || pixel(x + 1, y) == 7)
                << i << " row " << y;
        }
    }
    // The closing side (corner 2 back to corner 0 is the last line drawn,
    // and the bottom side runs from corner 0 to corner 1).
    for (int x = 464; x <= 516; ++x) EXPECT_EQ(pixel(x, 319), 7) << x;
    int lit = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (pixel(x, y) != 0) {
                ++lit;
                EXPECT_TRUE(x >= 464 && x <= 516 && y >= 269 && y <= 319) << x << "," << y;
            }
        }
    }
    EXPECT_LT(lit, 200);  // lines, not a filled shape
}

TEST_F(Cockpit, RaceMapPanel) {
    triangle_course();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    draw_race_map(RACE_MAP_X, RACE_MAP_Y);
    EXPECT_EQ(pixel(20, 30), 9);       // background
    EXPECT_EQ(pixel(64, 50 + 16), 7);  // the bottom side of the outline
    EXPECT_EQ(pixel(63, 50 + 16), 7);  // two pixels wide
    for (int y = 18; y <= 82; ++y) {
        EXPECT_EQ(pixel(1, y), 7) << y;  // frame
        EXPECT_EQ(pixel(128, y), 7) << y;
    }
    for (int x = 1; x <= 128; ++x) {
        EXPECT_EQ(pixel(x, 18), 7) << x;
        EXPECT_EQ(pixel(x, 82), 7) << x;
    }
}

TEST_F(Cockpit, MarkersForShownBikesPlayerOnTop) {
    struct Placed {
        int16_t x, z, model;
        uint8_t hidden;
    };
    const Placed placed[4] = {
        {1900, -3800, 1, 0},   // the player: map (74, 60)
        {1900, -3800, 0, 0},   // a rival on the same spot
        {-1000, 1000, 2, 1},   // hidden: map (59, 48)
        {-5700, -7600, 2, 0},  // map (34, 70)
    };
    for (int s = 0; s < 4; ++s) {
        bikes[s].pos_x = placed[s].x;
        bikes[s].pos_z = placed[s].z;
        bikes[s].model = placed[s].model;
        bikes[s].hidden = placed[s].hidden;
    }
    clear_draw_page(9);
    draw_map_markers(RACE_MAP_X, RACE_MAP_Y);
    EXPECT_EQ(pixel(74, 60), MarkerColour[1] & 15);      // the player's disc covers the rival's
    EXPECT_EQ(pixel(74 + 4, 60), MarkerColour[1] & 15);  // r = 6: five pixels to each side
    EXPECT_EQ(pixel(74 + 6, 60), 9);
    EXPECT_EQ(pixel(59, 48), 9);  // no marker for the hidden rival
    EXPECT_EQ(pixel(34, 70), MarkerColour[2] & 15);
    EXPECT_EQ(pixel(34 + 2, 70), MarkerColour[2] & 15);  // r = 3: two pixels to each side
    EXPECT_EQ(pixel(34 + 3, 70), 9);

    // Hiding the player's rival twin shows nothing new; the player is always drawn.
    bikes[0].hidden = 0;
    bikes[1].pos_x = 0;
    bikes[1].pos_z = 0;
    clear_draw_page(9);
    draw_map_markers(RACE_MAP_X, RACE_MAP_Y);
    EXPECT_EQ(pixel(64, 50), MarkerColour[0] & 15);
    EXPECT_EQ(pixel(74, 60), MarkerColour[1] & 15);
}

// --- Start scene ------------------------------------------------------------

TEST_F(Cockpit, StartLampsByState) {
    triangle_course();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    for (int s = 0; s < 4; ++s) {
        bikes[s].pos_x = -8500;
        bikes[s].pos_z = -6200;
        bikes[s].heading = 90;
    }
    struct Case {
        int state;
        uint8_t top, bottom;
    };
    const Case cases[] = {{LAMPS_DARK, 0, 0}, {LAMPS_RED, 2, 0}, {LAMPS_GREEN, 0, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const uint8_t before = page_toggle;
        draw_start_scene(c.state);
        EXPECT_EQ(page_toggle, 1 - before);
        EXPECT_EQ(host::video().draw_page, page_toggle);
        EXPECT_EQ(host::video().display_page, page_toggle);
        for (int x : {310, 330}) {
            EXPECT_EQ(pixel(x, 60), c.top) << x;
            EXPECT_EQ(pixel(x, 75), 0) << x;
            EXPECT_EQ(pixel(x, 90), c.bottom) << x;
            for (int y : {56, 71, 86}) EXPECT_EQ(pixel(x, y), 15) << x << "," << y;  // white crescents
        }
        EXPECT_EQ(pixel(301, 75), 8);  // housing
        EXPECT_EQ(pixel(320, 75), 8);
        EXPECT_EQ(pixel(320, 152), 0);  // a whole race picture beneath
    }
}

// --- Prepared parts ---------------------------------------------------------

// The cockpit's fixed shapes, the map and the time panel's texts come from
// prepared layers: every frame of a whole race, the start scenes and the
// laps as they are timed, has the pixels of drawing them anew.
TEST_F(Cockpit, PreparedPartsLeaveEveryFrameOfARaceAsDrawingItDoes) {
    test::set_up_race_against_test_ghosts();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);

    auto same_pictures = [](const char* what, int frame) {
        const uint8_t* a = host::video().pages[0].pixels;
        const uint8_t* b = host::video().pages[1].pixels;
        if (std::memcmp(a, b, host::PAGE_PIXELS) == 0) return true;
        int i = 0;
        while (a[i] == b[i]) ++i;
        ADD_FAILURE() << what << " " << frame << " differs first at " << i % 640 << "," << i / 640;
        return false;
    };
    // Each picture drawn twice: with the prepared parts on page 0, drawn
    // anew on page 1, both over what the page held two frames before.
    auto both = [](auto draw) {
        set_draw_page(0);
        use_prepared_race_parts(true);
        draw();
        set_draw_page(1);
        use_prepared_race_parts(false);
        draw();
    };
    // Both pages start alike, so that the comparison is of what was drawn.
    std::memset(host::video().pages[1].pixels, 0, host::PAGE_PIXELS);
    std::memset(host::video().pages[0].pixels, 0, host::PAGE_PIXELS);
    for (int lamps : {LAMPS_DARK, LAMPS_RED, LAMPS_GREEN}) {
        both([lamps] { draw_start_picture(lamps); });
        ASSERT_TRUE(same_pictures("start scene", lamps));
    }
    test::Rider rider;
    int frames = 0, laps_seen = 0;
    race_clock = 0;
    while (bikes[0].lap < 3 && frames < MAX_RUN_FRAMES) {
        both([] { draw_race_frame(); });
        ASSERT_TRUE(same_pictures("frame", frames));
        current_slot = 0;
        control_word = filter_player_controls(rider.controls(0));
        update_bike();
        step_rivals();
        race_clock = advance_race_clock(race_clock, 5);
        laps_seen = std::max<int>(laps_seen, bikes[0].lap);
        ++frames;
    }
    EXPECT_EQ(laps_seen, 3) << "the race did not end with three laps";
    EXPECT_GT(frames, 500);

    // What a prepared part shows changes: the map's place, its outline
    // (another course, a point moved across), the clip window.
    point_x[3] = static_cast<int16_t>(point_x[3] + 9);
    both([] { draw_race_map(RACE_MAP_X, RACE_MAP_Y); });
    EXPECT_TRUE(same_pictures("map point moved across", 0));
    point_y[3] = static_cast<int16_t>(point_y[3] - 7);
    both([] { draw_race_map(RACE_MAP_X, RACE_MAP_Y); });
    EXPECT_TRUE(same_pictures("map point moved up", 0));
    both([] { draw_race_map(RACE_MAP_X + 5, RACE_MAP_Y - 3); });
    EXPECT_TRUE(same_pictures("map moved", 0));
    test::build_loop_course(test::rounded_rectangle(3000, 9000, 2000, 1500, 4), 0);
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    both([] { draw_race_frame(); });
    EXPECT_TRUE(same_pictures("another course", 0));
    set_clip_window(0, 0, 639, 399);
    both([] { draw_race_frame(); });
    EXPECT_TRUE(same_pictures("the whole page as the clip window", 0));
    use_prepared_race_parts(true);
}

}  // namespace
}  // namespace kvr
