// The run verifier rides a run exactly as a ghost rides it in a race: for
// every sample course and machine it finds the lap frames and times that a
// headless race's trace shows for that ghost, it refuses what is not a
// finishing run, and it leaves the race tables as they were.
#include "game/run_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"
#include "support/bytes.h"
#include "support/e2e.h"
#include "support/race_trace.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes_of(const fs::path& p) {
    // read_file hands back a string, so the bytes are copied into the unsigned type that
    // decode_record and verify_run are given.
    const std::string s = test::read_file(p.string());
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Directory iteration has no fixed order. Sorting gives each index a stable course, and the race
// test needs that index to mean the same course here and in race_script.
std::vector<std::string> sample_courses() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR)) {
        if (e.path().extension() == ".kvr") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes a run without its terminator and adds RUN_END to a copy, so the size passed on is one more
// than the frame count. Tests of a missing terminator must call verify_run directly.
RunProof verify(const std::vector<uint8_t>& course, int model, const std::vector<uint8_t>& frames) {
    std::vector<uint8_t> run = frames;
    run.push_back(RUN_END);
    return verify_run(course.data(), course.size(), model, run.data(), run.size());
}

// The parameter is an index into the sorted course names.
class SampleRace : public ::testing::TestWithParam<int> {};

// One headless race per course with its three ghosts riding; the player
// stands still until every ghost has finished.
TEST_P(SampleRace, VerifierGivesTheLapFramesAndTimesOfTheRacesGhosts) {
    const std::vector<std::string> names = sample_courses();
    ASSERT_LT(static_cast<size_t>(GetParam()), names.size());
    const std::string name = names[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(name);
    const fs::path samples = KVR_SAMPLES_DIR;
    const std::vector<uint8_t> course = bytes_of(samples / (name + ".kvr"));
    const std::vector<uint8_t> record = bytes_of(samples / (name + ".rec"));
    const RecordBlocks blocks = decode_record(record.data(), record.size());
    // The longest of the ghost runs decides how long the script must keep the race going.
    size_t longest = 0;
    for (const RecordBlock& b : blocks) longest = std::max(longest, b.frames.size());

    test::TempDir dir;
    for (const auto& e : fs::directory_iterator(samples))
        fs::copy_file(e.path(), dir.path() / e.path().filename());
    // The wait is a fixed 900 plus six for each frame of the longest run and 30 spare frames: a
    // run of 1000 frames gives 900 + 6 * 1030 = 7080. Too short a wait would end the race before
    // the slowest ghost finishes.
    const test::RunResult r =
        test::run_kvr(dir.path(), {"--trace=trace.csv", "--max-ticks=200000"},
                      test::race_script(GetParam(), 900 + 6 * static_cast<int>(longest + 30)));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<test::RaceTraceRow> rows = test::read_race_trace(dir.file("trace.csv"));
    ASSERT_FALSE(rows.empty());

    // Slot 0 is the player, so block k of the record rides in slot k + 1.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k + 1));
        const RecordBlock& b = blocks[static_cast<size_t>(k)];
        const test::TraceLaps laps = test::trace_laps(rows, k + 1);
        // Entry 3 is the finish, and -1 means it was never reached. Stopping here keeps the
        // comparisons below from running on a lap that has no frame.
        ASSERT_NE(laps.lap_frame[3], -1) << "the ghost did not finish in the race";
        const RunProof proof = verify(course, b.model, b.frames);
        ASSERT_EQ(proof.verdict, RunVerdict::Finished);
        for (int lap = 0; lap < 4; ++lap)
            EXPECT_EQ(proof.lap_frame[lap], laps.lap_frame[lap]) << "lap " << lap;
        // The trace holds the race clock at each lap's end, while the proof holds each lap's own
        // time. Clocks of 1000, 1900 and 2850 must give laps of 1000, 900 and 950 and a total of
        // 2850. The first lap counts from clock zero.
        EXPECT_EQ(proof.lap_ticks[0], laps.lap_clock[1]);
        EXPECT_EQ(proof.lap_ticks[1], laps.lap_clock[2] - laps.lap_clock[1]);
        EXPECT_EQ(proof.lap_ticks[2], laps.lap_clock[3] - laps.lap_clock[2]);
        EXPECT_EQ(proof.total_ticks, laps.lap_clock[3]);
        // Frames are numbered from 0, so a finish on frame 1499 means 1500 frames ridden.
        EXPECT_EQ(proof.frames_ridden, proof.lap_frame[3] + 1);
        // The RUN_END byte added by verify is not counted as a frame.
        EXPECT_EQ(proof.run_frames, static_cast<int>(b.frames.size()));
    }
}

// One instance per index. With fewer than four courses the surplus instances fail at the size
// check, and a fifth course would need its index added here.
INSTANTIATE_TEST_SUITE_P(Samples, SampleRace, ::testing::Values(0, 1, 2, 3));

// Holds one course with its decoded record, and a second course to ride the same inputs on. The
// tests pass a block's index as its model.
class VerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path samples = KVR_SAMPLES_DIR;
        course_ = bytes_of(samples / "KART.kvr");
        const std::vector<uint8_t> record = bytes_of(samples / "KART.rec");
        blocks_ = decode_record(record.data(), record.size());
        other_ = bytes_of(samples / "BAYSIDE.kvr");
    }
    std::vector<uint8_t> course_, other_;
    RecordBlocks blocks_;
};

// What is not a finishing run on that course with that machine is refused,
// each for its own reason.
TEST_F(VerifierTest, RefusesWhatDoesNotFinishThreeLaps) {
    const std::vector<uint8_t>& frames = blocks_[1].frames;
    // The unchanged run must finish first, so that each refusal below comes from the one thing
    // altered.
    ASSERT_EQ(verify(course_, 1, frames).verdict, RunVerdict::Finished);

    std::vector<uint8_t> cut(frames.begin(), frames.end() - 40);
    EXPECT_EQ(verify(course_, 1, cut).verdict, RunVerdict::NotFinished) << "the last 40 frames cut off";
    std::vector<uint8_t> no_throttle = frames;
    // The run keeps its length, but its first 40 frames hold no controls, so the later inputs come
    // at the wrong places on the course.
    for (size_t f = 0; f < 40; ++f) no_throttle[f] = 0;
    EXPECT_EQ(verify(course_, 1, no_throttle).verdict, RunVerdict::NotFinished) << "a slow start";
    EXPECT_EQ(verify(other_, 1, frames).verdict, RunVerdict::NotFinished) << "another course";
    EXPECT_EQ(verify(course_, 0, frames).verdict, RunVerdict::NotFinished) << "another machine";
    // 3 and -1 lie just outside the models 0 to 2, one on each side.
    EXPECT_EQ(verify(course_, 3, frames).verdict, RunVerdict::BadModel);
    EXPECT_EQ(verify(course_, -1, frames).verdict, RunVerdict::BadModel);

    std::vector<uint8_t> flagged = frames;
    // A single bad byte is enough to refuse the whole run, even though the rest is a finishing
    // ride.
    flagged[10] |= 0x40;
    EXPECT_EQ(verify(course_, 1, flagged).verdict, RunVerdict::BadRun) << "a bit the game never records";
    // MAX_RUN_BYTES includes the terminator, so the longest run has 9499 frames. Here 9500 frames
    // plus RUN_END make 9501 bytes, one too many.
    std::vector<uint8_t> too_long(MAX_RUN_BYTES, 0x10);
    EXPECT_EQ(verify(course_, 1, too_long).verdict, RunVerdict::BadRun) << "9500 frames";
    const std::vector<uint8_t> unterminated = frames;
    EXPECT_EQ(verify_run(course_.data(), course_.size(), 1, unterminated.data(), unterminated.size()).verdict,
              RunVerdict::BadRun);
    EXPECT_EQ(verify_run(course_.data(), course_.size(), 1, nullptr, 0).verdict, RunVerdict::BadRun);

    std::vector<uint8_t> broken = course_;
    // One missing byte makes the course unfit, with model and run both still valid.
    broken.pop_back();
    EXPECT_EQ(verify(broken, 1, frames).verdict, RunVerdict::UnfitCourse);

    // An empty run stands at the start: no lap at all.
    const RunProof empty = verify(course_, 1, {});
    // The helper still adds RUN_END, so this is a well-formed run of no frames. That is why it
    // counts as not finished, where the null run of size 0 above is a bad run.
    EXPECT_EQ(empty.verdict, RunVerdict::NotFinished);
    EXPECT_EQ(empty.lap, -1);
}

// A run that waits at the start finishes later by exactly its wait, and
// rides a different path frame by frame; the same run rides the same path.
TEST_F(VerifierTest, TimesAndRideDigestFollowTheRun) {
    const std::vector<uint8_t>& frames = blocks_[2].frames;
    std::vector<uint8_t> waiting(25, 0);
    test::append(waiting, frames);
    const RunProof a = verify(course_, 2, frames), b = verify(course_, 2, waiting);
    ASSERT_EQ(a.verdict, RunVerdict::Finished);
    ASSERT_EQ(b.verdict, RunVerdict::Finished);
    EXPECT_EQ(b.lap_frame[3], a.lap_frame[3] + 25);
    // Each frame adds 5 to the clock, so 25 waiting frames cost 125.
    EXPECT_EQ(b.total_ticks, a.total_ticks + 25 * 5);
    // The wait falls wholly into the first lap; the second is a difference of two clocks that both
    // moved by 125.
    EXPECT_EQ(b.lap_ticks[1], a.lap_ticks[1]);
    EXPECT_NE(b.ride_digest, a.ride_digest);
    // Another run was ridden in between, so an equal digest also shows that nothing carries over
    // from one verification to the next.
    EXPECT_EQ(verify(course_, 2, frames).ride_digest, a.ride_digest);
    // Bytes after the finish are not part of the proof.
    std::vector<uint8_t> longer = frames;
    longer.insert(longer.end(), 30, 0x10);
    const RunProof c = verify(course_, 2, longer);
    EXPECT_EQ(c.total_ticks, a.total_ticks);
    EXPECT_EQ(c.ride_digest, a.ride_digest);
}

// The tables of a race in progress are as they were after a verification.
TEST_F(VerifierTest, LeavesTheRaceTablesAsTheyWere) {
    reset_race_state();
    for (int i = 0; i < TRACK_CAPACITY; ++i) {
        // Each table gets its own pattern, entry 10 being 30, 50 and -10, so a table that is
        // overwritten or swapped with another shows up.
        edge_x[i] = static_cast<int16_t>(i * 3);
        edge_y[i] = static_cast<int16_t>(i * 5);
        edge_z[i] = static_cast<int16_t>(-i);
    }
    StartPose = {1, 2, 3, 4, 5, 6};
    last_section = 42;
    race_clock = 777;
    current_slot = 2;
    control_word = 0x1234;
    bikes[1].pos_x = 99;
    bikes[1].lap_clock[2] = 55;
    std::memset(ghost_runs[0], 0x11, MAX_RUN_BYTES);

    // The bikes are compared as raw bytes, so every field of every slot is covered, not just the
    // two set above.
    const std::vector<uint8_t> bikes_before(reinterpret_cast<uint8_t*>(bikes),
                                            reinterpret_cast<uint8_t*>(bikes) + sizeof bikes);
    std::vector<int16_t> x(edge_x, edge_x + TRACK_CAPACITY), y(edge_y, edge_y + TRACK_CAPACITY),
        z(edge_z, edge_z + TRACK_CAPACITY);
    std::vector<uint8_t> runs(&ghost_runs[0][0], &ghost_runs[0][0] + sizeof ghost_runs);

    // The run has to finish for this test to mean anything: a refusal before the ride could leave
    // the tables alone without showing that they are restored.
    ASSERT_EQ(verify(course_, 0, blocks_[0].frames).verdict, RunVerdict::Finished);

    EXPECT_TRUE(std::equal(x.begin(), x.end(), edge_x));
    EXPECT_TRUE(std::equal(y.begin(), y.end(), edge_y));
    EXPECT_TRUE(std::equal(z.begin(), z.end(), edge_z));
    EXPECT_TRUE(std::equal(runs.begin(), runs.end(), &ghost_runs[0][0]));
    EXPECT_EQ(0, std::memcmp(bikes_before.data(), bikes, sizeof bikes));
    EXPECT_EQ(StartPose.x, 1);
    EXPECT_EQ(StartPose.heading, 5);
    EXPECT_EQ(StartPose.lean, 6);
    EXPECT_EQ(last_section, 42);
    EXPECT_EQ(race_clock, 777);
    EXPECT_EQ(current_slot, 2);
    EXPECT_EQ(control_word, 0x1234);
    reset_race_state();
    // These tables are globals shared with later tests in the same process. An end mark in the
    // first entry makes the track read as having no sections, so the test pattern is not taken for
    // a course.
    edge_x[0] = END_MARK;
}

}  // namespace
