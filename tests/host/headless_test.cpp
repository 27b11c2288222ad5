// The headless backend's virtual clock: Ticks every 10 ms, retraces every
// 1/56.42 s, script events when the script's waits say.
#include "host/headless.h"

#include <gtest/gtest.h>

#include <string>

#include "host/backend.h"
#include "host/machine.h"
#include "host/script.h"

namespace kh = kvr::host;

namespace {

void start(const std::string& script_text) {
    kh::remove_backend();
    auto script = kh::parse_script(script_text);
    ASSERT_TRUE(script.ok()) << script.error().message;
    kh::install_backend(kh::make_headless_backend(std::move(*script), 0));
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

// Both backends count retraces with these two; each must be the other's
// inverse at every boundary, also after days of play.
TEST(HeadlessClock, RetraceCountAndRetraceStartAgree) {
    for (uint64_t k : {uint64_t{1}, uint64_t{2}, uint64_t{2821}, uint64_t{5642}, uint64_t{123457},
                       uint64_t{56'420'000}, uint64_t{987'654'321}}) {
        for (uint64_t j = k; j < k + 3000; ++j) {
            const uint64_t start = kh::retrace_start_ns(j);
            ASSERT_EQ(start, static_cast<uint64_t>(
                                 (static_cast<unsigned __int128>(j) * 100'000'000'000 + 5641) / 5642))
                << j;
            ASSERT_EQ(kh::retraces_by(start), j) << j;
            ASSERT_EQ(kh::retraces_by(start - 1), j - 1) << j;
        }
    }
    EXPECT_EQ(kh::retraces_by(0), 0u);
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
