// Pictures between two simulated race frames, for the window's smooth
// motion only: the race picture drawn by the same code from states between
// two frames, into a page of its own. The exact path is left as it was: the
// pages, the race state and the drawing's lasting state are put back after
// each such picture, so the race, its pictures and its files are the same
// with it as without.
#pragma once

#include <cstdint>

#include "game/race_state.h"
#include "platform/draw.h"
#include "scene/model_data.h"

namespace kvr {

// What a race picture is drawn from, as it stands just before the picture
// is drawn: the bikes, the race clock and texts, and the drawing's state
// that lasts from one picture to the next.
struct TweenState {
    BikeState bikes[BIKE_SLOTS];
    int16_t bike_order[BIKE_SLOTS + 1];
    uint16_t race_clock = 0;
    char lap_time_text[3][LAP_TEXT_BYTES];
    char clock_text[8];
    int16_t group_list[MODEL_GROUP_COUNT + 1];
    HalftoneState halftone;
    ClipWindow clip;
};

TweenState capture_tween_state();

// One bike between a (weight 0) and b (weight 1): its position, heading
// and lean, each turned the short way round; everything else is a's. The
// section is a's below half way and b's from there, so that the sections
// drawn around it are those of the nearer frame.
BikeState tween_bike(const BikeState& a, const BikeState& b, double weight);

// Draws the race picture between a and b at `weight` (0..1) into out, 640 x
// 400 bytes as a page holds them, starting from the picture on the page
// that is not shown (a's own, in the race loop). The player's bike is the
// camera, so the camera moves with it. At weight 0 this is a's picture.
void draw_tween_picture(const TweenState& a, const TweenState& b, double weight, uint8_t* out);

// The race loop's side of smooth motion and of the native resolution: when
// the run asked for either, each frame's state is kept before its picture is
// drawn, and the host is given a painter that draws between the last two
// (smooth motion) and one that draws at the window's size (native). A guard ends it, however the
// race is left.
class TweenFrames {
public:
    TweenFrames();
    ~TweenFrames();
    TweenFrames(const TweenFrames&) = delete;
    TweenFrames& operator=(const TweenFrames&) = delete;
    // Before a race frame's picture is drawn.
    void frame_begins();
    // From now on the pages show as they are.
    void stop();

private:
    bool smooth_ = false;
    bool native_ = false;
    bool on_ = false;
    bool have_current_ = false;
};

// The countdown's and the goal run-out's pictures at the window's size,
// when the run asked for the native resolution: from each call on, the
// window shows that picture drawn at its own size, until the next call or
// until the guard ends, however it is left. Without the native resolution
// it does nothing.
class NativeStills {
public:
    NativeStills();
    ~NativeStills();
    NativeStills(const NativeStills&) = delete;
    NativeStills& operator=(const NativeStills&) = delete;
    // The start picture with these lamps (LAMPS_DARK, LAMPS_RED,
    // LAMPS_GREEN), once it is on the page shown.
    void start_picture(int lamp_state);
    // Before a goal frame's picture is drawn: that frame with the banner.
    void goal_frame_begins();

private:
    bool native_ = false;
};

}  // namespace kvr
