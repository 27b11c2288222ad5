// Saving when the file cannot be written, seen from outside the real
// program: a course saved in the editor and a ghost run saved after a won
// race, each when the new file cannot be created and when the disk fills
// halfway through it (a file size limit on the process). The program goes
// on as before, the file that was there keeps every byte, and no partial
// file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/spawn.h"

namespace fs = std::filesystem;
using kvr::test::read_file;
using kvr::test::SpawnOptions;
using kvr::test::TempDir;
using kvr::test::write_file;

namespace {

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string word(int v) {
    std::string s;
    s.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
    s.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
    return s;
}

// How the save is made to fail.
enum class Failure { TemporaryCannotBeCreated, TargetIsADirectory, DiskFillsMidway };

const char* failure_name(Failure f) {
    switch (f) {
        case Failure::TemporaryCannotBeCreated:
            return "the temporary file cannot be created";
        case Failure::TargetIsADirectory:
            return "the target name is a directory";
        case Failure::DiskFillsMidway:
            return "the disk fills midway";
    }
    return "";
}

// An editor session from the title menu: points in editor units (x right,
// y up, origin at screen (320, 200)), the right click that closes the
// course, yes in the save dialog, the name, RETURN; then time for the
// editor to close and the title menu to come back.
std::string editor_session(const std::vector<std::pair<int, int>>& points, const std::string& name) {
    std::ostringstream s;
    s << "tap DOWN\ntap RETURN\nwait 200\n";
    // The pointer to the drawing window's top-left corner (120, 0).
    s << "move -1000 -1000\nwait 5\n";
    int x = 120, y = 0;
    for (const auto& [ex, ey] : points) {
        s << "move " << (ex + 320 - x) << " " << (200 - ey - y) << "\nwait 5\nclick left\n";
        x = ex + 320;
        y = 200 - ey;
    }
    s << "click right\nwait 30\n";
    s << "move -1000 -1000\nmove 30 40\nwait 5\nclick left\nwait 10\n";  // yes
    s << "type " << name << "\ntap RETURN\nwait 300\n";
    return s.str();
}

// A round course of 16 control points: a 592-byte course file.
std::vector<std::pair<int, int>> round_course() {
    std::vector<std::pair<int, int>> p;
    for (int k = 0; k < 16; ++k) {
        const double a = k * 3.14159265358979 / 8;
        p.push_back({static_cast<int>(std::lround(110 * std::cos(a))),
                     static_cast<int>(std::lround(110 * std::sin(a)))});
    }
    return p;
}

const std::vector<std::pair<int, int>> TRIANGLE = {{-60, -45}, {60, -45}, {-60, 45}};

TEST(SaveFaults, EditorSaveThatFailsLeavesTheOldFileAndTheEditorClosesAsAfterASave) {
    for (Failure failure :
         {Failure::TemporaryCannotBeCreated, Failure::TargetIsADirectory, Failure::DiskFillsMidway}) {
        SCOPED_TRACE(failure_name(failure));
        TempDir dir, out;
        // The course that was there: a file of some other course.
        const std::string old = word(90) + word(1) + std::string(200, '\x11');
        SpawnOptions run;
        std::set<std::string> expected = {"script.txt", "stdout.txt", "stderr.txt", "keep.kvr"};
        if (failure == Failure::TargetIsADirectory) {
            fs::create_directory(dir.path() / "keep.kvr");
        } else {
            write_file(dir.file("keep.kvr"), old);
        }
        if (failure == Failure::TemporaryCannotBeCreated) {
            // The player may not create files in the play directory.
            run.as_player = true;
            kvr::test::give_to_player(dir.path());
            kvr::test::give_to_player(out.path());
            fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
        } else {
            expected.insert("other.kvr");
        }
        // The new course needs 592 bytes, the triangle saved after it 124.
        if (failure == Failure::DiskFillsMidway) run.file_size_limit = 300;
        run.script = "wait 150\nshot " + out.file("title.png") + "\n" + editor_session(round_course(), "keep") +
                     editor_session(TRIANGLE, "other") + "shot " + out.file("after.png") + "\n";
        run.args = {"--max-ticks=30000"};
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);

        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (failure == Failure::TargetIsADirectory) {
            EXPECT_TRUE(fs::is_directory(dir.path() / "keep.kvr"));
        } else {
            EXPECT_EQ(read_file(dir.file("keep.kvr")), old) << "the old course file changed";
        }
        // The editor came back after the failed save: the second course was
        // drawn and saved as usual, and the title menu came back.
        if (failure != Failure::TemporaryCannotBeCreated) EXPECT_EQ(fs::file_size(dir.path() / "other.kvr"), 124u);
        EXPECT_EQ(read_file(out.file("after.png")), read_file(out.file("title.png")));
        EXPECT_EQ(listing(dir.path()), expected) << "a partial file was left behind";
    }
}

// ---------------------------------------------------------------------------
// The record file after a won race.

// Blocks of a record file: model, run length, the run and its terminator.
std::string record_block(int model, const std::string& run) {
    return word(model) + word(static_cast<int>(run.size())) + run + '\x80';
}

// The run of the given machine in a record file's bytes.
std::string run_of_model(const std::string& file, int model) {
    size_t at = 0;
    for (int k = 0; k < 3 && at + 4 <= file.size(); ++k) {
        const int m = static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8;
        const size_t n = static_cast<uint8_t>(file[at + 2]) | static_cast<uint8_t>(file[at + 3]) << 8;
        if (m == model) return file.substr(at + 4, n);
        at += 4 + n + 1;
    }
    return {};
}

// Title menu to the green light: Race, the course chooser, the only
// course, Race Start. 386 Ticks of script.
std::string to_race() {
    return "wait 140\nshot title.png\nwait 10\ntap RETURN\nwait 160\n"
           "tap DOWN\ntap RETURN\nwait 20\ntap RETURN\nwait 20\ntap DOWN\ntap RETURN\n";
}
constexpr uint64_t TO_RACE_TICKS = 386;

struct TraceRow {
    uint64_t frame = 0, tick = 0;
    std::string phase;
    int slot = 0, control = 0, pos_x = 0, pos_z = 0;
};

// Races in a trace; each race a list of rows.
std::vector<std::vector<TraceRow>> read_races(const std::string& path) {
    std::vector<std::vector<TraceRow>> races;
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string c; std::getline(ls, c, ',');) f.push_back(c);
        if (f.size() < 16) continue;
        TraceRow r{std::stoull(f[0]), std::stoull(f[1]), f[2],           std::stoi(f[3]),
                   std::stoi(f[4]),   std::stoi(f[5]),   std::stoi(f[6])};
        if (r.frame == 0 && r.slot == 0) races.emplace_back();
        if (!races.empty()) races.back().push_back(r);
    }
    return races;
}

TEST(SaveFaults, AGhostRunThatCannotBeSavedLeavesTheOldRecordFileAndStaysInMemory) {
#ifndef KVR_SAMPLES_DIR
    GTEST_SKIP() << "no sample courses in this build";
#else
    const std::string samples = KVR_SAMPLES_DIR;
    const std::string ride = run_of_model(read_file(samples + "/BAYSIDE.rec"), 1);
    ASSERT_GT(ride.size(), 1000u) << "the sample's Model B ghost";
    // The record file that was there: long standing runs for Model A and
    // Model C, none for Model B, the player's machine, so that a won race
    // offers the save and the new file (about 20 kB) is longer than the
    // limit below.
    const std::string standing(9499, '\x20');
    const std::string old_record =
        record_block(0, standing) + record_block(1, "") + record_block(2, standing);

    for (Failure failure : {Failure::TemporaryCannotBeCreated, Failure::DiskFillsMidway}) {
        SCOPED_TRACE(failure_name(failure));
        TempDir dir;
        fs::copy_file(samples + "/BAYSIDE.kvr", dir.file("BAYSIDE.kvr"));
        write_file(dir.file("BAYSIDE.rec"), old_record);

        // When the first race frame reads its controls, from a probe run.
        SpawnOptions probe;
        probe.script = to_race() + "wait 1200\n";
        probe.args = {"--trace=probe.csv"};
        ASSERT_EQ(kvr::test::spawn_kvr(dir.path(), probe).exit_code, 0);
        const auto probe_races = read_races(dir.file("probe.csv"));
        ASSERT_FALSE(probe_races.empty());
        const uint64_t r0 = probe_races[0][0].tick;
        fs::remove(dir.path() / "probe.csv");
        fs::rename(dir.path() / "title.png", dir.path() / "probe-title.png");

        // The ride: the ghost's controls held key for key, each change half
        // way between two reads (a frame is 6 Ticks).
        std::ostringstream s;
        s << to_race();
        uint64_t now = TO_RACE_TICKS;
        auto until = [&](uint64_t t) {
            if (t > now) s << "wait " << (t - now) << "\n";
            now = std::max(now, t);
        };
        static const std::pair<int, const char*> KEYS[] = {{0x10, "X"},     {0x20, "Z"},  {0x08, "LEFT"},
                                                           {0x04, "RIGHT"}, {0x02, "UP"}, {0x01, "DOWN"}};
        int held = 0;
        for (size_t k = 0; k <= ride.size(); ++k) {
            const int want = k < ride.size() ? static_cast<uint8_t>(ride[k]) : 0;
            if (want == held) continue;
            until(r0 + 6 * k - 3);
            for (const auto& [bit, key] : KEYS) {
                if ((held & bit) && !(want & bit)) s << "up " << key << "\n";
                if (!(held & bit) && (want & bit)) s << "down " << key << "\n";
            }
            held = want;
        }
        // Leave the goal run-out, stop the results' blinking, and answer yes
        // to the save; then the title menu again, and a second race on the
        // same course in which the player stands until ESC.
        until(r0 + 6 * (ride.size() + 20));
        s << "tap RETURN\nwait 200\ntap RETURN\nwait 20\ntap RETURN\nwait 300\nshot after.png\n";
        s << "tap RETURN\nwait 160\ntap DOWN\ntap DOWN\ntap RETURN\nwait 1800\ntap ESC\nwait 300\n";

        SpawnOptions run;
        run.script = s.str();
        run.args = {"--max-ticks=40000"};
        std::set<std::string> expected = {"BAYSIDE.kvr", "BAYSIDE.rec", "script.txt", "stdout.txt", "stderr.txt",
                                          "probe-title.png"};
        TempDir out;
        if (failure == Failure::TemporaryCannotBeCreated) {
            // The player may not create files in the play directory; the
            // shots and the trace go elsewhere. The trace is far longer
            // than the file size limit, so only here.
            run.as_player = true;
            kvr::test::give_to_player(dir.path());
            kvr::test::give_to_player(out.path());
            fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
            run.script = std::regex_replace(run.script, std::regex("shot "), "shot " + out.path().string() + "/");
            run.args.push_back("--trace=" + out.file("trace.csv"));
        } else {
            run.file_size_limit = 12000;
            expected.insert({"title.png", "after.png"});
        }
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("BAYSIDE.rec")), old_record) << "the old record file changed";
        EXPECT_EQ(listing(dir.path()), expected) << "a partial file was left behind";
        // After the failed save the results ended and the title menu came
        // back, as after a save.
        const fs::path shots = failure == Failure::TemporaryCannotBeCreated ? out.path() : dir.path();
        EXPECT_EQ(read_file((shots / "after.png").string()), read_file(dir.file("probe-title.png")));

        if (failure == Failure::TemporaryCannotBeCreated) {
            const auto races = read_races(out.file("trace.csv"));
            ASSERT_EQ(races.size(), 2u);
            ASSERT_GE(races[0].size(), 4 * ride.size());
            EXPECT_EQ(races[0][4 * (ride.size() - 1)].phase, "race");
            EXPECT_EQ(races[0][4 * ride.size()].phase, "goal") << "the planned ride won the race";
            // In the second race Model B's rival (slot 2) rides the run that
            // could not be saved: it replays the player's controls.
            int replayed = 0;
            for (const TraceRow& row : races[1])
                if (row.slot == 2 && row.frame < ride.size())
                    replayed += row.control == static_cast<uint8_t>(ride[row.frame]) ? 1 : -1000;
            EXPECT_GT(replayed, 100) << "the stored run stays in memory";
        }
    }
#endif
}

}  // namespace
