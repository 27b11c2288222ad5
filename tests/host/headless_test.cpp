// The headless backend's virtual clock: Ticks every 10 ms, retraces every
// 1/56.42 s, script events when the script's waits say.
#include <gtest/gtest.h>

#include <string>

#include "host/backend.h"
#include "host/headless.h"
#include "host/machine.h"
#include "host/script.h"

namespace kh = kvr::host;

namespace {

void start(const std::string& script_text) {
    kh::remove_backend();
    kh::Script script;
    std::string error;
    ASSERT_TRUE(kh::parse_script(script_text, script, error)) << error;
    kh::install_backend(kh::make_headless_backend(std::move(script), 0));
}

}  // namespace

TEST(HeadlessClock, RetracesFallEvery1Over5642HundredthsOfASecondWithoutDrift) {
    start("wait 100000\n");
    // Each retrace is seen at the first nanosecond at or after k / 56.42 s;
    // 2821 retraces take exactly 50 s, when Tick 5000 falls as well.
    uint64_t seen = 0;
    while (kh::retrace_count() < 2821) {
        kh::idle();
        if (kh::retrace_count() != seen) {
            seen = kh::retrace_count();
            const uint64_t exact_up = (seen * 100'000'000'000ull + 5641) / 5642;
            ASSERT_EQ(kh::now_ns(), exact_up) << "retrace " << seen;
        }
    }
    EXPECT_EQ(kh::now_ns(), 50'000'000'000ull);
    EXPECT_EQ(kh::ticks_since_start(), 5000u);
    kh::remove_backend();
}

TEST(HeadlessClock, TicksFallEveryTenMilliseconds) {
    start("wait 1000\n");
    uint32_t last = 0;
    while (kh::ticks_since_start() < 300) {
        kh::idle();
        const uint32_t t = kh::ticks_since_start();
        if (t != last) {
            ASSERT_EQ(t, last + 1);
            ASSERT_EQ(kh::now_ns(), uint64_t{t} * 10'000'000);
            last = t;
        }
    }
    kh::remove_backend();
}
