// The race view seen from the player's bike: sky, ground and the distant
// panorama, then five course sections of road and walls with the rival
// bikes drawn among them, all painted back to front.
#pragma once

#include <cstdint>

#include "game/race_state.h"
#include "game/track.h"
#include "platform/draw.h"

namespace kvr {

// Palette indices of the race view.
constexpr uint8_t SKY_COLOUR = 5;
constexpr uint8_t GROUND_COLOUR = 12;
constexpr uint8_t ROAD_COLOUR = 15;
constexpr uint8_t WALL_COLOUR = 8;
constexpr uint8_t START_LINE_COLOUR = 7;

// A rival is drawn only when the depth of its position is above this.
constexpr int16_t RIVAL_MIN_DEPTH = 192;

// The panorama: 35 items of [point count n, ColourCode, n points (x, y)],
// then 0x7FFF. x runs along the horizon in quarter degrees (1440 a full
// turn), y is the height above the horizon in screen rows, negative up.
constexpr int SCENERY_ITEMS = 35;
constexpr int SCENERY_WORDS = 301;  // the items' words plus the end mark
extern const int16_t SceneryTable[SCENERY_WORDS];

// The shift (0, 1440 or -1440) that keeps a panorama item whole round the
// turn, from the x of its first point and 4 x the player's heading.
int16_t scenery_wrap(int16_t first_x, int16_t h4);
// Screen position of panorama point (x, y) for 4 x heading h4, the item's
// shift and the player's lean.
Point scenery_point(int16_t x, int16_t y, int16_t h4, int16_t shift, int16_t lean);

// The track points of the window around the player in view space, indexed
// like the track arrays. Only the 36 entries of the current window are
// fresh; the others hold whatever an earlier frame left.
extern int16_t track_view_x[TRACK_CAPACITY];
extern int16_t track_view_y[TRACK_CAPACITY];
extern int16_t track_view_z[TRACK_CAPACITY];

// Depth of each rival's position in view space (slot 0 unused).
extern int16_t rival_view_z[BIKE_SLOTS];

// Sky polygon, the panorama items and the ground polygon, tilted by the
// player's lean and shifted by the player's heading.
void draw_sky_and_scenery();
// transform_track_window, then draw_sections.
void draw_track();
// View transform of the 36 track points from the group before the
// player's to four groups after it.
void transform_track_window();
// place_rivals, then five sections far to near with the rivals on them.
void draw_sections();
// The five groups draw_sections draws, far to near: three groups ahead of
// the player's, one, the player's own and the one behind.
void section_window(int16_t groups[5]);
// Clips, projects and fills the strip k (0 road, 2 right wall, 4 left wall)
// between group n and the next group.
void draw_strip(int16_t n, int16_t k, uint8_t colour_code);
// The start/finish line across the road at group 0.
void draw_start_line();
// Depth of every rival and bike_order[1..3] sorted deepest first.
void place_rivals();
// Draws the rival at position j (1..3) of bike_order.
void draw_rival(int j);

}  // namespace kvr
