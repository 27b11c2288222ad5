// The window backend's clock: the machine's time that skips stalls and
// stands still while paused, and the 10 ms Ticks counted from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/sdl/clock.h"

namespace kh = kvr::host;

namespace {
uint64_t g_fake_monotonic = 0;
uint64_t fake_monotonic() { return g_fake_monotonic; }
std::vector<uint64_t> g_tick_times;
uint64_t g_machine_now = 0;
void record_tick() { g_tick_times.push_back(g_machine_now); }
}  // namespace

TEST(WindowTicks, TheMachineClockSkipsStallsAndNothingElse) {
    constexpr uint64_t MS = 1'000'000;
    g_fake_monotonic = 5000 * MS;
    kh::MachineClock clock(&fake_monotonic);
    struct Step {
        const char* what;
        uint64_t advance_ms;
        uint64_t meant_until_ms;  // machine time the sleep was meant to end, 0: none
        uint64_t machine_ms;      // the machine's time after the look
    };
    const std::vector<Step> steps = {
        {"the start", 0, 0, 0},
        {"busy for a while", 800, 0, 800},
        {"a sleep that ends a little late", 2000, 2700, 2800},
        {"a long sleep on time", 2500, 5300, 5300},
        {"stopped for three seconds", 3000, 0, 5300},
        {"running on", 40, 0, 5340},
        {"a sleep that woke five seconds late", 5100, 5440, 5440},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        g_fake_monotonic += st.advance_ms * MS;
        EXPECT_EQ(clock.look(st.meant_until_ms * MS), st.machine_ms * MS);
        EXPECT_EQ(clock.now_ns(), st.machine_ms * MS);
        EXPECT_EQ(clock.monotonic_at(clock.now_ns()), g_fake_monotonic);
    }
}

TEST(WindowTicks, TicksFallInOrderNeverEarlyAndNoneIsLost) {
    constexpr uint64_t MS = 1'000'000;
    g_tick_times.clear();
    kh::TickCounter ticks;
    auto at = [&](uint64_t t) {
        g_machine_now = t;
        return ticks.deliver(t);
    };
    // Ticks before the handler is installed count for nobody.
    EXPECT_EQ(at(25 * MS), 0u);
    ticks.set_handler(&record_tick, 25 * MS);
    EXPECT_EQ(at(30 * MS - 1), 0u) << "a Tick before its time";
    EXPECT_EQ(ticks.time_of(ticks.next_index()), 30 * MS);
    EXPECT_EQ(at(30 * MS), 1u);
    EXPECT_EQ(at(65 * MS), 3u) << "late: the missed ones at once";
    EXPECT_EQ(at(65 * MS), 0u);
    EXPECT_EQ(at(2000 * MS), 194u) << "long late: every one of them";
    // Removed at 2025 ms: the two Ticks due go to it; none after.
    g_machine_now = 2025 * MS;
    ticks.set_handler(nullptr, 2025 * MS);
    EXPECT_EQ(at(2100 * MS), 0u);
    // Installed again: counting goes on from the next Tick.
    g_machine_now = 2105 * MS;
    ticks.set_handler(&record_tick, 2105 * MS);
    EXPECT_EQ(at(2105 * MS), 0u);
    EXPECT_EQ(at(2110 * MS), 1u);
    ASSERT_EQ(g_tick_times.size(), 201u);
    // Tick n (3..200, 201 and 202, then 211) never before n x 10 ms, and in
    // order.
    for (size_t i = 0; i < 200; ++i) EXPECT_GE(g_tick_times[i], (i + 3) * 10 * MS) << i;
    EXPECT_GE(g_tick_times[200], 2110 * MS);
    for (size_t i = 0; i + 1 < g_tick_times.size(); ++i) EXPECT_LE(g_tick_times[i], g_tick_times[i + 1]);
    EXPECT_EQ(ticks.next_index(), 212u);
}

// The pause stands the machine's clock still: no Tick falls while paused,
// and counting goes on from where it stopped, with no burst for the time
// paused; the script's time goes on through the pause.
TEST(WindowTicks, NoTicksFallWhileTheMachineIsPaused) {
    constexpr uint64_t MS = 1'000'000;
    g_fake_monotonic = 7000 * MS;
    g_tick_times.clear();
    kh::MachineClock clock(&fake_monotonic);
    kh::TickCounter ticks;
    ticks.set_handler(&record_tick, clock.look());
    auto advance = [&](uint64_t ms) {
        g_fake_monotonic += ms * MS;
        g_machine_now = clock.look();
        return ticks.deliver(g_machine_now);
    };
    EXPECT_EQ(advance(200), 20u);
    clock.pause();
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(advance(300), 0u);
    EXPECT_EQ(advance(3000), 0u) << "a long pause is no stall";
    EXPECT_EQ(clock.now_ns(), 200 * MS);
    EXPECT_EQ(clock.script_ns(), 3500 * MS);
    clock.resume();
    EXPECT_EQ(advance(0), 0u);
    EXPECT_EQ(advance(200), 20u);
    EXPECT_EQ(clock.now_ns(), 400 * MS);
    EXPECT_EQ(clock.script_ns(), 3700 * MS);
    EXPECT_EQ(clock.monotonic_at(clock.now_ns()), g_fake_monotonic);
    ASSERT_EQ(g_tick_times.size(), 40u);
    for (size_t i = 0; i < g_tick_times.size(); ++i) EXPECT_GE(g_tick_times[i], (i + 1) * 10 * MS) << i;
}
