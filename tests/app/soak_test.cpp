// A soak run of the real program: a seeded random script of many display
// frames across the title menu, the selection screens, races and the
// editor, with the sample courses in the play directory. It must end as
// the script ends (no crash, no sanitizer report, no early exit), every
// race it starts must show in the trace, every course it saves must be
// there, and the process's anonymous memory must not grow once every kind
// of session has run once.
//
// The length comes from KVR_SOAK_FRAMES (default 8000, about 140 s of
// virtual time) and the seed from KVR_SOAK_SEED; scripts/soak.sh runs the
// long version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "host/script.h"
#include "support/e2e.h"
#include "support/soak_script.h"
#include "support/spawn.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// AddressSanitizer keeps freed memory in a quarantine before reusing it;
// the soak bounds it, and allows for it filling up.
constexpr int QUARANTINE_MB = 4;
// Growth of anonymous memory allowed after the warm-up: allocator noise in
// a normal build; the quarantine besides in a sanitizer build.
constexpr long GROWTH_LIMIT_KB = ADDRESS_SANITIZER ? (QUARANTINE_MB + 2) * 1024 : 1024;

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Races and race frames (of the player) in the trace.
std::pair<int, int> races_in_trace(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int races = 0, frames = 0;
    while (std::getline(in, line)) {
        const bool player =
            line.find(",race,0,") != std::string::npos || line.find(",goal,0,") != std::string::npos;
        frames += player ? 1 : 0;
        if (player && line.rfind("0,", 0) == 0) ++races;
    }
    return {races, frames};
}

TEST(Soak, RandomSessionsRunToTheEndWithoutGrowingMemory) {
#ifndef KVR_SAMPLES_DIR
    GTEST_SKIP() << "no sample courses in this build";
#else
    const uint64_t frames = env_number("KVR_SOAK_FRAMES", 8000);
    const uint32_t seed = static_cast<uint32_t>(env_number("KVR_SOAK_SEED", 1990));
    const kvr::test::SoakScript script = kvr::test::SoakScriptWriter(seed).write(frames);
    // The script lasts as long as its writer counted, at least the frames.
    const auto parsed = kvr::host::parse_script(script.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    ASSERT_EQ(parsed->end_tick, script.ticks);
    ASSERT_GE(script.ticks, kvr::test::frames_to_ticks(frames));

    kvr::test::TempDir dir;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir.path() / e.path().filename());

    kvr::test::SpawnOptions run;
    run.script = script.text;
    run.args = {"--trace=trace.csv", "--max-ticks=" + std::to_string(script.ticks + 1000)};
    // Often enough for ten samples even on a run of a few tens of milliseconds.
    run.sample_every_ms = 1;
    if (ADDRESS_SANITIZER) {
        const char* old = std::getenv("ASAN_OPTIONS");
        run.env.push_back(std::string("ASAN_OPTIONS=") + (old && *old ? std::string(old) + ":" : "") +
                          "quarantine_size_mb=" + std::to_string(QUARANTINE_MB));
    }
    // The baseline: the first sample once the warm-up marker is written.
    long baseline_kb = -1, peak_after_kb = 0;
    double warm_at = 0;
    const fs::path warm = dir.path() / script.warm_marker;
    const kvr::test::SpawnResult r =
        kvr::test::spawn_kvr(dir.path(), run, [&](const kvr::test::MemorySample& s) {
            if (baseline_kb < 0) {
                if (fs::exists(warm)) {
                    baseline_kb = s.rss_anon_kb;
                    warm_at = s.seconds;
                }
            } else {
                peak_after_kb = std::max(peak_after_kb, s.rss_anon_kb);
            }
        });

    std::printf(
        "soak: seed %u, %llu frames (%.0f s of virtual time), %d races, %d editor sessions, %zu courses "
        "saved\n",
        seed, static_cast<unsigned long long>(frames), static_cast<double>(script.ticks) / 100, script.races,
        script.editor_sessions, script.saved_names.size());
    std::printf(
        "soak: %.1f s wall, %.1f s CPU, %zu memory samples; anonymous memory %ld kB after the warm-up "
        "(at %.1f s), at most %ld kB after it; peak RSS %ld kB%s\n",
        r.wall_seconds, r.cpu_seconds, r.samples.size(), baseline_kb, warm_at, peak_after_kb, r.max_rss_kb,
        ADDRESS_SANITIZER ? " (AddressSanitizer build)" : "");

    const auto [races, race_frames] = races_in_trace(dir.file("trace.csv"));
    std::printf("soak: %d race frames ridden\n", race_frames);

    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "nothing on standard error, no sanitizer report";
    EXPECT_TRUE(fs::exists(dir.path() / script.end_marker)) << "the program left before the script ended";
    EXPECT_EQ(races, script.races) << "every race the script started was ridden";
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path()))
        files.insert(lower(e.path().filename().string()));
    for (const std::string& name : script.saved_names) EXPECT_TRUE(files.count(name + ".kvr")) << name;

    // Enough samples on both sides of the baseline for the comparison to
    // mean something.
    ASSERT_GE(baseline_kb, 0) << "the warm-up marker never appeared";
    ASSERT_GE(r.samples.size(), 10u);
    EXPECT_LE(peak_after_kb - baseline_kb, GROWTH_LIMIT_KB)
        << "anonymous memory grew after the warm-up: " << baseline_kb << " kB -> " << peak_after_kb << " kB";
#endif
}

}  // namespace
