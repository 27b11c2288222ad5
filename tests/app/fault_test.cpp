// Saving when the file cannot be written, seen from outside the real
// program: a course saved in the editor and a ghost run saved after a won
// race, each when the new file cannot be created and when the disk fills
// halfway through it (a file size limit on the process). The program goes
// on as before, the file that was there keeps every byte, and no partial
// file is left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/course_bytes.h"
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
enum class Failure { TemporaryCannotBeCreated, TargetIsADirectory, DiskFillsMidway, FileSizeLimitSignals };

const char* failure_name(Failure f) {
    switch (f) {
        case Failure::TemporaryCannotBeCreated:
            return "the temporary file cannot be created";
        case Failure::TargetIsADirectory:
            return "the target name is a directory";
        case Failure::DiskFillsMidway:
            return "the disk fills midway";
        case Failure::FileSizeLimitSignals:
            // ulimit -f alone: the kernel sends SIGXFSZ, which ends a
            // program that does not ignore it.
            return "a file size limit is passed midway, with its signal";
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

// Runs the game as a player who may read the play directory `dir` but not
// create files in it; `out` stays the player's own to write.
void lock_play_directory(SpawnOptions& run, const TempDir& dir, const TempDir& out) {
    run.as_player = true;
    kvr::test::give_to_player(dir.path());
    kvr::test::give_to_player(out.path());
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

TEST(SaveFaults, EditorSaveThatFailsLeavesTheOldFileAndTheEditorClosesAsAfterASave) {
    for (Failure failure : {Failure::TemporaryCannotBeCreated, Failure::TargetIsADirectory,
                            Failure::DiskFillsMidway, Failure::FileSizeLimitSignals}) {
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
            lock_play_directory(run, dir, out);
        } else {
            expected.insert("other.kvr");
        }
        // The new course needs 592 bytes, the triangle saved after it 124.
        if (failure == Failure::DiskFillsMidway || failure == Failure::FileSizeLimitSignals)
            run.file_size_limit = 300;
        run.ignore_sigxfsz = failure != Failure::FileSizeLimitSignals;
        run.script = "wait 150\nshot " + out.file("title.png") + "\n" +
                     editor_session(round_course(), "keep") + editor_session(TRIANGLE, "other") + "shot " +
                     out.file("after.png") + "\n";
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
        if (failure != Failure::TemporaryCannotBeCreated) {
            EXPECT_EQ(fs::file_size(dir.path() / "other.kvr"), 124u);
        }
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

// When the first race frame reads its controls after `menu` (a script
// from the start to the green light), from a probe run in `dir` that
// leaves nothing behind but its script and outputs.
uint64_t first_race_tick(const fs::path& dir, const std::string& menu) {
    SpawnOptions probe;
    probe.script = menu + "wait 1200\n";
    probe.args = {"--trace=probe.csv"};
    EXPECT_EQ(kvr::test::spawn_kvr(dir, probe).exit_code, 0);
    const auto probe_races = read_races((dir / "probe.csv").string());
    fs::remove(dir / "probe.csv");
    EXPECT_FALSE(probe_races.empty());
    return probe_races.empty() ? 0 : probe_races[0][0].tick;
}

// `menu` (`menu_ticks` long), then a ride that holds `ride`'s controls key
// for key from the first race frame at Tick r0, each change half way
// between two reads (a frame is 6 Ticks); then the goal run-out is left,
// the results' blinking stopped and yes answered to the save. The title
// menu is back at its end.
std::string ride_and_save(const std::string& menu, uint64_t menu_ticks, uint64_t r0,
                          const std::string& ride) {
    std::ostringstream s;
    s << menu;
    uint64_t now = menu_ticks;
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
    until(r0 + 6 * (ride.size() + 20));
    s << "tap RETURN\nwait 200\ntap RETURN\nwait 20\ntap RETURN\nwait 300\n";
    return s.str();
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

    for (Failure failure :
         {Failure::TemporaryCannotBeCreated, Failure::DiskFillsMidway, Failure::FileSizeLimitSignals}) {
        SCOPED_TRACE(failure_name(failure));
        TempDir dir;
        fs::copy_file(samples + "/BAYSIDE.kvr", dir.file("BAYSIDE.kvr"));
        write_file(dir.file("BAYSIDE.rec"), old_record);

        const uint64_t r0 = first_race_tick(dir.path(), to_race());
        fs::rename(dir.path() / "title.png", dir.path() / "probe-title.png");

        // The ride, the save; then the title menu again, and a second race
        // on the same course in which the player stands until ESC.
        std::ostringstream s;
        s << ride_and_save(to_race(), TO_RACE_TICKS, r0, ride) << "shot after.png\n";
        s << "tap RETURN\nwait 160\ntap DOWN\ntap DOWN\ntap RETURN\nwait 1800\ntap ESC\nwait 300\n";

        SpawnOptions run;
        run.script = s.str();
        run.args = {"--max-ticks=40000"};
        std::set<std::string> expected = {"BAYSIDE.kvr", "BAYSIDE.rec", "script.txt",
                                          "stdout.txt",  "stderr.txt",  "probe-title.png"};
        TempDir out;
        if (failure == Failure::TemporaryCannotBeCreated) {
            // The player may not create files in the play directory; the
            // shots and the trace go elsewhere. The trace is far longer
            // than the file size limit, so only here.
            lock_play_directory(run, dir, out);
            run.script =
                std::regex_replace(run.script, std::regex("shot "), "shot " + out.path().string() + "/");
            run.args.push_back("--trace=" + out.file("trace.csv"));
        } else {
            run.file_size_limit = 12000;
            run.ignore_sigxfsz = failure != Failure::FileSizeLimitSignals;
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

// ---------------------------------------------------------------------------
// Hostile play directories: what a player, another game or a planted file
// can do to the saving and loading, seen from outside the real program.

constexpr fs::perms READ_ONLY = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

fs::perms mode_of(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }

// The hidden temporary files a save may leave.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".part") != std::string::npos || n.find("kvrtmp") != std::string::npos) found.push_back(n);
    }
    return found;
}

// From the title menu to the green light: Race, then the course chooser
// once for each entry of `downs` (that many steps down the list, RETURN),
// then Race Start. Its length in Ticks goes to `ticks`.
std::string menu_to_race(const std::vector<int>& downs, uint64_t& ticks) {
    std::ostringstream s;
    s << "wait 150\ntap RETURN\nwait 160\ntap DOWN\n";
    ticks = 150 + 6 + 160 + 6;
    for (int d : downs) {
        s << "tap RETURN\nwait 20\n";
        for (int i = 0; i < d; ++i) s << "tap DOWN\n";
        s << "tap RETURN\nwait 20\n";
        ticks += 26 + 6 * static_cast<uint64_t>(d) + 26;
    }
    s << "tap DOWN\ntap RETURN\n";
    ticks += 12;
    return s.str();
}

#ifdef KVR_SAMPLES_DIR
const std::string SAMPLES = KVR_SAMPLES_DIR;

// The sample's Model B ghost on BAYSIDE: held by the player on Model B (the
// machine at start-up), it wins against standing rivals.
std::string bayside_ride() { return run_of_model(read_file(SAMPLES + "/BAYSIDE.rec"), 1); }

// A record file with no Model B run (so that a won race offers the save)
// and standing runs for the other two machines.
std::string standing_record() {
    const std::string standing(600, '\x20');
    return record_block(0, standing) + record_block(1, "") + record_block(2, standing);
}

// A script that chooses courses (menu_to_race), wins on BAYSIDE and saves
// the run, then waits on the title menu.
std::string winning_session(const fs::path& dir, const std::vector<int>& downs) {
    uint64_t ticks = 0;
    const std::string menu = menu_to_race(downs, ticks);
    return ride_and_save(menu, ticks, first_race_tick(dir, menu), bayside_ride()) + "wait 100\n";
}
#endif

// The file the editor session saves for these points, from a run of its
// own.
std::string editor_file(const std::vector<std::pair<int, int>>& points) {
    TempDir scratch;
    SpawnOptions run;
    run.script = "wait 150\n" + editor_session(points, "made");
    EXPECT_EQ(kvr::test::spawn_kvr(scratch.path(), run).exit_code, 0);
    return read_file(scratch.file("made.kvr"));
}

TEST(HostileFiles, APlantedLinkAtATemporaryNameIsNeverWrittenThrough) {
    // The game once wrote its saves into "<name>.part", following a link
    // planted there, and then renamed the link over the file.
    struct Case {
        const char* what;
        bool race;  // a ghost run saved after a won race, else an editor save
    };
    const Case cases[] = {{"an editor save", false}, {"a record save", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef KVR_SAMPLES_DIR
        if (c.race) continue;
#else
        TempDir dir, elsewhere;
        write_file(elsewhere.file("victim"), "not the game's");
        SpawnOptions run;
        run.umask = 077;
        std::string target;
        if (c.race) {
            fs::copy_file(SAMPLES + "/BAYSIDE.kvr", dir.file("BAYSIDE.kvr"));
            write_file(dir.file("BAYSIDE.rec"), standing_record());
            target = "BAYSIDE.rec";
            run.script = winning_session(dir.path(), {0});
        } else {
            write_file(dir.file("keep.kvr"), "old course");
            target = "keep.kvr";
            run.script =
                "wait 150\n" + editor_session(round_course(), "keep") + editor_session(TRIANGLE, "new");
        }
        fs::permissions(dir.path() / target,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_symlink(elsewhere.file("victim"), dir.path() / (target + ".part"));
        run.args = {"--max-ticks=40000"};
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        ASSERT_EQ(r.exit_code, 0) << r.err;

        EXPECT_EQ(read_file(elsewhere.file("victim")), "not the game's") << "written through the link";
        EXPECT_TRUE(fs::is_symlink(dir.path() / (target + ".part")));
        const bool regular = fs::is_regular_file(fs::symlink_status(dir.path() / target));
        EXPECT_TRUE(regular) << "the link took the file's place";
        if (!regular) continue;
        if (c.race) {
            EXPECT_EQ(run_of_model(read_file(dir.file(target)), 1), bayside_ride()) << "the run was saved";
        } else {
            EXPECT_EQ(fs::file_size(dir.path() / target), 592u) << "the course was saved";
            // A new file has the mode the umask leaves.
            EXPECT_EQ(mode_of(dir.path() / "new.kvr"), fs::perms::owner_read | fs::perms::owner_write);
        }
        // A replaced file keeps its mode.
        EXPECT_EQ(mode_of(dir.path() / target),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{target + ".part"});
#endif
    }
}

TEST(HostileFiles, AFileThePlayerMayNotWriteOrCannotReadIsKept) {
    struct Case {
        const char* what;
        bool race;
        fs::perms mode;
        bool as_player;
    };
    // A read-only file is kept even by root, as MS-DOS keeps a file with
    // the read-only attribute; a record file the player cannot read holds
    // runs that a save could not keep.
    const Case cases[] = {
        {"a read-only course file", false, READ_ONLY, false},
        {"a read-only record file", true, READ_ONLY, false},
        {"a record file the player cannot read", true, fs::perms::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef KVR_SAMPLES_DIR
        if (c.race) continue;
#else
        TempDir dir;
        SpawnOptions run;
        std::string target, old;
        if (c.race) {
            fs::copy_file(SAMPLES + "/BAYSIDE.kvr", dir.file("BAYSIDE.kvr"));
            target = "BAYSIDE.rec";
            old = standing_record();
            write_file(dir.file(target), old);
            run.script = winning_session(dir.path(), {0});
        } else {
            target = "keep.kvr";
            old = "old course";
            write_file(dir.file(target), old);
            run.script = "wait 150\n" + editor_session(round_course(), "keep");
        }
        if (c.as_player) {
            run.as_player = true;
            for (const auto& e : fs::directory_iterator(dir.path())) kvr::test::give_to_player(e.path());
            kvr::test::give_to_player(dir.path());
        }
        fs::permissions(dir.path() / target, c.mode);
        run.args = {"--max-ticks=40000"};
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(mode_of(dir.path() / target), c.mode);
        fs::permissions(dir.path() / target, fs::perms::owner_read);
        EXPECT_EQ(read_file(dir.file(target)), old) << "the file was replaced";
        EXPECT_TRUE(temporaries(dir.path()).empty());
#endif
    }
}

TEST(HostileFiles, TwoGamesSavingOneNameLeaveOneWholeFileOrTheOther) {
    // Each game saves its own course as "race" again and again; while they
    // run, the file is read over and over. Any read must show nothing yet,
    // or one of the two courses whole.
    std::string session_a, session_b;
    for (int i = 0; i < 8; ++i) {
        session_a += editor_session(round_course(), "race");
        session_b += editor_session(TRIANGLE, "race");
    }
    const std::string course_a = editor_file(round_course()), course_b = editor_file(TRIANGLE);
    ASSERT_EQ(course_a.size(), 592u);
    ASSERT_EQ(course_b.size(), 124u);
    std::atomic<int> bad_reads{0}, reads{0};
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        std::atomic<int> running{2};
        auto game = [&](const std::string& tag, const std::string& script) {
            SpawnOptions run;
            run.tag = tag;
            run.script = "wait 150\n" + script;
            run.args = {"--max-ticks=60000"};
            run.timeout_seconds = 120;
            const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            --running;
        };
        std::thread a(game, "a", session_a), b(game, "b", session_b);
        const std::string path = dir.file("race.kvr");
        std::thread reader([&] {
            // The reads give way to every other process on the machine.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
            while (running > 0) {
                std::ifstream in(path, std::ios::binary);
                if (!in) continue;
                std::ostringstream ss;
                ss << in.rdbuf();
                const std::string seen = ss.str();
                ++reads;
                if (seen != course_a && seen != course_b) ++bad_reads;
            }
        });
        a.join();
        b.join();
        reader.join();
        const std::string last = read_file(path);
        EXPECT_TRUE(last == course_a || last == course_b) << "a mixture of " << last.size() << " bytes";
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
    EXPECT_EQ(bad_reads.load(), 0) << "of " << reads.load() << " reads";
}

TEST(HostileFiles, ARunIsStoredOnlyInTheRecordFileOfTheCourseRaced) {
#ifndef KVR_SAMPLES_DIR
    GTEST_SKIP() << "no sample courses in this build";
#else
    const std::string bayside = read_file(SAMPLES + "/BAYSIDE.kvr");
    const std::string kart = read_file(SAMPLES + "/KART.kvr"), kart_rec = read_file(SAMPLES + "/KART.rec");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<int> downs;  // the courses chosen, by their place in the list
        std::string raced;       // the record file that takes the run
        std::string other;       // a record file that must stay as it is
    };
    const Case cases[] = {
        // BAYSIDE is chosen, then BROKEN, which cannot be loaded: BAYSIDE
        // is raced (and shown), so its record file takes the run.
        {"a course chosen after it fails to load",
         {{"BAYSIDE.kvr", bayside},
          {"BAYSIDE.rec", standing_record()},
          {"BROKEN.kvr", "broken"},
          {"BROKEN.rec", kart_rec}},
         {0, 1},
         "BAYSIDE.rec",
         "BROKEN.rec"},
        // "A" (BAYSIDE) and "a" (KART, with its ghosts): A has no record
        // file of its own, so one is made for it.
        {"case twins", {{"A.KVR", bayside}, {"a.kvr", kart}, {"a.rec", kart_rec}}, {0}, "A.rec", "a.rec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, bytes] : c.files) write_file(dir.file(name), bytes);
        SpawnOptions run;
        run.script = winning_session(dir.path(), c.downs);
        run.args = {"--max-ticks=40000"};
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(run_of_model(read_file(dir.file(c.raced)), 1), bayside_ride()) << "the run went elsewhere";
        const auto other =
            std::find_if(c.files.begin(), c.files.end(), [&](const auto& f) { return f.first == c.other; });
        EXPECT_EQ(read_file(dir.file(c.other)), other->second) << "another course's ghosts changed";
    }
#endif
}

TEST(HostileFiles, ACourseReplacedByTheEditorTakesItsGhostsAlong) {
#ifndef KVR_SAMPLES_DIR
    GTEST_SKIP() << "no sample courses in this build";
#else
    const std::string ghosts = read_file(SAMPLES + "/BAYSIDE.rec");
    const std::string triangle = editor_file(TRIANGLE);
    struct Case {
        const char* what;
        std::string old_course;
        bool ghosts_stay;
    };
    const Case cases[] = {
        {"another course under the name", read_file(SAMPLES + "/BAYSIDE.kvr"), false},
        {"the same course again", triangle, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("BAYSIDE.kvr"), c.old_course);
        write_file(dir.file("BAYSIDE.rec"), ghosts);
        // The triangle saved as "bayside", then raced for a while.
        uint64_t ticks = 0;
        SpawnOptions run;
        run.script = "wait 150\n" + editor_session(TRIANGLE, "bayside") + menu_to_race({0}, ticks) +
                     "wait 1500\ntap ESC\nwait 300\n";
        run.args = {"--max-ticks=40000", "--trace=trace.csv"};
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("BAYSIDE.kvr")), triangle);
        const auto races = read_races(dir.file("trace.csv"));
        ASSERT_EQ(races.size(), 1u);
        bool rivals_moved = false;
        for (const TraceRow& row : races[0])
            if (row.slot != 0 && (row.pos_x != races[0][0].pos_x || row.pos_z != races[0][0].pos_z))
                rivals_moved = true;
        if (c.ghosts_stay) {
            EXPECT_EQ(read_file(dir.file("BAYSIDE.rec")), ghosts);
            EXPECT_FALSE(fs::exists(dir.path() / "BAYSIDE.rec.bak"));
            EXPECT_TRUE(rivals_moved);
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "BAYSIDE.rec")) << "the old ghosts ride the new course";
            EXPECT_EQ(read_file(dir.file("BAYSIDE.rec.bak")), ghosts) << "the old ghosts are kept";
            EXPECT_FALSE(rivals_moved);
        }
    }
#endif
}

TEST(HostileFiles, OnlyRegularFilesAreReadAndNothingElseIsWritten) {
    // What stands under a file's name in each case.
    enum class Node { Fifo, Link, Device };
    auto make = [](const fs::path& at, Node node, const fs::path& victim) {
        switch (node) {
            case Node::Fifo:
                ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
                break;
            case Node::Link:
                fs::create_symlink(victim, at);
                break;
            case Node::Device:
                // A copy of /dev/null's node, made only where the test may.
                ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                break;
        }
    };
    auto unchanged = [](const fs::path& at, Node node) {
        switch (node) {
            case Node::Fifo:
                return fs::is_fifo(fs::symlink_status(at));
            case Node::Link:
                return fs::is_symlink(fs::symlink_status(at));
            case Node::Device:
                return fs::is_character_file(fs::symlink_status(at));
        }
        return false;
    };
    struct Case {
        const char* what;
        std::string name;  // the file in the play directory
        Node node;
        std::string script;             // run with this script
        std::vector<std::string> args;  // and these arguments
        int exit_code;
        const char* message;  // on standard error, or nullptr
    };
    uint64_t ticks = 0;
    const std::string race = menu_to_race({0}, ticks) + "wait 600\ntap ESC\nwait 300\n";
    std::vector<Case> cases = {
        {"a FIFO as the course file", "X.kvr", Node::Fifo, race, {}, 0, nullptr},
        {"a FIFO as the record file", "BAYSIDE.rec", Node::Fifo, race, {}, 0, nullptr},
        {"a FIFO as a shot",
         "s.png",
         Node::Fifo,
         "wait 50\nshot s.png\nwait 10\n",
         {},
         0,
         "cannot write screenshot"},
        {"a link as a shot",
         "s.png",
         Node::Link,
         "wait 50\nshot s.png\nwait 10\n",
         {},
         0,
         "cannot write screenshot"},
        {"a FIFO as the trace", "t.csv", Node::Fifo, "wait 50\n", {"--trace=t.csv"}, 2, "not a regular file"},
        {"a link as the trace", "t.csv", Node::Link, "wait 50\n", {"--trace=t.csv"}, 2, "not a regular file"},
        {"a FIFO as the beep log",
         "b.csv",
         Node::Fifo,
         "wait 50\n",
         {"--beep-log=b.csv"},
         2,
         "not a regular file"},
        {"a link as the beep log",
         "b.csv",
         Node::Link,
         "wait 50\n",
         {"--beep-log=b.csv"},
         2,
         "not a regular file"},
        {"a FIFO as the script", "script.txt", Node::Fifo, "", {}, 2, "not a regular file"},
    };
    if (kvr::test::running_as_root()) {
        cases.push_back({"a device as a shot",
                         "s.png",
                         Node::Device,
                         "wait 50\nshot s.png\nwait 10\n",
                         {},
                         0,
                         "cannot write screenshot"});
        cases.push_back({"a device as the trace",
                         "t.csv",
                         Node::Device,
                         "wait 50\n",
                         {"--trace=t.csv"},
                         2,
                         "not a regular file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, elsewhere;
        write_file(elsewhere.file("victim"), "not the game's");
#ifdef KVR_SAMPLES_DIR
        if (c.name != "X.kvr") fs::copy_file(SAMPLES + "/BAYSIDE.kvr", dir.file("BAYSIDE.kvr"));
#endif
        SpawnOptions run;
        run.script = c.script;
        run.args = c.args;
        run.args.push_back("--max-ticks=20000");
        run.timeout_seconds = 60;
        std::string script_override;
        if (c.name == "script.txt") {
            // spawn_kvr writes the script: the FIFO takes another name.
            run.tag = "-unused";
            run.args.push_back("--script=fifo.txt");
            make(dir.path() / "fifo.txt", c.node, elsewhere.file("victim"));
        } else {
            make(dir.path() / c.name, c.node, elsewhere.file("victim"));
        }
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        EXPECT_FALSE(r.timed_out) << "the game hung";
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_TRUE(unchanged(dir.path() / (c.name == "script.txt" ? "fifo.txt" : c.name), c.node));
        EXPECT_EQ(read_file(elsewhere.file("victim")), "not the game's");
    }
}

TEST(HostileFiles, ScriptsAreBoundedAndOnlyRegularFiles) {
    struct Case {
        const char* what;
        std::string script;   // the script's text
        std::string path;     // the script is this path instead
        bool unreadable;      // the script has mode 000, run as a player
        const char* message;  // on standard error
    };
    std::string moves;
    for (int i = 0; i < 3000; ++i) moves += "move 1000000 1000000\n";
    const Case cases[] = {
        {"moves that expand beyond the bound", moves, "", false, "line 134: the script expands to more than"},
        {"a wait beyond the bound", "wait 10\nwait 1000000000000\n", "", false, "line 2: wait 1000000000000"},
        {"waits that add up beyond the bound", "wait 4000000000\nwait 4000000000\n", "", false, "line 2:"},
        {"a file larger than the bound", std::string(17u << 20, '#'), "", false, "larger than"},
        {"a device", "", "/dev/zero", false, "not a regular file"},
        {"a directory", "", ".", false, "not a regular file"},
        {"a file the player cannot read", "wait 10\n", "", true, "cannot read script"},
        {"a missing file", "", "missing.txt", false, "cannot read script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SpawnOptions run;
        run.script = c.script;
        run.timeout_seconds = 60;
        if (!c.path.empty()) {
            run.tag = "-unused";
            run.args = {"--script=" + c.path};
        }
        if (c.unreadable) {
            run.as_player = true;
            kvr::test::give_to_player(dir.path());
            write_file(dir.file("locked.txt"), c.script);
            kvr::test::give_to_player(dir.path() / "locked.txt");
            fs::permissions(dir.path() / "locked.txt", fs::perms::none);
            run.tag = "-unused";
            run.args = {"--script=locked.txt"};
        }
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_LT(r.max_rss_kb, 400 * 1024) << "memory ran away";
    }
}

TEST(HostileFiles, ALogThatCannotBeWrittenFailsTheRunAfterItEnds) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        long long file_size_limit;
        bool runs_to_the_end;  // the game went on to the script's last shot
        const char* message;
    };
    const Case cases[] = {
        {"a trace in a missing directory",
         {"--trace=missing/t.csv"},
         -1,
         false,
         "cannot write trace missing/t.csv"},
        {"a beep log in a missing directory",
         {"--beep-log=missing/b.csv"},
         -1,
         false,
         "cannot write beep log"},
        {"a trace on a full device", {"--trace=/dev/full"}, -1, false, "not a regular file"},
        {"a beep log on a full device", {"--beep-log=/dev/full"}, -1, false, "not a regular file"},
        {"a trace that fills the disk",
         {"--trace=t.csv"},
         3000,
         true,
         "cannot write trace t.csv: File too large"},
        {"a beep log that fills the disk",
         {"--beep-log=b.csv"},
         200,
         true,
         "cannot write beep log b.csv: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, out;
#ifdef KVR_SAMPLES_DIR
        fs::copy_file(SAMPLES + "/BAYSIDE.kvr", dir.file("BAYSIDE.kvr"));
#endif
        uint64_t ticks = 0;
        SpawnOptions run;
        run.script =
            menu_to_race({0}, ticks) + "wait 900\ntap ESC\nwait 300\nshot " + out.file("end.png") + "\n";
        run.args = c.args;
        run.args.push_back("--max-ticks=20000");
        run.file_size_limit = c.file_size_limit;
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The last shot was taken, or (past the file size limit) tried.
        const bool at_end = fs::exists(out.path() / "end.png") ||
                            r.err.find("screenshot " + out.file("end.png")) != std::string::npos;
        EXPECT_EQ(at_end, c.runs_to_the_end);
    }
}

TEST(HostileFiles, StaleTemporariesAreClearedButNeverAnotherRunningGamesOwn) {
    TempDir dir;
    write_file(dir.file("keep.kvr"), "old course");
    // A process that is gone: a child that has exited and been reaped.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = ".keep.kvr." + std::to_string(gone) + "-0badf00d.kvrtmp";
    // This test process stands for a game that is saving: one file it holds
    // locked, one it has only just made.
    const std::string locked = ".keep.kvr." + std::to_string(getpid()) + "-00000001.kvrtmp";
    const std::string fresh = ".keep.kvr." + std::to_string(getpid()) + "-00000002.kvrtmp";
    for (const std::string& n : {stale, locked, fresh}) write_file(dir.file(n), "partial");
    const int held = open(dir.file(locked).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    SpawnOptions run;
    run.script = "wait 10\n";
    ASSERT_EQ(kvr::test::spawn_kvr(dir.path(), run).exit_code, 0);
    close(held);
    EXPECT_FALSE(fs::exists(dir.path() / stale)) << "a dead game's temporary stays";
    EXPECT_TRUE(fs::exists(dir.path() / locked));
    EXPECT_TRUE(fs::exists(dir.path() / fresh));
    for (const std::string& n : {stale, locked, fresh}) fs::remove(dir.path() / n);

    // Games killed the moment their save has made its temporary file: the
    // old file stays whole, and the next game leaves no temporary behind.
    const std::string saved = editor_file(round_course());
    int kills = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        SpawnOptions save;
        save.script = "wait 150\n" + editor_session(round_course(), "keep");
        save.timeout_seconds = 60;
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
        std::atomic<bool> done{false};
        std::thread watcher;
        save.on_start = [&](pid_t pid) {
            watcher = std::thread([&done, watch, pid] {
                alignas(inotify_event) char buffer[4096];
                while (!done) {
                    pollfd p{watch, POLLIN, 0};
                    if (poll(&p, 1, 20) <= 0) continue;
                    const ssize_t n = read(watch, buffer, sizeof buffer);
                    for (ssize_t at = 0; at < n;) {
                        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                        const std::string name = e->len ? e->name : "";
                        if (name.find(".part") != std::string::npos ||
                            name.find("kvrtmp") != std::string::npos) {
                            kill(pid, SIGKILL);
                            return;
                        }
                        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                    }
                }
            });
        };
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), save);
        done = true;
        if (watcher.joinable()) watcher.join();
        close(watch);
        kills += r.signal == SIGKILL ? 1 : 0;
        const std::string now = read_file(dir.file("keep.kvr"));
        EXPECT_TRUE(now == "old course" || now == saved) << "the course file was lost";
        SpawnOptions next;
        next.script = "wait 10\n";
        ASSERT_EQ(kvr::test::spawn_kvr(dir.path(), next).exit_code, 0);
        EXPECT_TRUE(temporaries(dir.path()).empty()) << temporaries(dir.path())[0];
        write_file(dir.file("keep.kvr"), "old course");
    }
    EXPECT_GT(kills, 0) << "no game was killed during its save";
}

TEST(HostileFiles, ANameEnteredInTheEditorCanBeListedAgainAndListedNamesShowAsThey) {
    struct Case {
        const char* what;
        std::string typed;
        std::vector<std::string> files;  // the course files afterwards
    };
    const Case cases[] = {
        {"nothing but spaces", "   ", {}},
        {"characters MS-DOS refuses in a name", "a*b?c\\d:e", {"abcde.kvr"}},
        {"a name with inner spaces", "a b", {"a b.kvr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SpawnOptions run;
        run.script = "wait 150\n" + editor_session(TRIANGLE, c.typed);
        ASSERT_EQ(kvr::test::spawn_kvr(dir.path(), run).exit_code, 0);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".kvr") == 0) files.push_back(n);
        }
        EXPECT_EQ(files, c.files);
    }

    // Names with control characters would show as other names: they are
    // not listed, and the chooser looks as with the plain course alone.
    auto chooser_shot = [](const std::vector<std::string>& names) {
        TempDir dir;
        const std::string course = editor_file(TRIANGLE);
        for (const std::string& n : names) write_file(dir.file(n), course);
        SpawnOptions run;
        run.script = "wait 150\ntap RETURN\nwait 160\ntap DOWN\ntap RETURN\nwait 20\nshot list.png\n";
        EXPECT_EQ(kvr::test::spawn_kvr(dir.path(), run).exit_code, 0);
        return read_file(dir.file("list.png"));
    };
    EXPECT_EQ(chooser_shot({"a b.kvr", "a\tb.kvr", "a\nb.kvr"}), chooser_shot({"a b.kvr"}));
}

TEST(HostileFiles, CoursesTheEditorCouldNeverHaveMadeAreNotRaced) {
    using kvr::EditorPoint;
    struct Case {
        const char* what;
        std::vector<EditorPoint> points;
    };
    const Case cases[] = {
        {"all points equal", {{0, 0}, {0, 0}, {0, 0}}},
        {"all points on one line", {{-100, 0}, {0, 0}, {100, 0}}},
        {"coordinates near the limits of 16 bits", {{-630, -630}, {629, -630}, {0, 629}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("BAD.kvr"), kvr::test::loop_course_file(c.points));
        uint64_t ticks = 0;
        SpawnOptions run;
        run.script = menu_to_race({0}, ticks) + "wait 1500\ntap ESC\nwait 100\ntap ESC\nwait 300\n";
        run.args = {"--trace=trace.csv", "--max-ticks=20000"};
        const kvr::test::SpawnResult r = kvr::test::spawn_kvr(dir.path(), run);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(read_races(dir.file("trace.csv")).empty()) << "the course was raced";
    }
}

}  // namespace
