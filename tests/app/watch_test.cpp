// kvr --watch=NAME:M end to end: the watched run rides exactly as it rides
// as a rival, the controls reach any frame again exactly, and what cannot be
// watched is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/e2e.h"
#include "support/full_trace.h"

namespace fs = std::filesystem;
using namespace kvr::test;

namespace {

constexpr int FRAME_TICKS = 6;  // a headless frame at the default pace

std::string wait_script(long ticks) { return "wait " + std::to_string(ticks) + "\n"; }

// For every sample course and machine: slot 0 of the watch rides as slot
// M + 1 rides in a race against the same record file, until that run
// completes lap 3; the two other rivals ride as in that race.
TEST(Watch, RidesTheRunExactlyAsARivalRidesItOnEverySample) {
    const std::vector<std::string> courses = sample_courses();
    ASSERT_FALSE(courses.empty());
    for (std::size_t index = 0; index < courses.size(); ++index) {
        const std::string& name = courses[index];
        SCOPED_TRACE(name);
        TempDir dir;
        copy_sample_files(dir.path());
        const std::array<int, 3> lengths = record_run_lengths(read_file(dir.file(name + ".rec")));
        const int longest = *std::max_element(lengths.begin(), lengths.end());

        RunResult race = run_kvr(dir.path(), {"--trace=race.csv"},
                                 race_script(static_cast<int>(index), 800 + (longest + 20) * FRAME_TICKS));
        ASSERT_EQ(race.exit_code, 0) << race.err;
        const TraceTable raced = read_trace_table(dir.file("race.csv"));

        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE("machine " + std::string(1, static_cast<char>('A' + m)));
            const std::string what = name + ":" + static_cast<char>('A' + m);
            RunResult w =
                run_kvr(dir.path(), {"--watch=" + what, "--trace=watch.csv"},
                        wait_script(800 + (lengths[static_cast<std::size_t>(m)] + 30) * FRAME_TICKS));
            ASSERT_EQ(w.exit_code, 0) << w.err;
            const TraceTable watched = read_trace_table(dir.file("watch.csv"));

            const int finish = finish_frame(raced, m + 1);
            ASSERT_EQ(finish, lengths[static_cast<std::size_t>(m)] - 1)
                << "the run completes lap 3 in its last frame";
            EXPECT_EQ(finish_frame(watched, 0), finish);
            for (int f = 0; f <= finish; ++f) {
                const auto a = watched.find({f, 0});
                const auto b = raced.find({f, m + 1});
                ASSERT_TRUE(a != watched.end() && b != raced.end()) << "frame " << f;
                ASSERT_EQ(a->second.bike, b->second.bike) << "slot 0 at frame " << f;
                EXPECT_EQ(a->second.phase, "race");
            }
            // After the finish the watch is the goal run-out.
            EXPECT_EQ(watched.at({finish + 1, 0}).phase, "goal");
            int compared = 0;
            for (const auto& [key, row] : watched) {
                if (key.second == 0 || key.second == m + 1) continue;
                const auto b = raced.find(key);
                if (b == raced.end()) continue;
                ASSERT_EQ(row.bike, b->second.bike) << "slot " << key.second << " at frame " << key.first;
                ++compared;
            }
            EXPECT_GT(compared, 2 * finish) << "the other rivals were compared over the whole run";
            // The watched run's own slot stands.
            EXPECT_EQ(watched.at({finish, m + 1}).bike[6], 0);
        }
    }
}

std::string shot_at(long tick, const std::string& file) {
    return "wait " + std::to_string(tick) + "\nshot " + file + "\n";
}

// Pause, frame steps, jumps and restart reach a frame again with the very
// picture it had; the trace is the plain watch's whatever the controls did.
TEST(Watch, ControlsReachEveryFrameAgainExactly) {
    TempDir dir;
    copy_sample_files(dir.path());
    const std::string what = "--watch=KART:B";
    RunResult plain = run_kvr(dir.path(), {what, "--trace=plain.csv"}, wait_script(3000));
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const TraceTable plain_trace = read_trace_table(dir.file("plain.csv"));
    const long t0 = plain_trace.at({0, 0}).tick;  // frame 0's controls are read
    // Frame f is on the screen from t0 + 6 (f - 1) to t0 + 6 f.
    auto showing = [&](int f) { return t0 + FRAME_TICKS * f - 3; };

    std::ostringstream shots;
    long now = 0;
    for (int f : {150, 199, 200, 250}) {
        shots << shot_at(showing(f) - now, "plain" + std::to_string(f) + ".png");
        now = showing(f);
    }
    plain = run_kvr(dir.path(), {what}, shots.str());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;

    // At frame 300: pause, 5 s back (100 frames), then one forward and two
    // back, then restart and 1x again after a burst at 8x.
    std::ostringstream s;
    s << "wait " << showing(300) << "\n";
    s << "keytap F5\nwait 6\n"      // paused at frame 300
      << "keytap PageUp\nwait 6\n"  // frame 200
      << "shot back200.png\n"
      << "keytap F7\nwait 6\n"  // 201
      << "keytap F6\nwait 6\n"  // 200
      << "keytap F6\nwait 6\n"  // 199
      << "shot back199.png\n"
      << "keytap PageDown\nwait 6\n"                                  // 299
      << "keytap Home\nwait 6\n"                                      // 0
      << "keytap PageDown\nwait 6\nkeytap F6\nwait 6\n"               // 99
      << "keytap PageDown\nwait 6\nkeytap F7\nwait 6\n"               // 200
      << "keytap F6\nwait 6\nkeytap F6\nwait 6\nkeytap F6\nwait 6\n"  // 197
      << "keytap F9\nwait 6\nkeytap F9\nwait 6\nkeytap F9\nwait 6\n"  // 8x
      << "keytap F7\nwait 6\nkeytap F7\nwait 6\nkeytap F7\nwait 6\n"  // 200 (steps stay single)
      << "shot again200.png\n"
      << "keytap F8\nwait 6\nkeytap F8\nwait 6\nkeytap F8\nwait 6\nkeytap F8\nwait 6\nkeytap F8\nwait 6\n"  // 1/4x
      << "keytap F5\nwait 3\n"  // go on at 1/4x: a step every fourth frame time
      << "wait 24\n"
      << "keytap F5\nwait 6\n"
      << "keytap F9\nwait 6\nkeytap F9\nwait 6\n"  // 1x, paused
      << "keytap Home\nwait 6\n"
      << "keytap PageDown\nwait 6\nkeytap PageDown\nwait 6\nkeytap F6\nwait 6\nkeytap F7\nwait 6\n"  // 200
      << "keytap F5\nwait 3\n"
      << "wait " << 50 * FRAME_TICKS << "\nshot later.png\n"
      << "wait 2000\n";
    RunResult controlled = run_kvr(dir.path(), {what, "--trace=controlled.csv"}, s.str());
    ASSERT_EQ(controlled.exit_code, 0) << controlled.err;

    for (const auto& [mine, theirs] : {std::pair{"back200.png", "plain200.png"},
                                       {"back199.png", "plain199.png"},
                                       {"again200.png", "plain200.png"}}) {
        SCOPED_TRACE(mine);
        Image a, b;
        ASSERT_TRUE(load_png(dir.file(mine), a));
        ASSERT_TRUE(load_png(dir.file(theirs), b));
        EXPECT_TRUE(a.rgb == b.rgb);
    }
    // Played on at 1x from frame 200 after resuming: about frame 250.
    Image later, p250, p150;
    ASSERT_TRUE(load_png(dir.file("later.png"), later));
    ASSERT_TRUE(load_png(dir.file("plain250.png"), p250));
    ASSERT_TRUE(load_png(dir.file("plain150.png"), p150));
    EXPECT_FALSE(later.rgb == p150.rgb);

    // The trace has each frame once, as the plain watch rode it.
    const TraceTable controlled_trace = read_trace_table(dir.file("controlled.csv"));
    int compared = 0;
    for (const auto& [key, row] : controlled_trace) {
        const auto p = plain_trace.find(key);
        if (p == plain_trace.end()) continue;
        ASSERT_EQ(row.bike, p->second.bike) << "frame " << key.first << " slot " << key.second;
        ++compared;
    }
    EXPECT_GT(compared, 4 * 300);
}

// The view key goes through the bikes that ride and back to the run's own.
TEST(Watch, ViewGoesThroughTheBikesThatRide) {
    TempDir dir;
    copy_sample_files(dir.path());
    RunResult probe = run_kvr(dir.path(), {"--watch=BAYSIDE:A", "--trace=t.csv"}, wait_script(900));
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    const long t0 = read_trace_table(dir.file("t.csv")).at({0, 0}).tick;
    const long at = t0 + FRAME_TICKS * 60 - 3;
    std::ostringstream s;
    s << "wait " << at << "\nkeytap F5\nwait 6\nshot own.png\n"
      << "keytap F10\nwait 6\nshot second.png\n"
      << "keytap F10\nwait 6\nshot third.png\n"
      << "keytap F10\nwait 6\nshot back.png\n";
    RunResult r = run_kvr(dir.path(), {"--watch=BAYSIDE:A"}, s.str());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image own, second, third, back;
    ASSERT_TRUE(load_png(dir.file("own.png"), own));
    ASSERT_TRUE(load_png(dir.file("second.png"), second));
    ASSERT_TRUE(load_png(dir.file("third.png"), third));
    ASSERT_TRUE(load_png(dir.file("back.png"), back));
    EXPECT_FALSE(own.rgb == second.rgb);
    EXPECT_FALSE(second.rgb == third.rgb);
    // The watched run's own slot stands empty and is skipped: three views.
    EXPECT_TRUE(own.rgb == back.rgb);
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(Watch, WhatCannotBeWatchedIsAnErrorAndNothingIsWritten) {
    TempDir dir;
    copy_sample_files(dir.path());
    write_file(dir.file("BROKEN.kvr"), "not a course");
    // KART with the run of Model B emptied.
    const std::string kart = read_file(dir.file("KART.kvr"));
    write_file(dir.file("HOLE.kvr"), kart);
    std::string rec = read_file(dir.file("KART.rec"));
    const std::array<int, 3> n = record_run_lengths(rec);
    const std::size_t b = 4 + static_cast<std::size_t>(n[0]) + 1;
    rec.replace(b + 2, 2 + static_cast<std::size_t>(n[1]) + 1, std::string("\0\0\x80", 3));
    write_file(dir.file("HOLE.rec"), rec);

    struct Case {
        const char* what;
        const char* says;
    };
    const Case cases[] = {
        {"NOWHERE:A", "no course NOWHERE"},
        {"BROKEN:A", "does not load"},
        {"HOLE:B", "Model B has no stored run"},
        {"KART:D", "M one of A, B, C"},
        {"KART", "M one of A, B, C"},
    };
    const std::set<std::string> before = listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run_kvr(dir.path(), {std::string("--watch=") + c.what}, wait_script(100));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A watch that works: the other runs of HOLE still ride; case does not matter.
    RunResult ok = run_kvr(dir.path(), {"--watch=hole:a"}, wait_script(3000));
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    std::set<std::string> after = listing(dir.path());
    for (const char* ours : {"script.txt", "stdout.txt", "stderr.txt"}) after.erase(ours);
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_file(dir.file("HOLE.rec")), rec);
}

}  // namespace
