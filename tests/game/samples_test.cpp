// The sample courses that a new player finds in the play directory: each
// course file is the closed loop its source points make in the editor, its
// record file holds one ghost run per machine that rides three clean laps,
// the real editor saves the same file from the same clicks, a race against
// the ghosts shows them completing their laps, and the launcher sets up the
// play directory without touching the player's own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "game/controls.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/edge_geometry.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/track.h"
#include "screens/race_run.h"
#include "support/e2e.h"
#include "support/play_directory.h"
#include "support/race_trace.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

struct Source {
    std::string name;
    std::vector<EditorPoint> points;
};

// The control points of samples/courses/NAME.txt: "x y" per line, "#"
// comments.
Source read_source(const fs::path& file) {
    Source s;
    s.name = file.stem().string();
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        int x = 0, y = 0;
        if (words >> x >> y) s.points.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    return s;
}

std::vector<Source> sample_sources() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(KVR_SOURCE_DIR) / "samples" / "courses")) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Source> out;
    for (const fs::path& f : files) out.push_back(read_source(f));
    return out;
}

const fs::path SAMPLES_DIR = KVR_SAMPLES_DIR;

// The name the selection screen builds from a listed entry.
std::string listed_name(const std::string& base, const char* ext) {
    std::string name = base;
    name.resize(8, ' ');
    return name + ext;
}

void set_name(char (&field)[13], const std::string& name) {
    ASSERT_LT(name.size(), sizeof field);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
}

struct GhostRun {
    int16_t model = 0;
    std::vector<uint8_t> bytes;
};

// The three blocks of a record file, read directly.
std::vector<GhostRun> read_record_file(const fs::path& file) {
    const std::string data = test::read_file(file.string());
    std::vector<GhostRun> runs;
    size_t at = 0;
    auto word = [&](size_t i) {
        return static_cast<int>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8));
    };
    for (int k = 0; k < 3 && at + 4 <= data.size(); ++k) {
        GhostRun r;
        r.model = static_cast<int16_t>(word(at));
        const int n = word(at + 2);
        at += 4;
        if (at + n + 1 > data.size()) break;
        r.bytes.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + n);
        at += static_cast<size_t>(n) + 1;
        runs.push_back(r);
    }
    EXPECT_EQ(at, data.size()) << file;
    return runs;
}

// Each test in a fresh play directory, with the program-start race state.
class SampleTest : public test::PlayDirectoryTest {
protected:
    // Copies a sample into the play directory and loads it as the course
    // chooser does, with the names built from the listed entry.
    void choose(const std::string& name) {
        for (const char* ext : {".kvr", ".rec"}) {
            fs::copy_file(SAMPLES_DIR / (name + ext), dir() / (name + ext),
                          fs::copy_options::overwrite_existing);
        }
        set_name(course_file_name, listed_name(name, ".KVR"));
        set_name(record_file_name, listed_name(name, ".rec"));
        ASSERT_EQ(load_course(), 0) << name;
        ASSERT_EQ(load_record_file(), RECORD_FILE_OK) << name;
    }
};

int count_sections() {
    int n = 0;
    while (n * EDGES_PER_POINT < TRACK_CAPACITY && edge_x[n * EDGES_PER_POINT] != END_MARK) ++n;
    return n;
}

TEST(SampleFiles, EverySourceGivesACourseAndItsRecordAndNothingElse) {
    const std::vector<Source> sources = sample_sources();
    ASSERT_GE(sources.size(), 4u);
    std::vector<std::string> expected;
    for (const Source& s : sources) {
        EXPECT_GE(s.name.size(), 1u);
        EXPECT_LE(s.name.size(), 8u) << s.name << ": the selection screen shows 8 characters";
        EXPECT_GE(s.points.size(), 3u) << s.name;
        EXPECT_LE(s.points.size(), 165u) << s.name;
        for (const EditorPoint& p : s.points) {
            EXPECT_TRUE(p.x >= -200 && p.x <= 199 && p.y >= -199 && p.y <= 200)
                << s.name << ": (" << p.x << ", " << p.y << ") is outside the drawing window";
        }
        expected.push_back(s.name + ".kvr");
        expected.push_back(s.name + ".rec");
    }
    // One of them is long: near the editor's 165 points.
    size_t most = 0;
    for (const Source& s : sources) most = std::max(most, s.points.size());
    EXPECT_GE(most, 150u);

    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(SAMPLES_DIR))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// The course file is the closed loop of its source points as the editor
// builds it: every cross-section is the mitred corner of its two segments
// (the first one mitred with the closing segment), every segment passes the
// editor's segment test, the start pose is the first point facing the
// second, and the road is flat with its barriers.
TEST_F(SampleTest, CoursesAreTheEditorsClosedLoopsOfTheirPoints) {
    for (const Source& src : sample_sources()) {
        SCOPED_TRACE(src.name);
        choose(src.name);
        const int n = count_sections();
        ASSERT_EQ(n, static_cast<int>(src.points.size()));
        const int e = n * EDGES_PER_POINT;
        ASSERT_EQ(edge_x[e], END_MARK);
        ASSERT_EQ(edge_y[e], END_MARK);
        ASSERT_EQ(edge_z[e], END_MARK);

        // Back to editor units.
        std::vector<int16_t> x(edge_x, edge_x + e), z(edge_z, edge_z + e);
        for (int i = 0; i < e; ++i) {
            ASSERT_EQ(x[i] % WORLD_SCALE, 0) << "entry " << i;
            ASSERT_EQ(z[i] % WORLD_SCALE, 0) << "entry " << i;
            x[i] = static_cast<int16_t>(x[i] / WORLD_SCALE);
            z[i] = static_cast<int16_t>(z[i] / WORLD_SCALE);
            const int16_t height = (i % 6 == 3 || i % 6 == 5) ? BARRIER_HEIGHT : 0;
            ASSERT_EQ(edge_y[i], height) << "entry " << i;
        }

        EXPECT_EQ(StartPose.x, src.points[0].x * WORLD_SCALE);
        EXPECT_EQ(StartPose.y, 0);
        EXPECT_EQ(StartPose.z, src.points[0].y * WORLD_SCALE);
        int heading =
            450 - direction_to_heading(src.points[0].x, src.points[0].y, src.points[1].x, src.points[1].y);
        if (heading > 360) heading -= 360;
        EXPECT_EQ(StartPose.heading, heading);

        // Every cross-section from its neighbours, around the closed loop.
        for (int k = 0; k < n; ++k) {
            point_x[k] = src.points[static_cast<size_t>(k)].x;
            point_y[k] = src.points[static_cast<size_t>(k)].y;
        }
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(corner_edges((k + n - 1) % n, k, (k + 1) % n)) << "point " << k;
            for (int j = 0; j < EDGES_PER_POINT; ++j) {
                const int i = k * EDGES_PER_POINT + j;
                EXPECT_EQ(edge_x[i], x[i]) << "point " << k << " entry " << j;
                EXPECT_EQ(edge_z[i], z[i]) << "point " << k << " entry " << j;
            }
        }
        for (int k = 0; k < n; ++k) {
            EXPECT_TRUE(segment_ok(k * EDGES_PER_POINT, ((k + 1) % n) * EDGES_PER_POINT))
                << "segment from point " << k;
        }
        // The start line is where the bikes stand: the first point is on the
        // middle of its road edges.
        EXPECT_EQ(x[0] + x[1], 2 * src.points[0].x);
        EXPECT_EQ(z[0] + z[1], 2 * src.points[0].y);
    }
}

// The three runs replayed as the race replays them: all four bikes on the
// start pose, the ghosts stepped together by step_rivals. Every run counts
// back over the start line on its first frame, completes lap 3 on its last
// byte, never hits a barrier, and is a sequence of keys a player can hold
// (the frame loop's filter leaves every byte as it is).
TEST_F(SampleTest, GhostsRideThreeCleanLapsWithEachMachine) {
    for (const Source& src : sample_sources()) {
        SCOPED_TRACE(src.name);
        choose(src.name);
        const std::vector<GhostRun> file = read_record_file(SAMPLES_DIR / (src.name + ".rec"));
        ASSERT_EQ(file.size(), 3u);
        int frames[3];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(file[static_cast<size_t>(k)].model, k) << "block " << k;
            EXPECT_EQ(bikes[k + 1].model, k);
            frames[k] = run_frames(ghost_runs[k]);
            EXPECT_EQ(frames[k], static_cast<int>(file[static_cast<size_t>(k)].bytes.size()));
            EXPECT_GT(frames[k], 300) << "slot " << k + 1;
            EXPECT_LT(frames[k], 6000) << "slot " << k + 1 << ": well under the race's 9499 frames";
            shift_latch = false;
            for (int f = 0; f < frames[k]; ++f) {
                const uint8_t b = ghost_runs[k][f];
                ASSERT_EQ(b & 0xC0, 0) << "slot " << k + 1 << " frame " << f;
                ASSERT_EQ(filter_player_controls(b), b) << "slot " << k + 1 << " frame " << f;
            }
        }

        setup_race();
        const int longest = std::max({frames[0], frames[1], frames[2]});
        int finish[3] = {-1, -1, -1};
        for (int f = 0; f < longest; ++f) {
            int16_t speed[3], lap[3];
            for (int k = 0; k < 3; ++k) {
                speed[k] = bikes[k + 1].speed;
                lap[k] = bikes[k + 1].lap;
            }
            step_rivals();
            for (int k = 0; k < 3; ++k) {
                if (f >= frames[k]) continue;
                const BikeState& b = bikes[k + 1];
                if (f == 0) {
                    EXPECT_EQ(b.lap, -1) << "slot " << k + 1 << ": the start counts back";
                }
                // A barrier stops the bike dead; braking takes off 17 at most.
                ASSERT_FALSE(b.speed == 0 && speed[k] > 0) << "slot " << k + 1 << " stopped at frame " << f;
                ASSERT_LE(speed[k] - b.speed, 17 + 24) << "slot " << k + 1 << " frame " << f;
                if (f > 0) {
                    ASSERT_GE(b.lap, lap[k]) << "slot " << k + 1 << " rides backwards at frame " << f;
                }
                if (b.lap == 3 && finish[k] < 0) finish[k] = f;
            }
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(finish[k], frames[k] - 1) << "slot " << k + 1 << ": lap 3 on the run's last frame";
    }
}

// The editor session that draws a sample: the pointer to each point and a
// left click, then to the first point and a right click, yes, the name.
std::string editor_session(const Source& src) {
    std::ostringstream s;
    s << "wait 150\ntap DOWN\ntap RETURN\nwait 200\n";
    int sx = 320, sy = 200;
    auto to = [&](EditorPoint p) {
        const int tx = p.x + 320, ty = 200 - p.y;
        s << "move " << tx - sx << " " << ty - sy << "\nwait 5\n";
        sx = tx;
        sy = ty;
    };
    for (const EditorPoint& p : src.points) {
        to(p);
        s << "click left\n";
    }
    to(src.points[0]);
    s << "click right\nwait 30\n";
    s << "move -1000 -1000\nmove 30 40\nwait 5\nclick left\nwait 10\n";
    s << "type " << src.name << "\ntap RETURN\nwait 300\n";
    return s.str();
}

TEST(SampleEndToEnd, TheEditorSavesTheSameFileFromTheSameClicks) {
    for (const Source& src : sample_sources()) {
        SCOPED_TRACE(src.name);
        test::TempDir dir;
        const test::RunResult r = test::run_kvr(dir.path(), {"--max-ticks=100000"}, editor_session(src));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string saved = test::read_file(dir.file(src.name + ".kvr"));
        ASSERT_FALSE(saved.empty()) << "the editor saved nothing";
        EXPECT_TRUE(saved == test::read_file((SAMPLES_DIR / (src.name + ".kvr")).string()))
            << "the editor's file differs from the sample";
    }
}

// A new player's first race: from a play directory holding the samples,
// Race, the course chooser, the first course, Race Start; the player waits
// at the start while the three ghosts ride their runs.
TEST(SampleEndToEnd, TheFirstRaceIsARaceAgainstThreeGhosts) {
    test::TempDir dir;
    for (const auto& entry : fs::directory_iterator(SAMPLES_DIR))
        fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    const std::string first = sample_sources().front().name;  // the chooser lists by name
    const std::vector<GhostRun> runs = read_record_file(SAMPLES_DIR / (first + ".rec"));
    ASSERT_EQ(runs.size(), 3u);
    size_t longest = 0;
    for (const GhostRun& r : runs) longest = std::max(longest, r.bytes.size());

    std::ostringstream s;
    s << "wait 140\ntap RETURN\nwait 160\n";
    s << "tap DOWN\ntap RETURN\nwait 20\ntap RETURN\nwait 20\nshot selection.png\ntap DOWN\ntap RETURN\n";
    s << "wait " << 900 + 6 * (longest + 30) << "\n";
    s << "down ESC\nwait 10\nup ESC\nwait 200\n";
    const test::RunResult r = test::run_kvr(dir.path(), {"--trace=trace.csv", "--max-ticks=200000"}, s.str());
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The selection screen's course panel shows the course's map: a white
    // outline on the panel's blue.
    test::Image shot;
    ASSERT_TRUE(test::load_png(dir.file("selection.png"), shot));
    int outline = 0;
    for (int y = 268; y < 330; ++y)
        for (int x = 441; x < 539; ++x) outline += shot.at(x, y) == 0xFFFFFF;
    EXPECT_GT(outline, 100) << "no course map in the course panel";

    const std::vector<test::RaceTraceRow> rows = test::read_race_trace(dir.file("trace.csv"));
    ASSERT_FALSE(rows.empty()) << "no race was run";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k + 1));
        const std::vector<uint8_t>& bytes = runs[static_cast<size_t>(k)].bytes;
        std::vector<int> laps_done;
        int last_lap = -1, frames_seen = 0;
        for (const test::RaceTraceRow& row : rows) {
            if (row.slot != k + 1) continue;
            ++frames_seen;
            if (row.frame < static_cast<int>(bytes.size())) {
                ASSERT_EQ(row.control, bytes[static_cast<size_t>(row.frame)]) << "frame " << row.frame;
                if (row.frame > 30) {
                    ASSERT_GT(row.speed, 0) << "frame " << row.frame;
                }
            }
            if (row.lap > last_lap) {
                if (row.lap >= 1) laps_done.push_back(row.frame);
                last_lap = row.lap;
            }
        }
        EXPECT_GE(frames_seen, static_cast<int>(bytes.size()));
        ASSERT_EQ(laps_done.size(), 3u) << "laps completed";
        EXPECT_EQ(laps_done[2], static_cast<int>(bytes.size()) - 1);
        EXPECT_LT(laps_done[0], laps_done[1]);
        EXPECT_LT(laps_done[1], laps_done[2]);
    }
    // The player stood still all race.
    for (const test::RaceTraceRow& row : rows) {
        if (row.slot == 0) {
            ASSERT_EQ(row.lap, -1);
        }
    }
}

// The launcher creates the play directory, brings in the samples once and
// never replaces a file the player has there, whatever the case of its
// name; kvr then runs in that directory.
void check_launcher(const std::string& launcher, const std::string& play_env, const fs::path& play_dir,
                    const fs::path& home) {
    const std::vector<Source> sources = sample_sources();
    ASSERT_GE(sources.size(), 2u);
    const std::string mine = sources[0].name, twin = sources[1].name;
    fs::create_directories(play_dir);
    test::write_file((play_dir / (mine + ".rec")).string(), "my record");
    std::string lower = twin;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    test::write_file((play_dir / (lower + ".kvr")).string(), "my course");
    test::write_file((home / "script.txt").string(), "wait 150\nshot started.png\nquit\n");

    const std::string cmd = "env -u KVR_PLAY_DIR -u XDG_DATA_HOME HOME=" + test::shell_quote(home.string()) +
                            " " + play_env + " sh " + test::shell_quote(launcher) +
                            " --headless --script=" + test::shell_quote((home / "script.txt").string()) +
                            " >/dev/null 2>&1 </dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(fs::exists(play_dir / "started.png")) << "kvr did not run in the play directory";
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        if (s.name == twin) {
            EXPECT_FALSE(fs::exists(play_dir / (s.name + ".kvr")));
            EXPECT_FALSE(fs::exists(play_dir / (s.name + ".rec")));
            continue;
        }
        EXPECT_TRUE(test::read_file((play_dir / (s.name + ".kvr")).string()) ==
                    test::read_file((SAMPLES_DIR / (s.name + ".kvr")).string()));
        if (s.name == mine) continue;
        EXPECT_TRUE(test::read_file((play_dir / (s.name + ".rec")).string()) ==
                    test::read_file((SAMPLES_DIR / (s.name + ".rec")).string()));
    }
    EXPECT_EQ(test::read_file((play_dir / (mine + ".rec")).string()), "my record");
    EXPECT_EQ(test::read_file((play_dir / (lower + ".kvr")).string()), "my course");
}

TEST(SampleLauncher, BuildTreeLauncherSetsUpThePlayDirectory) {
    {
        SCOPED_TRACE("default: ~/.local/share/kvr");
        test::TempDir home;
        check_launcher(KVR_PLAY_SCRIPT, "", home.path() / ".local" / "share" / "kvr", home.path());
    }
    {
        SCOPED_TRACE("XDG_DATA_HOME");
        test::TempDir home;
        check_launcher(KVR_PLAY_SCRIPT, "XDG_DATA_HOME=" + test::shell_quote((home.path() / "data").string()),
                       home.path() / "data" / "kvr", home.path());
    }
}

TEST(SampleLauncher, InstalledGameStartsFromItsLauncher) {
    test::TempDir prefix;
    const std::string install = test::shell_quote(KVR_CMAKE_COMMAND) + " --install " +
                                test::shell_quote(KVR_BUILD_DIR) + " --prefix " +
                                test::shell_quote(prefix.path().string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    EXPECT_TRUE(fs::exists(prefix.path() / "bin" / "kvr"));
    for (const Source& s : sample_sources()) {
        EXPECT_TRUE(fs::exists(prefix.path() / "share" / "kvr" / "samples" / (s.name + ".kvr"))) << s.name;
        EXPECT_TRUE(fs::exists(prefix.path() / "share" / "kvr" / "samples" / (s.name + ".rec"))) << s.name;
    }
    test::TempDir home;
    check_launcher((prefix.path() / "bin" / "kvr-play").string(), "",
                   home.path() / ".local" / "share" / "kvr", home.path());
    // Through a link in another directory, as in ln -s PREFIX/bin/kvr-play ~/bin/.
    test::TempDir linked, home2;
    fs::create_symlink(prefix.path() / "bin" / "kvr-play", linked.path() / "kvr-play");
    check_launcher((linked.path() / "kvr-play").string(), "", home2.path() / ".local" / "share" / "kvr",
                   home2.path());
    // Without the game beside it the launcher says so and makes nothing.
    test::TempDir lone, home3;
    fs::copy_file(prefix.path() / "bin" / "kvr-play", lone.path() / "kvr-play");
    const std::string cmd =
        "env -u KVR_PLAY_DIR -u XDG_DATA_HOME HOME=" + test::shell_quote(home3.path().string()) + " sh " +
        test::shell_quote((lone.path() / "kvr-play").string()) + " >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(fs::exists(home3.path() / ".local" / "share" / "kvr"));
}

}  // namespace
