// When the window shows pictures between two race frames (smooth motion):
// the weight of the picture due now, from the times of the last flips, and
// the pace of those pictures.
#pragma once

#include <cstdint>

namespace kvr::host {

// How the pictures between frames are paced: with a hardware renderer at
// the display's refresh rate, each presented with vsync; without one (the
// window's own pixels have no vsync) at the player's smooth_rate.
struct TweenPacing {
    bool vsync = false;
    uint64_t period_ns = 0;
};
TweenPacing choose_tween_pacing(bool hardware_renderer, int display_hz, int smooth_rate);

// The times of the race's page flips, and the weight between the picture
// shown before the last flip (0) and the last one's (1).
class TweenClock {
public:
    // A new frame's picture was flipped at `now`.
    void flipped(uint64_t now);
    // 0 at the flip, rising to 1 over one frame's length (that between the
    // last two flips), and 1 after it.
    double weight(uint64_t now) const;
    // The next picture is due at next_ns(); shown(now) moves it one period on.
    uint64_t next_ns() const { return next_; }
    void shown(uint64_t now, uint64_t period_ns);
    void reset() { *this = TweenClock{}; }

private:
    uint64_t last_flip_ = 0;
    uint64_t frame_ns_ = 0;
    bool flipped_ = false;
    uint64_t next_ = 0;
};

}  // namespace kvr::host
