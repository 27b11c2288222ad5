// A whole three-lap race with three ghosts:
// - BM_ThreeLapRace: in-process, the frame loop's work without its waits:
//   every frame drawn on the flipped page, the player's recorded controls
//   applied, the frame recorded, the three ghosts stepped, the end tests;
// - BM_HeadlessRace: the real program, `kvr --headless`, from the title
//   menu through the selection, the countdown, the race and the goal
//   run-out to the results; the time is the child process's CPU time
//   (user + system), measured with wait4.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_course.h"
#include "game/controls.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "platform/draw.h"
#include "platform/video.h"
#include "scene/cockpit.h"
#include "screens/picture.h"
#include "screens/race_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The frame budget of the default pacing (-t5 measured as quick).
constexpr uint16_t FRAME_BUDGET = 5;
constexpr int PLAYER_MODEL = 1;  // the machine the program starts with

void BM_ThreeLapRace(benchmark::State& state) {
    const std::string label = kvr::bench::load_bench_course();
    const std::vector<uint8_t> plan = kvr::bench::player_plan(PLAYER_MODEL);
    int frames = 0;
    for (auto _ : state) {
        kvr::bikes[0].model = PLAYER_MODEL;
        kvr::setup_race();
        // What the countdown leaves at the green light.
        kvr::race_clock = 0;
        kvr::set_clip_window(0, 0, 639, 199);
        frames = 0;
        for (uint8_t c : plan) {
            kvr::page_toggle ^= 1;
            kvr::set_draw_page(kvr::page_toggle);
            kvr::draw_race_frame();
            kvr::race_clock = kvr::advance_race_clock(kvr::race_clock, FRAME_BUDGET);
            kvr::current_slot = 0;
            kvr::control_word = c;
            kvr::update_bike();
            kvr::record_frame();
            kvr::step_rivals();
            benchmark::DoNotOptimize(kvr::engine_tone_divisor(kvr::bikes[0].rpm));
            ++frames;
            if (kvr::race_end_test() != kvr::RaceEnd::None) break;
        }
        kvr::end_recording();
        benchmark::ClobberMemory();
    }
    kvr::set_clip_window(0, 0, 639, 399);
    state.SetLabel(label + (kvr::bikes[0].lap == 3 ? ", won" : ", not finished"));
    state.counters["frames"] = frames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ThreeLapRace)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The headless program.

void put_word(std::string& out, int16_t v) {
    out.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
    out.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
}

// The loaded course as a course file, and its ghost runs as a record file.
void write_course_files(const fs::path& dir) {
    const int e = kvr::EDGES_PER_POINT * kvr::bench::course_sections();
    std::string course;
    for (int16_t w :
         {kvr::StartPose.heading, kvr::StartPose.x, int16_t{0}, kvr::StartPose.z, static_cast<int16_t>(e)})
        put_word(course, w);
    for (const int16_t* a : {kvr::edge_x, kvr::edge_y, kvr::edge_z})
        for (int i = 0; i <= e; ++i) put_word(course, a[i]);
    std::ofstream(dir / "BENCH.KVR", std::ios::binary) << course;
    std::string record;
    for (int k = 0; k < 3; ++k) {
        const int n = kvr::run_frames(kvr::ghost_runs[k]);
        put_word(record, kvr::bikes[k + 1].model);
        put_word(record, static_cast<int16_t>(n));
        record.append(reinterpret_cast<const char*>(kvr::ghost_runs[k]), static_cast<size_t>(n) + 1);
    }
    std::ofstream(dir / "BENCH.rec", std::ios::binary) << record;
}

// Title menu to the green light: Race, then Course, the only course, and
// Race Start. Returns the script's virtual time in Ticks.
uint64_t to_race(std::ostringstream& s) {
    s << "wait 150\ntap RETURN\nwait 160\n"
         "tap DOWN\ntap RETURN\nwait 20\ntap RETURN\nwait 20\ntap DOWN\ntap RETURN\n";
    return 150 + 6 + 160 + 6 + 6 + 20 + 6 + 20 + 6 + 6;
}

struct ChildRun {
    int status = -1;
    double cpu_seconds = 0;
    long max_rss_kb = 0;
};

ChildRun run_headless(const fs::path& dir, const std::string& script, const std::string& trace) {
    std::ofstream(dir / "script.txt") << script;
    std::vector<std::string> args = {KVR_BINARY, "--headless", "--script=script.txt"};
    if (!trace.empty()) args.push_back("--trace=" + trace);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun r;
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    fs::current_path(old);
    if (spawned != 0) return r;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.max_rss_kb = usage.ru_maxrss;
    return r;
}

// The tick of the first race frame's control read, from the trace.
uint64_t first_frame_tick(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    std::getline(in, line);  // header
    if (!std::getline(in, line)) return 0;
    const size_t a = line.find(','), b = line.find(',', a + 1);
    return a == std::string::npos ? 0 : std::stoull(line.substr(a + 1, b - a - 1));
}

void BM_HeadlessRace(benchmark::State& state) {
    char pattern[] = "/tmp/kvr-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const fs::path dir = pattern;
    const std::string label = kvr::bench::load_bench_course();
    write_course_files(dir);
    // The player's ride on the course exactly as the program loads it.
    std::snprintf(kvr::course_file_name, sizeof kvr::course_file_name, "%s", "BENCH   .KVR");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const int loaded = kvr::load_course();
    fs::current_path(old);
    // The same controls held key for key: the frame loop's filter passes
    // them unchanged (they never hold a gear key two frames running).
    const std::vector<uint8_t> plan = kvr::bench::player_plan(PLAYER_MODEL);
    kvr::setup_race();
    kvr::bikes[0].model = PLAYER_MODEL;
    for (uint8_t c : plan) {
        kvr::current_slot = 0;
        kvr::control_word = kvr::filter_player_controls(c);
        kvr::update_bike();
    }
    if (loaded != 0 || kvr::bikes[0].lap != 3) {
        state.SkipWithError("the planned ride does not finish three laps");
        fs::remove_all(dir);
        return;
    }

    // A probe run to find when the first frame reads its controls.
    std::ostringstream probe;
    to_race(probe);
    probe << "wait 1200\n";
    run_headless(dir, probe.str(), "probe.csv");
    const uint64_t r0 = first_frame_tick(dir / "probe.csv");
    if (r0 == 0) {
        state.SkipWithError("the probe race did not start");
        fs::remove_all(dir);
        return;
    }

    // Keys change half-way between two control reads (frames are 6 Ticks).
    std::ostringstream s;
    uint64_t now = to_race(s);
    auto until = [&](uint64_t t) {
        if (t > now) s << "wait " << (t - now) << "\n";
        now = t > now ? t : now;
    };
    static constexpr struct {
        uint16_t bit;
        const char* key;
    } KEYS[] = {{kvr::CTL_ACCEL, "X"},     {kvr::CTL_BRAKE, "Z"}, {kvr::CTL_LEFT, "LEFT"},
                {kvr::CTL_RIGHT, "RIGHT"}, {kvr::CTL_UP, "UP"},   {kvr::CTL_DOWN, "DOWN"}};
    uint16_t held = 0;
    for (size_t k = 0; k <= plan.size(); ++k) {
        const uint16_t want = k < plan.size() ? plan[k] : 0;
        if (want == held) continue;
        until(r0 + 6 * k - 3);
        for (const auto& key : KEYS) {
            if ((held & key.bit) && !(want & key.bit)) s << "up " << key.key << "\n";
            if (!(held & key.bit) && (want & key.bit)) s << "down " << key.key << "\n";
        }
        held = want;
    }
    // The goal run-out, then the results until the end of the script.
    until(r0 + 6 * (plan.size() + 40));
    s << "tap RETURN\nwait 300\n";

    double total = 0;
    long rss = 0;
    for (auto _ : state) {
        const ChildRun r = run_headless(dir, s.str(), "trace.csv");
        if (r.status != 0) {
            state.SkipWithError("kvr failed");
            break;
        }
        state.SetIterationTime(r.cpu_seconds);
        total += r.cpu_seconds;
        rss = r.max_rss_kb;
    }
    // The trace of the last run: was the race won, and in how many frames?
    std::ifstream trace(dir / "trace.csv");
    std::string line;
    int race_frames = 0;
    bool won = false;
    while (std::getline(trace, line)) {
        if (line.find(",race,0,") != std::string::npos) ++race_frames;
        if (line.find(",goal,0,") != std::string::npos) won = true;
    }
    state.SetLabel(label + (won ? ", won" : ", not finished") + ", whole run from the title menu");
    state.counters["race_frames"] = race_frames;
    state.counters["max_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_HeadlessRace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
