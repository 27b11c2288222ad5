// The race screen's fixed panels drawn over the world: the cockpit with its
// dials and gear indicator, the course map with a marker per bike, the
// timing panel, and the start scene with its lamps.
#pragma once

#include <cstdint>

#include "platform/draw.h"

namespace kvr {

// The race clock's 7-character field "-\"--\"--" (and a NUL): minutes,
// a double quote, seconds, a double quote, hundredths.
extern char clock_text[8];

// Marker ColourCode per machine model: filled discs in colours 7, 4, 2.
extern const uint8_t MarkerColour[3];

// Fixed layout of the race screen.
constexpr int16_t RACE_MAP_SCALE_X = 190;
constexpr int16_t RACE_MAP_SCALE_Z = 380;
constexpr int16_t RACE_MAP_X = 64;
constexpr int16_t RACE_MAP_Y = 50;
constexpr uint8_t NEEDLE_COLOUR = 2;

// Lamp states of the start scene.
constexpr int LAMPS_DARK = 0;
constexpr int LAMPS_RED = 1;
constexpr int LAMPS_GREEN = 2;

// End points of the two moving needles for a speed and an rpm.
Point speedometer_needle_end(int16_t speed);
Point tachometer_needle_end(int16_t rpm);

// Dashboard, fairing, dials with needles and the gear indicator for the
// player's bike. Leaves solid colours in force.
void draw_cockpit();
// The cockpit's parts that are the same in every frame (dashboard,
// fairings, grey panel, windscreen edge, dial faces with their scales, the
// gear indicator's frame and labels), as draw_cockpit puts them.
void draw_cockpit_fixed_parts();
// "Time" and "Lap Time" captions, the big clock digits of t and the
// player's three lap strings.
void draw_time_panel(uint16_t t);
// The course outline into point_x/point_y, one point per group (the middle
// of the road), divided by sx and sy, ended by 0x7FFF.
void build_course_map(int16_t sx, int16_t sy);
// The outline alone in 1-pixel lines, for the selection screen.
void draw_map_outline(int16_t ox, int16_t oy);
// The race map panel: background, caption, outline in 2-pixel lines, frame.
void draw_race_map(int16_t ox, int16_t oy);
// One disc per shown bike; the player's last and larger.
void draw_map_markers(int16_t ox, int16_t oy);

// The cockpit's fixed shapes, the race map and the time panel's texts are
// drawn once into prepared layers and then put into every frame as they
// were drawn (platform/layer.h), until what they show changes. Off: drawn
// anew in every frame, as a reference for the pixels. On by default.
void use_prepared_race_parts(bool on);

// One whole race picture on the DrawPage with the race clock showing t:
// the world, the cockpit, the map with its markers and the time panel.
void draw_race_picture(uint16_t t);
// The frame loop's picture: draw_race_picture of race_clock.
void draw_race_frame();
// A race picture at time 0 on the DrawPage with the start lamps in the
// given state (LAMPS_DARK, LAMPS_RED, LAMPS_GREEN).
void draw_start_picture(int lamp_state);

}  // namespace kvr
