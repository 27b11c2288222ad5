#include "host/tween.h"

#include <algorithm>

namespace kvr::host {

TweenPacing choose_tween_pacing(bool hardware_renderer, int display_hz, int smooth_rate) {
    TweenPacing p;
    if (hardware_renderer && display_hz > 0) {
        p.vsync = true;
        p.period_ns = 1'000'000'000ull / static_cast<uint64_t>(display_hz);
        return p;
    }
    p.period_ns = 1'000'000'000ull / static_cast<uint64_t>(std::max(1, smooth_rate));
    return p;
}

void TweenClock::flipped(uint64_t now) {
    // A frame longer than a quarter second (a pause, a stall) says nothing
    // of the race's pace: the last length stays.
    if (flipped_ && now > last_flip_ && now - last_flip_ <= 250'000'000) frame_ns_ = now - last_flip_;
    last_flip_ = now;
    flipped_ = true;
}

double TweenClock::weight(uint64_t now) const {
    if (!flipped_ || frame_ns_ == 0 || now <= last_flip_) return 0;
    return std::min(1.0, static_cast<double>(now - last_flip_) / static_cast<double>(frame_ns_));
}

void TweenClock::shown(uint64_t now, uint64_t period_ns) {
    next_ = next_ + period_ns;
    if (next_ <= now) next_ = now + period_ns;
}

}  // namespace kvr::host
