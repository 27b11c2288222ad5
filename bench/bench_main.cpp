// The one main of the benchmark binary; every other bench/*.cpp only
// registers its benchmarks. After the usual table it prints the targets:
// each measured figure beside its limit or its reference, with the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_course.h"

namespace {

// CPU time per iteration in nanoseconds (for manual-time benchmarks, the
// time they reported), by benchmark name: with repetitions the best of
// them, the one least disturbed by whatever else the machine runs.
std::map<std::string, double> g_times;
std::vector<std::string> g_order;
// Counters by benchmark name and counter name, one value per repetition.
std::map<std::string, std::map<std::string, std::vector<double>>> g_counters;

// Shows the aggregates (mean, median, deviation) of repeated benchmarks
// and every run of the others, and keeps the times for the targets.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    explicit TargetReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1 && !r.error_occurred) {
                keep(r);
                continue;
            }
            if (r.run_type == Run::RT_Iteration) keep(r);
            shown.push_back(r);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

private:
    static void keep(const Run& r) {
        if (r.error_occurred || r.iterations == 0) return;
        const std::string name = r.run_name.str();
        const double unit = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        // Manual-time benchmarks report a process's CPU time as their real
        // time.
        const bool manual = name.find("/manual_time") != std::string::npos;
        const double t = (manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) * unit;
        for (const auto& [counter, value] : r.counters) g_counters[name][counter].push_back(value.value);
        if (!g_times.count(name)) {
            g_order.push_back(name);
            g_times[name] = t;
        } else if (t < g_times[name]) {
            g_times[name] = t;
        }
    }
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string ns_text(double ns) {
    char buf[32];
    if (ns >= 1e8)
        std::snprintf(buf, sizeof buf, "%.2f s", ns / 1e9);
    else if (ns >= 1e5)
        std::snprintf(buf, sizeof buf, "%.3f ms", ns / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    return buf;
}

int g_missed = 0;
int g_measured = 0;

// Every benchmark whose name starts with `prefix`, against the reference
// benchmark: met when subject / reference <= limit.
void ratio_target(const char* what, const std::string& prefix, const std::string& reference, double limit) {
    if (!g_times.count(reference)) return;
    const double ref = g_times[reference];
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix) || ref <= 0) continue;
        const double ratio = g_times[name] / ref;
        const bool met = ratio <= limit;
        g_missed += met ? 0 : 1;
        ++g_measured;
        std::printf("  %-34s %-30s %10s / %-10s = %6.2f  (at most %g)  %s\n", what, name.c_str(),
                    ns_text(g_times[name]).c_str(), ns_text(ref).c_str(), ratio, limit,
                    met ? "met" : "MISSED");
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every benchmark whose name starts with `prefix` that measured the ratio
// itself (counter `ratio`, with `part` and `whole` beside it): met when the
// median of its repetitions is at most limit.
void counter_target(const char* what, const std::string& prefix, const std::string& part,
                    const std::string& whole, const std::string& ratio, double limit) {
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix) || !g_counters[name].count(ratio)) continue;
        auto& c = g_counters[name];
        const double r = median(c[ratio]);
        const bool met = r <= limit;
        g_missed += met ? 0 : 1;
        ++g_measured;
        std::printf("  %-34s %-30s %10s / %-10s = %6.2f  (at most %g)  %s\n", what, name.c_str(),
                    ns_text(median(c[part]) * 1e3).c_str(), ns_text(median(c[whole]) * 1e3).c_str(), r, limit,
                    met ? "met" : "MISSED");
    }
}

// Every benchmark whose name starts with `prefix`, against a time limit.
void time_target(const char* what, const std::string& prefix, double limit_ns) {
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix)) continue;
        const bool met = g_times[name] < limit_ns;
        g_missed += met ? 0 : 1;
        ++g_measured;
        std::printf("  %-34s %-30s %10s  (under %s)  %s\n", what, name.c_str(),
                    ns_text(g_times[name]).c_str(), ns_text(limit_ns).c_str(), met ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --draw_race_frames=N: only draw N race frames at each place of the
    // frame benchmark, for counting their instructions (scripts/bench.sh
    // runs it under callgrind).
    if (argc == 2 && starts_with(argv[1], "--draw_race_frames=")) {
        kvr::bench::draw_course_frames(std::atoi(argv[1] + std::strlen("--draw_race_frames=")));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colours only on a terminal (a custom reporter does not see the
    // --benchmark_color flag).
    TargetReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTargets (CPU time per iteration, the best of the repetitions):\n");
    counter_target("race frame / page clear (median)", "BM_RaceFrameOnCourse", "frame_us", "clear_us",
                   "frame_per_clear", 10.0);
    ratio_target("fill_polygon / SDL_RenderGeometry", "BM_FillPolygonSet", "BM_SdlRenderGeometrySet", 1.0);
    ratio_target("compose + scale / 4 MB memset", "BM_ComposeAndScale", "BM_MemsetWindow", 2.5);
    time_target("three-lap race, in-process", "BM_ThreeLapRace", 1e9);
    time_target("three-lap race, headless kvr", "BM_HeadlessRace", 1e9);
    if (g_measured == 0)
        std::printf("  (no target measured in this run)\n");
    else
        std::printf("%s\n", g_missed == 0 ? "All targets met." : "Some targets MISSED.");
    return 0;
}
