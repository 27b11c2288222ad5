// The fixed layout of the race screen's panels: the cockpit's shapes, the
// dial scales and the text styles of the time panel and the map, in race
// screen pixels. The cockpit draws from them, and so does the drawing at
// the window's own size.
#pragma once

#include <cstdint>

#include "platform/draw.h"
#include "platform/text.h"

namespace kvr::cockpit_shapes {

// Half-height captions in blue, lap times in black.
constexpr uint16_t CAPTION_STYLE = TEXT_HALF | TEXT_FONT_KANJI_ANK | 1;
constexpr uint16_t LAP_STYLE = TEXT_HALF | TEXT_FONT_KANJI_ANK | 0;

struct ScaleLabel {
    int16_t x, y;
    uint8_t value;  // two decimal digits in two nibbles
};

constexpr ScaleLabel SPEED_LABELS[] = {
    {234, 194, 0x00}, {219, 191, 0x04}, {211, 184, 0x08}, {216, 176, 0x12},
    {228, 171, 0x16}, {245, 171, 0x20}, {257, 176, 0x24},
};
constexpr ScaleLabel REV_LABELS[] = {
    {314, 192, 0x00}, {296, 189, 0x02}, {286, 180, 0x04}, {289, 170, 0x06},
    {305, 164, 0x08}, {324, 164, 0x10}, {340, 170, 0x12}, {343, 180, 0x14},
};

// Black dashboard, the two fairing sides and the grey panel in front of
// the dials, in the order they are filled.
constexpr Point DASHBOARD[] = {{140, 199}, {170, 164}, {265, 150}, {375, 150}, {470, 164}, {500, 199}};
constexpr Point LEFT_FAIRING[] = {{143, 195}, {135, 177}, {100, 160}, {109, 149}, {170, 164}};
constexpr Point RIGHT_FAIRING[] = {{497, 195}, {505, 177}, {540, 160}, {531, 149}, {470, 164}};
constexpr Point PANEL[] = {{175, 199}, {185, 177}, {245, 164}, {320, 160},
                           {395, 164}, {455, 177}, {465, 199}};
constexpr uint8_t DASHBOARD_COLOUR = 0, PANEL_COLOUR = 8;

// The top edge of the windscreen.
constexpr Point WINDSCREEN[] = {{109, 149}, {123, 131}, {208, 114}, {432, 114}, {517, 131}, {531, 149}};

// The three dials, in the order drawn: the rev counter, the speedometer
// and the small right dial.
struct Dial {
    int16_t cx, cy, r;
};
constexpr Dial DIALS[] = {{320, 180, 35}, {240, 184, 30}, {408, 184, 25}};
constexpr uint8_t SCALE_COLOUR = 4;

// The small right dial: two marks and a needle that never moves.
constexpr Point SMALL_DIAL_MARKS[] = {{411, 176}, {397, 190}};
constexpr Point SMALL_DIAL_NEEDLE[] = {{395, 185}, {419, 190}};

// The needles' pivots and lengths.
constexpr Dial SPEEDOMETER_NEEDLE = {240, 184, 24};
constexpr Dial TACHOMETER_NEEDLE = {320, 180, 30};

// The gear indicator: its frame, the red box of gear g at rows
// GEAR_BOX_BOTTOM - 4 - 6 g .. GEAR_BOX_BOTTOM - 6 g, and the label of
// gear i - 1 (1..6) at row GEAR_LABEL_ROW - 6 i.
constexpr int16_t GEAR_FRAME[4] = {365, 163, 373, 201};
constexpr int16_t GEAR_BOX_LEFT = 366, GEAR_BOX_RIGHT = 372, GEAR_BOX_BOTTOM = 198;
constexpr int16_t GEAR_LABEL_X = 364, GEAR_LABEL_ROW = 200;
constexpr uint8_t GEAR_BOX_COLOUR = 2, GEAR_LABEL_COLOUR = 7;
constexpr int GEAR_LABELS = 6;

// The time panel: "Time" over the black clock field, seven big digits,
// "Lap Time" over the three lap strings.
constexpr int16_t TIME_CAPTION_X = 304, TIME_CAPTION_Y = 8;
constexpr int16_t CLOCK_FIELD[4] = {258, 20, 381, 46};
constexpr int16_t CLOCK_X = 264, CLOCK_Y = 23, CLOCK_PITCH = 16;
constexpr uint8_t CLOCK_COLOUR = 6;
constexpr int16_t LAP_CAPTION_X = 496, LAP_CAPTION_Y = 8;
constexpr Point LAP_TEXTS[3] = {{480, 20}, {496, 36}, {512, 52}};

// The race map: its background box, caption and frame.
constexpr int16_t MAP_BOX[4] = {1, 18, 127, 81};
constexpr uint8_t MAP_BOX_COLOUR = 9;
constexpr int16_t MAP_CAPTION_X = 52, MAP_CAPTION_Y = 8;
constexpr Point MAP_FRAME[4][2] = {
    {{1, 18}, {1, 82}}, {{128, 18}, {128, 82}}, {{1, 18}, {128, 18}}, {{1, 82}, {128, 82}}};
constexpr uint8_t MAP_LINE_COLOUR = 7;

// The start picture's lamp housing and its three rows of two lamps: each
// lamp a white disc with the lamp's disc one row lower.
constexpr Point LAMP_HOUSING[] = {{302, 50},  {300, 51}, {300, 99}, {302, 100},
                                  {338, 100}, {340, 99}, {340, 51}, {338, 50}};
constexpr uint8_t LAMP_HOUSING_COLOUR = 8;
constexpr int16_t LAMP_X[2] = {310, 330};
constexpr int16_t LAMP_TOP_Y = 59, LAMP_ROW_PITCH = 15, LAMP_R = 8;
constexpr uint8_t RED_LAMP_COLOUR = 2, GREEN_LAMP_COLOUR = 12;

// The goal banner: a black box with grey checks at each end and the big
// "ＧＯＡＬ!!" in white, each font pixel GOAL_TEXT_SCALE pixels wide and high.
constexpr int16_t GOAL_BOX[4] = {174, 83, 465, 116};
constexpr int16_t GOAL_CHECK_W = 16, GOAL_CHECK_H = 8;
constexpr int16_t GOAL_CHECK_LEFT_X = 176, GOAL_CHECK_RIGHT_X = 400, GOAL_CHECK_Y = 84;
constexpr uint8_t GOAL_CHECK_COLOUR = 8;
constexpr int16_t GOAL_TEXT_X = 240, GOAL_TEXT_Y = 84;
constexpr uint8_t GOAL_TEXT_SCALE = 2, GOAL_TEXT_STYLE = 0x37;
constexpr char GOAL_TEXT[] = "\x82\x66\x82\x6e\x82\x60\x82\x6b!!";

// Calls box(x0, y0, x1, y1) for each grey check of the goal banner, in the
// order they are filled.
template <typename Box>
void for_each_goal_check(Box box) {
    for (int r = 0; r <= 24; r += GOAL_CHECK_H) {
        const int c0 = r % 16 == 0 ? 0 : GOAL_CHECK_W;
        for (int c = c0; c <= c0 + 32; c += 32) {
            box(GOAL_CHECK_LEFT_X + c, GOAL_CHECK_Y + r, GOAL_CHECK_LEFT_X + c + GOAL_CHECK_W - 1,
                GOAL_CHECK_Y + r + GOAL_CHECK_H - 1);
            box(GOAL_CHECK_RIGHT_X + c, GOAL_CHECK_Y + r, GOAL_CHECK_RIGHT_X + c + GOAL_CHECK_W - 1,
                GOAL_CHECK_Y + r + GOAL_CHECK_H - 1);
        }
    }
}

}  // namespace kvr::cockpit_shapes
