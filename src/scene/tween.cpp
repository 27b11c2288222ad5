/*
 * Draws race pictures for moments between two simulated frames, and still pictures at the window's
 * size, by loading kept state into the race's globals and running the ordinary drawing code on it.
 * The frame guard moves the current state to previous, captures a new current one and only then
 * hands the host its painters. Each painter captures the live state, overwrites it, draws and puts
 * it back, so what it borrows is as before when it returns. The kept states are file-wide
 * variables because the painters are plain functions.
 */
#include "scene/tween.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/machine.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "scene/native_view.h"

namespace kvr {

namespace {

// The difference is taken in double, so ends such as -30000 and 30000 do not overflow 16 bits. A
// weight in 0..1 keeps the result between a and b.
int16_t lerp(int16_t a, int16_t b, double w) {
    return static_cast<int16_t>(std::lround(a + (static_cast<double>(b) - a) * w));
}

// An angle in whole degrees, 0..359, the short way from a to b.
int16_t lerp_angle(int16_t a, int16_t b, double w) {
    // From 350 to 10, d is -340 and becomes 20, so half way gives 360, which the remainder turns
    // into 0.
    double d = static_cast<double>(b) - a;
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    long v = std::lround(a + d * w) % 360;
    // The remainder keeps the sign: from 10 to 350 at weight 0.75 the sum is -5, which becomes
    // 355.
    if (v < 0) v += 360;
    return static_cast<int16_t>(v);
}

// The frames the painter draws between, and whether the first is there.
TweenState g_previous, g_current;
bool g_have_previous = false;
std::vector<uint8_t> g_saved_page;

// Until a second frame has come, both ends are the current state and the picture stands still at
// any weight.
void paint(double weight, uint8_t* out) {
    draw_tween_picture(g_have_previous ? g_previous : g_current, g_current, weight, out);
}

void restore(const TweenState& s);

// The race picture at the window's size, between the last two frames as
// paint() draws it, or the last frame itself at weight 1.
void paint_native(double weight, int w, int h, uint8_t* out) {
    const TweenState now = capture_tween_state();
    // The clock, texts and bike order are not blended but come whole from a, so at weight 1 a has
    // to be the current frame for them to be up to date.
    const TweenState& a = g_have_previous && weight < 1 ? g_previous : g_current;
    restore(a);
    for (int s = 0; s < BIKE_SLOTS; ++s) bikes[s] = tween_bike(a.bikes[s], g_current.bikes[s], weight);
    draw_native_race_picture(a.race_clock, w, h, out);
    restore(now);
}

// The state of the countdown's or goal run-out's picture shown, and the
// start lamps.
TweenState g_still;
int g_still_lamps = 0;

void paint_native_start(double, int w, int h, uint8_t* out) {
    const TweenState now = capture_tween_state();
    restore(g_still);
    draw_native_start_picture(g_still_lamps, w, h, out);
    restore(now);
}

void paint_native_goal(double, int w, int h, uint8_t* out) {
    const TweenState now = capture_tween_state();
    restore(g_still);
    draw_native_goal_picture(g_still.race_clock, w, h, out);
    restore(now);
}

// The counterpart of capture_tween_state(): both must cover the same fields, or a painter would
// leave a change behind in the race.
void restore(const TweenState& s) {
    std::memcpy(bikes, s.bikes, sizeof bikes);
    std::memcpy(bike_order, s.bike_order, sizeof bike_order);
    race_clock = s.race_clock;
    std::memcpy(lap_time_text, s.lap_time_text, sizeof lap_time_text);
    std::memcpy(clock_text, s.clock_text, sizeof clock_text);
    std::memcpy(model_group_list, s.group_list, sizeof model_group_list);
    halftone_state = s.halftone;
    clip_window = s.clip;
}

}  // namespace

TweenState capture_tween_state() {
    TweenState s;
    std::memcpy(s.bikes, bikes, sizeof s.bikes);
    std::memcpy(s.bike_order, bike_order, sizeof s.bike_order);
    s.race_clock = race_clock;
    std::memcpy(s.lap_time_text, lap_time_text, sizeof s.lap_time_text);
    std::memcpy(s.clock_text, clock_text, sizeof s.clock_text);
    std::memcpy(s.group_list, model_group_list, sizeof s.group_list);
    s.halftone = halftone_state;
    s.clip = clip_window;
    return s;
}

BikeState tween_bike(const BikeState& a, const BikeState& b, double weight) {
    BikeState t = a;
    // Returning early keeps a's angles exactly as they are, without bringing them into 0..359.
    if (weight <= 0) return t;
    t.pos_x = lerp(a.pos_x, b.pos_x, weight);
    t.pos_y = lerp(a.pos_y, b.pos_y, weight);
    t.pos_z = lerp(a.pos_z, b.pos_z, weight);
    t.heading = lerp_angle(a.heading, b.heading, weight);
    t.lean = lerp_angle(a.lean, b.lean, weight);
    if (weight >= 0.5) t.section = b.section;
    return t;
}

void draw_tween_picture(const TweenState& a, const TweenState& b, double weight, uint8_t* out) {
    weight = std::clamp(weight, 0.0, 1.0);
    host::VideoState& v = host::video();
    const int page = 1 - v.display_page;
    uint8_t* pixels = v.pages[page].pixels;
    // Everything the exact path has now, to be put back.
    const TweenState now = capture_tween_state();
    const int draw_page = v.draw_page;
    // The hidden page's pixels are kept before drawing, since the picture is painted over them.
    g_saved_page.assign(pixels, pixels + host::PAGE_PIXELS);

    restore(a);
    for (int s = 0; s < BIKE_SLOTS; ++s) bikes[s] = tween_bike(a.bikes[s], b.bikes[s], weight);
    set_draw_page(page);
    draw_race_picture(a.race_clock);
    // The picture must be copied out before the page's old pixels go back over it.
    std::memcpy(out, pixels, host::PAGE_PIXELS);

    std::memcpy(pixels, g_saved_page.data(), host::PAGE_PIXELS);
    set_draw_page(draw_page);
    restore(now);
}

TweenFrames::TweenFrames() : smooth_(smooth_motion_wanted()), native_(native_render_wanted()) {
    on_ = smooth_ || native_;
    if (!on_) return;
    g_have_previous = false;
    set_tween_painter(nullptr);
    set_native_painter(nullptr);
}

TweenFrames::~TweenFrames() { stop(); }

void TweenFrames::stop() {
    if (on_) {
        set_tween_painter(nullptr);
        set_native_painter(nullptr);
    }
    on_ = false;
}

void TweenFrames::frame_begins() {
    if (!on_) return;
    // On a guard's first frame g_current may still hold an earlier guard's state, so it is not
    // taken as the previous frame.
    if (have_current_) {
        g_previous = g_current;
        g_have_previous = true;
    }
    g_current = capture_tween_state();
    have_current_ = true;
    if (native_) set_native_painter(&paint_native);
    if (smooth_) set_tween_painter(&paint);
}

NativeStills::NativeStills() : native_(native_render_wanted()) {
    if (native_) set_native_painter(nullptr);
}

NativeStills::~NativeStills() {
    if (native_) set_native_painter(nullptr);
}

void NativeStills::start_picture(int lamp_state) {
    if (!native_) return;
    // The state is kept before the painter is set, as the painter draws from g_still and not from
    // the live race.
    g_still = capture_tween_state();
    g_still_lamps = lamp_state;
    set_native_painter(&paint_native_start);
}

void NativeStills::goal_frame_begins() {
    if (!native_) return;
    g_still = capture_tween_state();
    set_native_painter(&paint_native_goal);
}

}  // namespace kvr
