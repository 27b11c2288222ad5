// Smooth motion's pacing in the backends: vsync where a hardware renderer
// presents, the player's rate elsewhere; the weight of each picture between
// two frames from the times of the flips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tween.h"

namespace kh = kvr::host;

namespace {

TEST(TweenPacing, VsyncWithAHardwareRendererTheChosenRateWithout) {
    struct Case {
        const char* what;
        bool renderer;
        int display_hz, rate;
        bool vsync;
        uint64_t period_ns;
    };
    const std::vector<Case> cases = {
        {"a GPU at 60 Hz", true, 60, 144, true, 16'666'666},
        {"a GPU at 144 Hz", true, 144, 60, true, 6'944'444},
        {"a GPU whose rate SDL does not know: the chosen rate", true, 0, 120, false, 8'333'333},
        {"the window's own pixels at 60", false, 60, 60, false, 16'666'666},
        {"the window's own pixels at 240", false, 144, 240, false, 4'166'666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kh::TweenPacing p = kh::choose_tween_pacing(c.renderer, c.display_hz, c.rate);
        EXPECT_EQ(p.vsync, c.vsync);
        EXPECT_EQ(p.period_ns, c.period_ns);
    }
}

TEST(TweenClock, WeightRisesOverOneFrameFromEachFlip) {
    kh::TweenClock clock;
    EXPECT_EQ(clock.weight(5'000'000), 0.0) << "no flip yet";
    clock.flipped(100'000'000);
    EXPECT_EQ(clock.weight(120'000'000), 0.0) << "one flip gives no frame length yet";
    clock.flipped(160'000'000);  // frames of 60 ms
    EXPECT_EQ(clock.weight(160'000'000), 0.0);
    EXPECT_DOUBLE_EQ(clock.weight(175'000'000), 0.25);
    EXPECT_DOUBLE_EQ(clock.weight(190'000'000), 0.5);
    EXPECT_EQ(clock.weight(260'000'000), 1.0) << "a late frame holds the second picture";
    // A pause between flips leaves the frame length as it was.
    clock.flipped(900'000'000);
    EXPECT_DOUBLE_EQ(clock.weight(930'000'000), 0.5);
    // Pictures are due one period apart, and never in the past.
    kh::TweenClock due;
    due.shown(1'000, 100);
    EXPECT_EQ(due.next_ns(), 1'100u);
    due.shown(1'100, 100);
    EXPECT_EQ(due.next_ns(), 1'200u);
    due.shown(5'000, 100);
    EXPECT_EQ(due.next_ns(), 5'100u);
}

}  // namespace
