#include "screens/results.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "game/race_rules.h"
#include "game/race_state.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/text.h"
#include "platform/video.h"
#include "screens/picture.h"
#include "support/flow_headless.h"

using namespace kvr;

namespace {

struct Standing {
    int16_t lap;
    uint16_t last_clock;  // lap_clock[lap] when lap is 0..4
};

// Puts each slot's lap count and the clock of its last lap in place, with
// bike_order 0, 1, 2, 3 as the race set-up leaves it.
void set_standings(const std::array<Standing, 4>& s) {
    reset_race_state();
    for (int k = 0; k < BIKE_SLOTS; ++k) {
        bikes[k].lap = s[k].lap;
        if (s[k].lap >= 0 && s[k].lap < LAP_CLOCK_ENTRIES) bikes[k].lap_clock[s[k].lap] = s[k].last_clock;
        bike_order[k] = static_cast<int16_t>(k);
    }
}

std::vector<int16_t> order() { return {bike_order[0], bike_order[1], bike_order[2], bike_order[3]}; }

TEST(RankBikes, SortsByLapsThenByTheLastLapsClock) {
    struct Case {
        const char* name;
        std::array<Standing, 4> standings;
        std::vector<int16_t> order;
    };
    const Case cases[] = {
        {"a rival that finished earlier ranks above the player",
         {{{3, 3000}, {3, 2900}, {-1, 0}, {-1, 0}}},
         {1, 0, 2, 3}},
        {"an equal final clock does not displace the entry above",
         {{{3, 3000}, {3, 3000}, {3, 3000}, {-1, 0}}},
         {0, 1, 2, 3}},
        {"more laps beat an earlier clock", {{{3, 3000}, {2, 1500}, {3, 3100}, {1, 900}}}, {0, 2, 1, 3}},
        {"standing rivals (lap -1) come last", {{{-1, 0}, {-1, 0}, {3, 2500}, {-1, 0}}}, {2, 1, 0, 3}},
        {"negative laps compare as clock 0", {{{3, 3000}, {-2, 0}, {-1, 0}, {0, 40}}}, {0, 3, 2, 1}},
        {"unsigned clocks", {{{3, 65000}, {3, 40000}, {3, 65535}, {3, 100}}}, {3, 1, 0, 2}},
        {"a lap count beyond the table ranks by its last stored clock",
         {{{3, 3000}, {5, 0}, {4, 4000}, {5, 0}}},
         {1, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_standings(c.standings);
        if (c.standings[1].lap > 4) bikes[1].lap_clock[4] = 3500;
        if (c.standings[3].lap > 4) bikes[3].lap_clock[4] = 3600;
        rank_bikes();
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(bike_order[BIKE_SLOTS], BIKE_ORDER_END);
    }
}

TEST(SaveOffer, FollowsTheRunOfThePlayersMachine) {
    struct Case {
        const char* name;
        int model;
        int16_t own_lap;
        uint16_t own_clock;
        bool offered;
    };
    const Case cases[] = {
        {"no stored run (standing rival)", 1, -1, 0, true},
        {"stored run did not finish", 0, 2, 100, true},
        {"stored run slower", 2, 3, 3001, true},
        {"equal time", 1, 3, 3000, true},
        {"stored run faster", 1, 3, 2999, false},
        {"stored run faster, other machine", 0, 3, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_race_state();
        bikes[0].model = static_cast<int16_t>(c.model);
        bikes[0].lap = 3;
        bikes[0].lap_clock[3] = 3000;
        // The other rivals are faster than everyone; they do not count.
        for (int k = 1; k < BIKE_SLOTS; ++k) {
            bikes[k].lap = 3;
            bikes[k].lap_clock[3] = 10;
        }
        BikeState& own = bikes[c.model + 1];
        own.lap = c.own_lap;
        own.lap_clock[3] = c.own_clock;
        EXPECT_EQ(save_offer_due(), c.offered);
    }
}

// The results picture: row fills, placeholders and times.
class ResultsPicture : public ::testing::Test {
protected:
    void SetUp() override {
        reset_race_state();
        // Player: three laps; rival A: two laps; rival B hidden, finished;
        // rival C never moved.
        bikes[0].lap = 3;
        bikes[0].lap_clock[1] = 1000;
        bikes[0].lap_clock[2] = 2100;
        bikes[0].lap_clock[3] = 3300;
        bikes[1].lap = 2;
        bikes[1].lap_clock[1] = 900;
        bikes[1].lap_clock[2] = 1800;
        bikes[2].lap = 3;
        bikes[2].hidden = 1;
        bikes[2].lap_clock[1] = 1100;
        bikes[2].lap_clock[2] = 2300;
        bikes[2].lap_clock[3] = 3500;
        bikes[3].lap = -1;
        rank_bikes();  // 0, 2, 1, 3
    }

    // Redraws the time cell k of place i on the hidden page with `text` and
    // compares it with the shown page.
    static bool cell_shows(int place, int k, const char* text) {
        const int shown = host::video().display_page;
        set_draw_page(1 - shown);
        const int y0 = 96 * place;
        const auto x0 = static_cast<int16_t>(286 + 80 * k);
        draw_framed_box(x0, static_cast<int16_t>(y0 + 55), static_cast<int16_t>(x0 + 58),
                        static_cast<int16_t>(y0 + 72), 7, 0);
        draw_text(static_cast<int16_t>(288 + 80 * k), static_cast<int16_t>(y0 + 56), 0x1207, text);
        return test::same_region(x0, y0 + 55, x0 + 58, y0 + 72);
    }
};

TEST_F(ResultsPicture, RowsShowPlacesFillsAndTimes) {
    ASSERT_EQ(order(), (std::vector<int16_t>{0, 2, 1, 3}));
    for (int highlight : {1, 0}) {
        SCOPED_TRACE(highlight);
        ASSERT_TRUE(test::run_headless("wait 100\n", [&] { draw_results(highlight); }));
        const int page = host::video().display_page;
        // Row fills, seen at the left end of each row inside its frame.
        EXPECT_EQ(test::page_pixel(page, 40, 30), highlight ? 10 : 9);  // the player
        EXPECT_EQ(test::page_pixel(page, 40, 96 + 30), 0);              // hidden rival B
        EXPECT_EQ(test::page_pixel(page, 40, 192 + 30), 9);
        EXPECT_EQ(test::page_pixel(page, 40, 288 + 30), 9);
        // The player's times: 0"10"00, 0"11"00, 0"12"00 and 0"33"00.
        EXPECT_TRUE(cell_shows(0, 0, "0\"10\"00"));
        EXPECT_TRUE(cell_shows(0, 1, "0\"11\"00"));
        EXPECT_TRUE(cell_shows(0, 2, "0\"12\"00"));
        EXPECT_TRUE(cell_shows(0, 3, "0\"33\"00"));
        // Rival A with two laps: two times, then placeholders.
        EXPECT_TRUE(cell_shows(2, 0, "0\"09\"00"));
        EXPECT_TRUE(cell_shows(2, 1, "0\"09\"00"));
        EXPECT_TRUE(cell_shows(2, 2, "-\"--\"--"));
        EXPECT_TRUE(cell_shows(2, 3, "-\"--\"--"));
        // Rival C never crossed the line.
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(cell_shows(3, k, "-\"--\"--")) << k;
    }
}

// The player's row blinks while the results wait for a key: at 5.6 Hz as
// the original, or at most 2 Hz with reduce_flashing.
namespace {
std::vector<uint32_t> g_flips;  // Ticks at which the shown page changed
int g_shown = -1;
void watch_flips() {
    const int page = host::video().display_page;
    if (page != g_shown) g_flips.push_back(host::ticks_since_start());
    g_shown = page;
}
}  // namespace

TEST(ResultsBlink, ReduceFlashingSlowsTheBlinkBelowTwoHertz) {
    struct Case {
        bool reduce;
        int min_flips, max_flips;  // in the two seconds watched
    };
    for (const Case c : {Case{false, 21, 24}, Case{true, 5, 6}}) {
        SCOPED_TRACE(c.reduce);
        host::edit_machine_setup().reduce_flashing = c.reduce;
        set_standings({{{3, 3300}, {3, 3400}, {2, 1800}, {-1, 0}}});
        g_flips.clear();
        g_shown = -1;
        // The script ends before a key comes: the quit request ends the screen.
        (void)test::run_headless("wait 300\n", [] {
            host::set_tick_handler(&watch_flips);
            show_results();
        });
        host::set_tick_handler(nullptr);
        host::edit_machine_setup().reduce_flashing = false;
        std::vector<uint32_t> watched;
        for (uint32_t t : g_flips)
            if (t >= 100 && t < 300) watched.push_back(t);
        EXPECT_GE(static_cast<int>(watched.size()), c.min_flips);
        EXPECT_LE(static_cast<int>(watched.size()), c.max_flips);
        // A whole blink (two flips) takes at least half a second when reduced.
        if (c.reduce) {
            for (size_t i = 1; i < watched.size(); ++i) EXPECT_GE(watched[i] - watched[i - 1], 25u);
        }
    }
}

}  // namespace
