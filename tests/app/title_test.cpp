// The title menu: its picture as the player sees it, the curtain around
// it, and the choice it returns.
#include "app/title.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/race_state.h"
#include "host/backend.h"
#include "host/headless.h"
#include "host/machine.h"
#include "host/script.h"
#include "platform/text.h"
#include "platform/video.h"
#include "scene/glyphs.h"
#include "screens/curtain.h"
#include "screens/picture.h"
#include "support/e2e.h"

using namespace kvr;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::run_kvr;
using kvr::test::TempDir;

namespace {

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t GREY = 0x777777;   // colour 8
constexpr uint32_t RED = 0xFF0000;    // colour 2
constexpr uint32_t WHITE = 0xFFFFFF;  // colour 7

bool emblem_set(int x0, int y0, bool doubled, int x, int y) {
    int s = doubled ? 2 : 1;
    int px = x - x0, r = (y - y0) / s;
    if (px < 0 || y < y0 || r >= 25 || px >= 64 * s) return false;
    int c = px / (16 * s), j = (px % (16 * s)) / s;
    return j < 8 && ((EmblemBitmap[25 * c + r] >> (7 - j)) & 1);
}

// The pixels that draw_text sets for a string, found by drawing it on a
// blank page in this process.
std::vector<std::pair<int, int>> text_pixels(int16_t x, int16_t y, uint16_t style, const char* s) {
    auto& v = host::video();
    int saved = v.draw_page;
    v.draw_page = 1;
    std::memset(v.pages[1].pixels, 0, host::PAGE_PIXELS);
    draw_text(x, y, style, s);
    std::vector<std::pair<int, int>> out;
    for (int py = 0; py < 400; ++py)
        for (int px = 0; px < 640; ++px)
            if (v.pages[1].pixels[py * 640 + px]) out.push_back({px, py});
    v.draw_page = saved;
    return out;
}

struct Box {
    int x0 = 9999, y0 = 9999, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};

// The box around the pixels in a region that are neither black nor grey:
// the bike models among the discs.
Box model_box(const Image& img, int x0, int y0, int x1, int y1) {
    Box b;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint32_t p = img.at(x, y);
            if (p == BLACK || p == GREY) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    return b;
}

TEST(TitleScreen, PictureAsThePlayerSeesIt) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {},
                     "wait 1\nshot closed.png\nwait 34\nshot opening.png\nwait 80\nshot title.png\n"
                     "tap DOWN\nwait 10\nshot edit.png\ntap ESC\nwait 200\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image closed, opening, title, edit;
    ASSERT_TRUE(load_png(dir.file("closed.png"), closed));
    ASSERT_TRUE(load_png(dir.file("opening.png"), opening));
    ASSERT_TRUE(load_png(dir.file("title.png"), title));
    ASSERT_TRUE(load_png(dir.file("edit.png"), edit));

    // At the first retrace the curtain hides everything but the first
    // step of the wipe: two columns at the right of the even text rows and
    // at the left of the odd ones.
    int lit = 0, stray = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            if (closed.at(x, y) == BLACK) continue;
            ++lit;
            bool even_row = (y / 16) % 2 == 0;
            stray += even_row ? x < 624 : x >= 16;
        }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(0, stray);
    // Half-way the even text rows have opened from the right, the odd rows
    // from the left: the discs show only there.
    EXPECT_EQ(BLACK, opening.at(44, 100));   // row 6, column 5
    EXPECT_EQ(GREY, opening.at(532, 100));   // row 6, column 66
    EXPECT_EQ(GREY, opening.at(44, 120));    // row 7, column 5
    EXPECT_EQ(BLACK, opening.at(560, 120));  // row 7, column 70
    EXPECT_EQ(GREY, title.at(560, 120));

    // Background discs, each with the emblem in black: the outer columns
    // and the discs at the top and bottom of the two between.
    struct Disc {
        int x, y;
    } discs[] = {{64, 100},  {64, 200}, {64, 300}, {576, 100}, {576, 200},
                 {576, 300}, {192, 50}, {448, 50}, {192, 350}, {448, 350}};
    for (const Disc& d : discs) {
        int cx = d.x - 4;
        EXPECT_EQ(GREY, title.at(cx - 47, d.y)) << d.x << "," << d.y;
        EXPECT_EQ(GREY, title.at(cx + 47, d.y)) << d.x << "," << d.y;
        EXPECT_EQ(GREY, title.at(cx, d.y - 22)) << d.x << "," << d.y;
        EXPECT_EQ(GREY, title.at(cx, d.y + 22)) << d.x << "," << d.y;
        EXPECT_EQ(BLACK, title.at(cx - 52, d.y)) << d.x << "," << d.y;
        EXPECT_EQ(BLACK, title.at(cx, d.y + 27)) << d.x << "," << d.y;
        int wrong = 0;
        for (int y = d.y - 12; y < d.y + 13; ++y)
            for (int x = d.x - 32; x < d.x + 24; ++x)
                wrong += title.at(x, y) != (emblem_set(d.x - 32, d.y - 12, false, x, y) ? BLACK : GREY);
        EXPECT_EQ(0, wrong) << "emblem on the disc at " << d.x << "," << d.y;
    }
    EXPECT_EQ(BLACK, title.at(128, 100));  // between the columns

    // The white disc with the red one on it, the emblem in white with its
    // black shadow.
    EXPECT_EQ(WHITE, title.at(226, 124));
    EXPECT_EQ(WHITE, title.at(414, 124));
    EXPECT_EQ(WHITE, title.at(320, 78));
    EXPECT_EQ(RED, title.at(240, 124));
    EXPECT_EQ(RED, title.at(400, 124));
    EXPECT_EQ(RED, title.at(320, 164));
    EXPECT_EQ(RED, title.at(290, 124));  // between K and its shadow and V
    int white = 0, shadow = 0, wrong = 0;
    for (int y = 98; y < 156; ++y)
        for (int x = 264; x < 384; ++x) {
            if (emblem_set(264, 98, true, x, y)) {
                ++white;
                wrong += title.at(x, y) != WHITE;
            } else if (emblem_set(272, 106, true, x, y)) {
                ++shadow;
                wrong += title.at(x, y) != BLACK;
            }
        }
    EXPECT_GT(white, 1000);
    EXPECT_GT(shadow, 200);
    EXPECT_EQ(0, wrong);

    // The three choices in bold white, nothing else white in their boxes.
    const char* choices[] = {"Race", "Edit", "Exit"};
    for (int i = 0; i < 3; ++i) {
        auto pixels = text_pixels(304, static_cast<int16_t>(268 + 24 * i), 0x1207, choices[i]);
        ASSERT_GT(pixels.size(), 40u);
        std::vector<bool> mask(640 * 400);
        for (auto [x, y] : pixels) {
            mask[y * 640 + x] = true;
            EXPECT_EQ(WHITE, title.at(x, y)) << choices[i] << " " << x << "," << y;
        }
        for (int y = 268 + 24 * i; y < 284 + 24 * i; ++y)
            for (int x = 300; x < 340; ++x)
                if (!mask[y * 640 + x]) {
                    EXPECT_NE(WHITE, title.at(x, y)) << choices[i] << " " << x << "," << y;
                }
    }
    // The credit line: half-height white text from (296, 182).
    int credit = 0;
    for (int y = 182; y < 190; ++y)
        for (int x = 296; x < 400; ++x) credit += title.at(x, y) == WHITE;
    EXPECT_GT(credit, 20);
    for (int x = 290; x < 400; ++x) {
        EXPECT_NE(WHITE, title.at(x, 181)) << x;
        EXPECT_NE(WHITE, title.at(x, 190)) << x;
    }

    // The player's machine on both sides of the selected choice, standing
    // on y = 284 + 24n; one row further down after DOWN.
    Box left = model_box(title, 236, 240, 300, 340), right = model_box(title, 340, 240, 404, 340);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    EXPECT_LE(left.x0, 276);
    EXPECT_GE(left.x1, 276);
    EXPECT_LE(right.x0, 364);
    EXPECT_GE(right.x1, 364);
    EXPECT_NEAR(left.y1, 284, 6);
    EXPECT_EQ(left.y0, right.y0);
    EXPECT_EQ(left.y1, right.y1);
    EXPECT_LT(left.y1, 292);
    EXPECT_GT(left.y1 - left.y0, 10);
    Box left2 = model_box(edit, 236, 240, 300, 340), right2 = model_box(edit, 340, 240, 404, 340);
    EXPECT_EQ(left.y0 + 24, left2.y0);
    EXPECT_EQ(left.y1 + 24, left2.y1);
    EXPECT_EQ(right.y0 + 24, right2.y0);
    EXPECT_EQ(left.x0, left2.x0);
    EXPECT_EQ(right.x1, right2.x1);
}

TEST(TitleScreen, EscapeLeavesTheProgramWithStatusZero) {
    TempDir dir;
    auto r = run_kvr(dir.path(), {"--max-ticks=1000"}, "wait 100\ntap DOWN\ntap ESC\nwait 900\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

// title_menu in this process, with the headless machine driven by a script.
class TitleMenu : public ::testing::Test {
protected:
    void SetUp() override { reset_input(); }
    void TearDown() override {
        host::remove_backend();
        reset_input();
    }
    static void reset_input() {
        for (int code = 0; code < 128; ++code) host::set_key_held(static_cast<uint8_t>(code), false);
        host::clear_typed_keys();
    }

    // Starts the machine as the program does and runs the title menu.
    static int run(const std::string& script_text) {
        host::remove_backend();
        reset_input();
        auto script = host::parse_script(script_text + "wait 500\n");
        EXPECT_TRUE(script.ok()) << script.error().message;
        host::install_backend(host::make_headless_backend(script.ok() ? *script : host::Script{}, 0));
        graphics_start();
        clear_text_screen();
        cover_screen();
        reset_race_state();
        return title_menu();
    }
};

TEST_F(TitleMenu, KeysChooseAndTheCurtainClosesBehind) {
    struct Case {
        const char* name;
        const char* script;
        int choice;
    } cases[] = {
        {"return", "tap RETURN\n", 0},
        {"down", "tap DOWN\ntap RETURN\n", 1},
        {"down twice", "tap DOWN\ntap DOWN\ntap RETURN\n", 2},
        {"down wraps", "tap DOWN\ntap DOWN\ntap DOWN\ntap RETURN\n", 0},
        {"up from Race is Exit", "tap UP\ntap RETURN\n", 2},
        {"keypad", "tap KP2\ntap KP8\ntap KP8\ntap RETURN\n", 2},
        {"escape from Edit", "tap DOWN\ntap ESC\n", 2},
        {"escape from Race", "tap ESC\n", 2},
        {"a letter only redraws", "tap A\ntap SPACE\ntap RETURN\n", 0},
        {"up and down together", "down UP\ndown DOWN\nwait 5\nup UP\nup DOWN\nwait 5\ntap RETURN\n", 0},
        {"return beats escape", "tap DOWN\nwait 5\ndown ESC\ndown RETURN\nwait 5\nup ESC\nup RETURN\n", 1},
        // The character arrives, but the key is up again when the menu
        // samples the matrix: no step.
        {"released before sampled", "down DOWN\nup DOWN\nwait 5\ntap RETURN\n", 0},
    };
    for (const Case& k : cases) {
        int choice = run(std::string("wait 100\n") + k.script);
        EXPECT_EQ(k.choice, choice) << k.name;
        // Two wipes of 40 retraces each.
        EXPECT_GE(host::retrace_count(), 80u) << k.name;
        // Every cell closed, the picture's page cleared and both pages
        // selected alike.
        auto& v = host::video();
        int open = 0;
        for (int c = 0; c < host::TEXT_CELLS; ++c) open += v.text_attr[c] != 0x05 || v.text_code[c] != ' ';
        EXPECT_EQ(0, open) << k.name;
        EXPECT_EQ(page_toggle, v.draw_page) << k.name;
        EXPECT_EQ(page_toggle, v.display_page) << k.name;
        int lit = 0;
        for (int i = 0; i < host::PAGE_PIXELS; ++i) lit += draw_page_pixels()[i] != 0;
        EXPECT_EQ(0, lit) << k.name;
    }
}

TEST_F(TitleMenu, KeysTappedDuringTheWipeOnlyRedraw) {
    // Typed while the curtain still opens: the characters wait in the
    // buffer, but their keys are up by the time the menu samples them.
    EXPECT_EQ(0, run("wait 10\ntap DOWN\ntap DOWN\nwait 100\ntap RETURN\n"));
    EXPECT_EQ(2, run("wait 10\ntap DOWN\nwait 100\ntap DOWN\ntap DOWN\ntap RETURN\n"));
}

TEST_F(TitleMenu, EveryStepDrawsTheWholePictureOnTheOtherPage) {
    // The first picture, then one per typed key: three keys give four
    // pictures, so page_toggle ends where it started.
    uint8_t before = page_toggle;
    EXPECT_EQ(0, run("wait 100\ntap A\ntap A\ntap RETURN\n"));
    EXPECT_EQ(before, page_toggle);
    EXPECT_EQ(1, run("wait 100\ntap DOWN\ntap RETURN\n"));
    EXPECT_EQ(before ^ 1, page_toggle);
}

}  // namespace
