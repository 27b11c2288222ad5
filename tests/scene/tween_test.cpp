// Smooth motion's pictures between two race frames: bikes between two
// states the short way round, the frame's own picture at weight 0, and the
// exact path (pages, race state, the drawing's lasting state) left as it
// was by every picture between frames, over a whole race.
#include "scene/tween.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "screens/picture.h"
#include "screens/race_run.h"
#include "support/race_course.h"

namespace kvr {
namespace {

TEST(Tween, BikesMoveBetweenTheTwoStatesAndTurnTheShortWay) {
    struct Case {
        const char* what;
        int16_t a_heading, b_heading, a_lean, b_lean;
        double weight;
        int16_t heading, lean;
    };
    const std::vector<Case> cases = {
        {"weight 0 is the first state", 350, 10, 30, 330, 0.0, 350, 30},
        {"weight 1 is the second", 350, 10, 30, 330, 1.0, 10, 330},
        {"across north, the short way", 350, 10, 0, 0, 0.5, 0, 0},
        {"a quarter across north", 350, 10, 0, 0, 0.25, 355, 0},
        {"the lean from left to right through upright", 0, 0, 20, 340, 0.5, 0, 0},
        {"an ordinary turn", 90, 100, 5, 15, 0.5, 95, 10},
        {"the other way across north", 5, 345, 0, 0, 0.5, 355, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BikeState a, b;
        a.pos_x = 100;
        b.pos_x = 300;
        a.pos_z = -50;
        b.pos_z = 50;
        a.heading = c.a_heading;
        b.heading = c.b_heading;
        a.lean = c.a_lean;
        b.lean = c.b_lean;
        a.speed = 40;
        b.speed = 80;
        a.section = 6;
        b.section = 12;
        const BikeState t = tween_bike(a, b, c.weight);
        EXPECT_EQ(t.heading, c.heading);
        EXPECT_EQ(t.lean, c.lean);
        EXPECT_EQ(t.pos_x, static_cast<int16_t>(100 + 200 * c.weight));
        EXPECT_EQ(t.pos_z, static_cast<int16_t>(-50 + 100 * c.weight));
        EXPECT_EQ(t.speed, 40) << "the dials are the first state's";
        EXPECT_EQ(t.section, c.weight >= 0.5 ? 12 : 6);
    }
}

bool same_state(const TweenState& x, const TweenState& y) {
    return std::memcmp(x.bikes, y.bikes, sizeof x.bikes) == 0 &&
           std::memcmp(x.bike_order, y.bike_order, sizeof x.bike_order) == 0 &&
           x.race_clock == y.race_clock &&
           std::memcmp(x.lap_time_text, y.lap_time_text, sizeof x.lap_time_text) == 0 &&
           std::memcmp(x.clock_text, y.clock_text, sizeof x.clock_text) == 0 &&
           std::memcmp(x.group_list, y.group_list, sizeof x.group_list) == 0 &&
           std::memcmp(x.halftone.tile, y.halftone.tile, sizeof x.halftone.tile) == 0 &&
           x.clip.xmin == y.clip.xmin && x.clip.ymin == y.clip.ymin && x.clip.xmax == y.clip.xmax &&
           x.clip.ymax == y.clip.ymax;
}

// A whole race on a loop course with three ghosts, drawn as the frame loop
// draws it, with pictures between each two frames at weights 0, 0.3 and
// 0.7: at 0 the earlier frame's own picture; none of them changes a page,
// the race state or what the next frame draws.
TEST(Tween, EveryFramesOwnPictureAtWeightZeroAndTheExactPathUntouched) {
    reset_race_state();
    host::reset_page_guards();
    test::set_up_race_against_test_ghosts();
    build_course_map(RACE_MAP_SCALE_X, RACE_MAP_SCALE_Z);
    set_clip_window(0, 0, 639, 199);
    apply_colour_code(0);

    host::VideoState& v = host::video();
    test::Rider rider;
    std::vector<uint8_t> previous_picture, tween(host::PAGE_PIXELS);
    TweenState previous{};
    bool have_previous = false;
    int frames = 0, moved = 0;
    race_clock = 0;
    while (bikes[0].lap < 3 && frames < MAX_RUN_FRAMES) {
        const TweenState current = capture_tween_state();
        begin_picture();
        draw_race_frame();
        show_picture();
        const std::vector<uint8_t> shown(v.pages[v.display_page].pixels,
                                         v.pages[v.display_page].pixels + host::PAGE_PIXELS);
        if (have_previous) {
            const std::vector<uint8_t> hidden(v.pages[1 - v.display_page].pixels,
                                              v.pages[1 - v.display_page].pixels + host::PAGE_PIXELS);
            const TweenState before = capture_tween_state();
            const int draw_page = v.draw_page;
            draw_tween_picture(previous, current, 0.0, tween.data());
            ASSERT_EQ(tween, previous_picture) << "weight 0 of frame " << frames;
            for (double w : {0.3, 0.7}) {
                draw_tween_picture(previous, current, w, tween.data());
                if (tween != previous_picture && tween != shown) ++moved;
            }
            ASSERT_TRUE(same_state(before, capture_tween_state())) << "frame " << frames;
            ASSERT_EQ(draw_page, v.draw_page);
            ASSERT_EQ(0, std::memcmp(hidden.data(), v.pages[1 - v.display_page].pixels, host::PAGE_PIXELS));
            ASSERT_EQ(0, std::memcmp(shown.data(), v.pages[v.display_page].pixels, host::PAGE_PIXELS));
        }
        previous = current;
        previous_picture = shown;
        have_previous = true;

        current_slot = 0;
        control_word = filter_player_controls(rider.controls(0));
        update_bike();
        step_rivals();
        race_clock = advance_race_clock(race_clock, 5);
        ++frames;
    }
    EXPECT_GT(frames, 500);
    // Pictures between frames show motion: most differ from both frames.
    EXPECT_GT(moved, frames);
    EXPECT_TRUE(host::page_guards_intact());
    edge_x[0] = edge_y[0] = edge_z[0] = END_MARK;
    point_x[0] = point_y[0] = END_MARK;
    set_clip_window(0, 0, 639, 399);
    apply_colour_code(0);
}

}  // namespace
}  // namespace kvr
