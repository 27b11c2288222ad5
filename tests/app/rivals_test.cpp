// --rivals end to end: what rides in each rival slot changes, and the
// record file and the save offer stay as they are without picked rivals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/record_file.h"
#include "support/e2e.h"
#include "support/full_trace.h"
#include "support/regression_session.h"

namespace fs = std::filesystem;
using namespace kvr::test;

namespace {

// Script ticks that pass per race frame, used to turn a run's length into a waiting time.
constexpr int FRAME_TICKS = 6;

TEST(Rivals, EachSlotRidesWhatWasPicked) {
    TempDir dir;
    copy_sample_files(dir.path());
    const std::string rec = read_file(dir.file("BAYSIDE.rec"));
    const std::array<int, 3> n = record_run_lengths(rec);
    // A record file holding only the run of Model C.
    kvr::RecordBlocks blocks = kvr::decode_record(reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
    // Emptying the first two blocks keeps the file's three-block form, so slot 1 can ride Model
    // C's run only by finding the one block that has frames.
    blocks[0].frames.clear();
    blocks[1].frames.clear();
    const std::vector<uint8_t> only_c = kvr::encode_record(blocks);
    write_file(dir.file("only-c.rec"), std::string(only_c.begin(), only_c.end()));

    // Long enough for Model C's run to finish, with 20 frames to spare: a run of 500 frames gives
    // 800 + 520 * 6 = 3920 ticks.
    const std::string script = race_script(0, 800 + (n[2] + 20) * FRAME_TICKS);
    // Both runs play the same script, so the traces can differ only through --rivals; this one is
    // the reference.
    RunResult plain = run_kvr(dir.path(), {"--trace=plain.csv"}, script);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    RunResult picked = run_kvr(dir.path(), {"--trace=picked.csv", "--rivals=only-c.rec,none,stored"}, script);
    ASSERT_EQ(picked.exit_code, 0) << picked.err;
    const TraceTable a = read_trace_table(dir.file("plain.csv"));
    const TraceTable b = read_trace_table(dir.file("picked.csv"));
    // finish_frame gives -1 for a slot that never finishes, so without this check two unfinished
    // rivals would pass as equal below.
    ASSERT_GT(finish_frame(a, 3), 0);
    EXPECT_EQ(finish_frame(b, 1), finish_frame(a, 3)) << "slot 1 rides Model C's run";
    EXPECT_EQ(finish_frame(b, 2), -1) << "slot 2 rides none";
    int compared = 0;
    for (const auto& [key, row] : b) {
        if (key.second == 1) {
            // Slot 1 is held against slot 3 of the reference, where Model C rides by default. at()
            // throws for a frame the reference lacks, which fails the test too.
            ASSERT_EQ(row.bike, a.at({key.first, 3}).bike) << "frame " << key.first;
            ++compared;
        } else if (key.second == 2) {
            ASSERT_EQ(row.bike[6], 0) << "frame " << key.first;  // standing
        } else if (key.second == 3) {
            ASSERT_EQ(row.bike, a.at(key).bike) << "frame " << key.first;
        }
    }
    // The loop would also pass without a single row for slot 1, so the count must exceed the
    // length of the run.
    EXPECT_GT(compared, n[2]);
    EXPECT_EQ(read_file(dir.file("BAYSIDE.rec")), rec);

    // Too few entries, names without files, and one missing file after two good entries: each
    // refuses the whole list with exit code 2.
    for (const char* bad : {"--rivals=stored,none", "--rivals=a,b,c", "--rivals=stored,none,missing.rec"}) {
        RunResult r = run_kvr(dir.path(), {bad}, "wait 10\n");
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_NE(r.err.find("--rivals"), std::string::npos) << r.err;
    }
}

// The won oval race with no rivals riding: the save is offered and stores
// exactly what the session stores with the stored rivals.
TEST(Rivals, PickedRivalsNeverReachTheRecordFile) {
    std::string stored[2];
    // Each pass starts in a new directory, so the second race meets the original record file and
    // not the one saved by the first.
    for (int i = 0; i < 2; ++i) {
        TempDir dir;
        const fs::path session = REGRESSION_SESSIONS / "oval_race";
        for (const char* f : {"oval.kvr", "oval.rec", "script.txt"})
            fs::copy_file(session / f, dir.path() / f);
        std::vector<std::string> args = {"--script=script.txt", "-b1"};
        if (i == 1) args.push_back("--rivals=none,none,none");
        RunResult r = run_kvr(dir.path(), args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        stored[i] = read_file(dir.file("oval.rec"));
    }
    // Without this check the comparison below would also hold if neither race had saved anything.
    EXPECT_NE(stored[0], read_file((REGRESSION_SESSIONS / "oval_race" / "oval.rec").string()))
        << "the run was saved";
    EXPECT_EQ(stored[1], stored[0]);
}

}  // namespace
