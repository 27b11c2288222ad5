// Kept runs end to end: a finished race leaves a record file of its own in
// the run library, holding the run the trace shows; kvr --runs lists it and
// names the files it skips; the library stays within its bound.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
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

// The won race of the oval regression session, in a play directory of its
// own.
void oval_session(const TempDir& dir) {
    // The run saves into oval.rec, so it works on copies and the session folder stays the same for
    // the next test that uses it.
    const fs::path session = REGRESSION_SESSIONS / "oval_race";
    for (const char* f : {"oval.kvr", "oval.rec", "script.txt"}) fs::copy_file(session / f, dir.path() / f);
}

// Lists the regular files at any depth below root, sorted so that the order does not depend on the
// file system. A root that does not exist sets ec and gives an empty list, so a library that was
// never created can be checked like an empty one.
std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    // Stepping with increment(ec) reports an unreadable folder through ec, where ++ would throw;
    // the walk then ends with the files found so far.
    for (fs::recursive_directory_iterator it(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// args is taken by value, so the two words added here do not reach the caller's list. The script
// is named as a file because it already lies in the play directory.
RunResult run_session(const TempDir& dir, std::vector<std::string> args) {
    args.push_back("--script=script.txt");
    args.push_back("-b1");
    return run_kvr(dir.path(), args);
}

TEST(KeptRuns, AFinishedRaceIsKeptAsTheRunTheTraceShows) {
    TempDir dir;
    oval_session(dir);
    const std::string data = getenv("XDG_DATA_HOME");
    RunResult r = run_session(dir, {"--keep-runs", "--trace=trace.csv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string course = read_file(dir.file("oval.kvr"));
    // The folder is named by the SHA-256 of the course file's bytes, so kept runs belong to one
    // exact content of a course: an edited course gets another folder even under the same name.
    const fs::path folder = fs::path(data) / "kvr" / "runs" / kvr::sha256_hex(course);
    const std::vector<fs::path> kept = files_under(fs::path(data) / "kvr" / "runs");
    // This must stop the test on failure, since kept[0] is read from here on.
    ASSERT_EQ(kept.size(), 1u) << "one race was won";
    EXPECT_EQ(kept[0].parent_path(), folder);
    const std::string name = kept[0].filename().string();
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with "oval_".
    EXPECT_EQ(name.rfind("oval_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".rec");

    // The player's controls of every race frame of the first race.
    const TraceTable trace = read_trace_table(dir.file("trace.csv"));
    // Trace rows are keyed by frame and slot; slot 0 is the player and bike[0] holds the controls
    // of that frame.
    std::vector<uint8_t> ridden;
    for (const auto& [key, row] : trace)
        if (key.second == 0 && row.phase == "race") ridden.push_back(static_cast<uint8_t>(row.bike[0]));
    // Frames count from 0, so a finish at frame 299 means 300 control bytes. A gap in the trace
    // would break the equality here, before the bytes are compared.
    ASSERT_EQ(finish_frame(trace, 0) + 1, static_cast<int>(ridden.size()));

    const std::string bytes = read_file(kept[0].string());
    const kvr::RecordBlocks blocks =
        kvr::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Becomes the index of the block that holds the run; -1 means that all three were empty.
    int with_run = -1;
    for (int k = 0; k < 3; ++k) {
        const kvr::RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        ASSERT_TRUE(b.sound) << k;
        EXPECT_EQ(b.model, k);
        if (!b.frames.empty()) with_run = k;
    }
    ASSERT_GE(with_run, 0);
    EXPECT_EQ(blocks[static_cast<std::size_t>(with_run)].frames, ridden);
    // The file name carries the machine as a letter counted from A: block 0 gives "_A_", block 2
    // gives "_C_". Name and content must agree on it.
    EXPECT_NE(name.find(std::string("_") + static_cast<char>('A' + with_run) + "_"), std::string::npos)
        << name;
    // Encoding the decoded blocks again must give the same length, so a kept file with extra bytes
    // after its blocks fails here at the latest.
    EXPECT_EQ(kvr::encode_record(blocks).size(), bytes.size());

    // kvr --runs lists it; a damaged and a foreign file beside it are named
    // and skipped.
    write_file((folder / "damaged.rec").string(), bytes.substr(0, bytes.size() / 2));
    write_file((folder / "notes.txt").string(), "not a run");
    // A whole record file, but of another course: lying in this course's folder is not enough to
    // be listed.
    const std::string other = read_file(fs::path(KVR_SAMPLES_DIR).append("KART.rec").string());
    write_file((folder / "other-course.rec").string(), other);
    // The course file is oval.kvr, so asking for OVAL also shows that case does not matter.
    // Skipped files are named on the error output and leave the exit code at 0.
    RunResult listed = run_kvr(dir.path(), {"--runs=OVAL"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find(std::string("Model ") + static_cast<char>('A' + with_run)), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(kept[0].string()), std::string::npos) << listed.out;
    // One newline means one listed run; a skipped file that slipped into the list would add a
    // second.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;
    for (const char* skipped : {"damaged.rec", "notes.txt", "other-course.rec"})
        EXPECT_NE(listed.err.find(skipped), std::string::npos) << listed.err;

    RunResult none = run_kvr(dir.path(), {"--runs=NOWHERE"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("no course NOWHERE"), std::string::npos) << none.err;
}

TEST(KeptRuns, HeadlessRunsKeepNothingUnlessAsked) {
    TempDir dir;
    oval_session(dir);
    RunResult r = run_session(dir, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole data folder is searched, not just the runs folder, so a file kept in the wrong
    // place is found too.
    EXPECT_TRUE(files_under(fs::path(getenv("XDG_DATA_HOME"))).empty());
}

// 70 runs of one machine: the 10 fastest (equal times: the oldest) and the
// 50 newest stay; a file that is no kept run is never removed.
TEST(KeptRuns, TheLibraryKeepsTheTenFastestPerMachineAndTheFiftyNewest) {
    TempDir root;
    const std::string course = read_file(fs::path(KVR_SAMPLES_DIR).append("KART.kvr").string());
    const std::string rec = read_file(fs::path(KVR_SAMPLES_DIR).append("KART.rec").string());
    const kvr::RecordBlocks blocks =
        kvr::decode_record(reinterpret_cast<const uint8_t*>(rec.data()), rec.size());
    // Decoded frames carry no end mark, while keep_run gets a bare pointer without a length. The
    // 0x80 pushed below tells it where the run stops; without it the read would go past the
    // vector.
    std::vector<uint8_t> run = blocks[1].frames;
    run.push_back(0x80);
    // The folder is made before the first run is kept, so broken.rec is present each time the
    // library is cut back to its bound.
    const std::string folder = kvr::course_runs_folder(root.path().string(), course);
    fs::create_directories(folder);
    write_file(folder + "/broken.rec", "xx");

    std::vector<std::string> paths;
    for (int i = 0; i < 70; ++i) {
        char date[32];
        // One hour between runs, so a higher i is a newer run: i = 25 gives "2027-01-02 01:00:00"
        // and i = 69 gives "2027-01-03 21:00:00".
        std::snprintf(date, sizeof date, "2027-01-%02d %02d:00:00", 1 + i / 24, i % 24);
        const kvr::Result<std::string> kept =
            kvr::keep_run(root.path().string(), "KART", course, 1, run.data(), date);
        ASSERT_TRUE(kept) << kept.error().message;
        paths.push_back(*kept);
    }
    // All 70 runs have the same time, so the ten fastest are the ten oldest, 0 to 9. The fifty
    // newest are 20 to 69. Together 60 stay and 10 to 19 go.
    std::set<std::string> expected(paths.begin(), paths.begin() + 10);
    expected.insert(paths.begin() + 20, paths.end());
    std::set<std::string> now;
    const kvr::RunListing listing = kvr::list_kept_runs(root.path().string(), course);
    for (const kvr::KeptRun& r : listing.runs) {
        now.insert(r.path);
        EXPECT_EQ(r.machine, 1);
        // The end mark is not counted as a frame.
        EXPECT_EQ(r.frames, static_cast<int>(run.size()) - 1);
    }
    EXPECT_EQ(now, expected);
    EXPECT_TRUE(fs::exists(folder + "/broken.rec"));
    ASSERT_EQ(listing.skipped.size(), 1u);
    EXPECT_NE(listing.skipped[0].find("broken.rec"), std::string::npos);

    // A run that does not finish on the course is refused.
    std::vector<uint8_t> short_run(run.begin(), run.begin() + 100);
    short_run.push_back(0x80);
    EXPECT_FALSE(
        kvr::keep_run(root.path().string(), "KART", course, 1, short_run.data(), "2027-02-01 00:00:00"));
}

}  // namespace
