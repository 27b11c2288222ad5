// --splits end to end: the CSV holds exactly the splits that the race trace
// implies, against the stored run of the player's machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/record_file.h"
#include "support/e2e.h"
#include "support/full_trace.h"
#include "support/regression_session.h"

namespace fs = std::filesystem;
using namespace kvr::test;

namespace {

constexpr int LATE_FRAMES = 20;

using Place = std::pair<int, int>;  // lap, section

bool forward(Place from, Place to) {
    return to.first > from.first || (to.first == from.first && to.second > from.second);
}

// The first frame at which the slot's (lap, section) takes each value
// while riding forward, up to `last` (the race phase of slot 0).
std::map<Place, int> first_forward(const TraceTable& t, int slot, bool race_only) {
    std::map<Place, int> out;
    Place before{0, 0};
    for (const auto& [key, row] : t) {
        if (key.second != slot || (race_only && row.phase != "race")) continue;
        const Place now{row.bike[10], row.bike[9]};
        if (now != before && forward(before, now)) out.emplace(now, key.first);
        before = now;
    }
    return out;
}

TEST(Splits, TheCsvHoldsTheSplitsTheTraceImplies) {
    TempDir dir;
    const fs::path session = REGRESSION_SESSIONS / "oval_race";
    for (const char* f : {"oval.kvr", "script.txt"}) fs::copy_file(session / f, dir.path() / f);
    // The session stores its run as the ghost of its machine (Model B);
    // that run, ridden LATE_FRAMES later, is the reference: the player is
    // ahead of it everywhere.
    fs::copy_file(session / "oval.rec", dir.path() / "oval.rec");
    RunResult first = run_kvr(dir.path(), {"--script=script.txt", "-b1"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string rec = read_file(dir.file("oval.rec"));
    kvr::RecordBlocks blocks = kvr::decode_record(reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
    ASSERT_FALSE(blocks[1].frames.empty());
    blocks[1].frames.insert(blocks[1].frames.begin(), LATE_FRAMES, 0);
    const std::vector<uint8_t> late_bytes = kvr::encode_record(blocks);
    const std::string late(late_bytes.begin(), late_bytes.end());
    write_file(dir.file("oval.rec"), late);

    RunResult r =
        run_kvr(dir.path(), {"--script=script.txt", "-b1", "--trace=trace.csv", "--splits=splits.csv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const TraceTable trace = read_trace_table(dir.file("trace.csv"));
    const std::map<Place, int> mine = first_forward(trace, 0, true);
    const std::map<Place, int> reference = first_forward(trace, 2, false);

    std::ostringstream expected;
    expected << "lap,section,frame,reference_frame,gap_ticks\n";
    std::vector<std::pair<int, Place>> by_frame;
    for (const auto& [place, frame] : mine)
        if (reference.count(place)) by_frame.push_back({frame, place});
    std::sort(by_frame.begin(), by_frame.end());
    int ahead = 0;
    for (const auto& [frame, place] : by_frame) {
        const int g = reference.at(place);
        expected << place.first << "," << place.second << "," << frame << "," << g << "," << (frame - g) * 5
                 << "\n";
        if (frame < g) ++ahead;
    }
    EXPECT_GT(by_frame.size(), 100u);
    EXPECT_GT(ahead, 100);
    const std::string csv = read_file(dir.file("splits.csv"));
    EXPECT_TRUE(csv == expected.str()) << csv.substr(0, 400) << "\nwanted\n" << expected.str().substr(0, 400);
    EXPECT_NE(csv.find("\n3,0,"), std::string::npos) << "the finish is a split";

    // Without --splits nor the setting, the same session writes no such file
    // and the same trace.
    write_file(dir.file("oval.rec"), late);
    fs::remove(dir.path() / "splits.csv");
    RunResult plain = run_kvr(dir.path(), {"--script=script.txt", "-b1", "--trace=plain.csv"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(read_file(dir.file("plain.csv")) == read_file(dir.file("trace.csv")));
    EXPECT_FALSE(fs::exists(dir.path() / "splits.csv"));
}

}  // namespace
