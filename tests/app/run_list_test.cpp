// The run list and the rivals picker of the selection screen, end to end:
// a kept run chosen in the list is watched, one picked for a rival slot
// rides there, and neither changes the record file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/record_file.h"
#include "game/run_library.h"
#include "support/e2e.h"
#include "support/full_trace.h"
#include "support/regression_session.h"

namespace fs = std::filesystem;
using namespace kvr::test;

namespace {

// KART with its stored runs, and Model B's run kept in the library.
std::vector<uint8_t> kart_with_a_kept_run(const TempDir& dir) {
    for (const char* f : {"KART.kvr", "KART.rec"})
        fs::copy_file(fs::path(KVR_SAMPLES_DIR) / f, dir.path() / f);
    const std::string course = read_file(dir.file("KART.kvr"));
    const std::string rec = read_file(dir.file("KART.rec"));
    const kvr::RecordBlocks blocks =
        kvr::decode_record(reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
    std::vector<uint8_t> run = blocks[1].frames;
    run.push_back(0x80);
    const std::string root = std::string(getenv("XDG_DATA_HOME")) + "/kvr/runs";
    const kvr::Result<std::string> kept =
        kvr::keep_run(root, "KART", course, 1, run.data(), "2027-01-02 10:00:00");
    EXPECT_TRUE(kept) << kept.error().message;
    run.pop_back();
    return run;
}

const std::string CHOOSE_KART =
    "wait 140\ntap RETURN\nwait 160\ntap DOWN\ntap RETURN\nwait 20\ntap RETURN\nwait 20\n";

std::vector<int> controls_of(const TraceTable& t, int slot, int frames) {
    std::vector<int> out;
    for (const auto& [key, row] : t)
        if (key.second == slot && key.first < frames) out.push_back(row.bike[0]);
    return out;
}

TEST(RunList, AKeptRunChosenInTheListIsWatched) {
    TempDir dir;
    const std::vector<uint8_t> run = kart_with_a_kept_run(dir);
    const std::string rec = read_file(dir.file("KART.rec"));
    // The list: the three stored runs, then the kept one.
    const std::string script =
        CHOOSE_KART +
        "keytap F1\nwait 20\nshot list.png\ntap DOWN\ntap DOWN\ntap DOWN\ntap RETURN\nwait 3000\n";
    RunResult r = run_kvr(dir.path(), {"--trace=t.csv"}, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const TraceTable t = read_trace_table(dir.file("t.csv"));
    const std::vector<int> watched = controls_of(t, 0, 300);
    ASSERT_EQ(watched.size(), 300u);
    EXPECT_EQ(watched, std::vector<int>(run.begin(), run.begin() + 300));
    // Its own slot stands.
    EXPECT_EQ(t.at({299, 2}).bike[6], 0);
    EXPECT_EQ(read_file(dir.file("KART.rec")), rec);
    Image list;
    EXPECT_TRUE(load_png(dir.file("list.png"), list));
}

TEST(RunList, AKeptRunPickedAsARivalRidesThere) {
    TempDir dir;
    const std::vector<uint8_t> run = kart_with_a_kept_run(dir);
    const std::string rec = read_file(dir.file("KART.rec"));
    // Rival A: stored -> none -> the kept run; Rival C: none.
    const std::string script =
        CHOOSE_KART +
        "keytap F2\nwait 20\ntap RIGHT\nwait 6\ntap RIGHT\nwait 6\ntap UP\nwait 6\ntap RIGHT\nwait 6\n"
        "shot picker.png\ntap RETURN\nwait 100\ntap DOWN\ntap RETURN\nwait 3000\n"
        "down ESC\nwait 10\nup ESC\nwait 200\n";
    RunResult r = run_kvr(dir.path(), {"--trace=t.csv"}, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const TraceTable t = read_trace_table(dir.file("t.csv"));
    EXPECT_EQ(controls_of(t, 1, 300), std::vector<int>(run.begin(), run.begin() + 300));
    EXPECT_EQ(t.at({299, 3}).bike[6], 0) << "Rival C rides none";
    EXPECT_GT(t.at({299, 2}).bike[6], 0) << "Rival B rides its stored run";
    EXPECT_EQ(read_file(dir.file("KART.rec")), rec);
}

}  // namespace
