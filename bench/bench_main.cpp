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
std::map<std::string, std::vector<double>> g_all_times;  // every repetition's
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
        g_all_times[name].push_back(t);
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

// The spread of a benchmark's repetitions: "min-max".
std::string spread(const std::vector<double>& v, double scale, const char* format) {
    if (v.size() < 2) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, *std::min_element(v.begin(), v.end()) * scale,
                  *std::max_element(v.begin(), v.end()) * scale);
    return buf;
}

void report(const char* what, const std::string& name, const std::string& figure, const std::string& range,
            const std::string& target, const char* today, bool met) {
    g_missed += met ? 0 : 1;
    ++g_measured;
    std::printf("  %-34s %-30s %-26s %-12s %-18s %-22s %s\n", what, name.c_str(), figure.c_str(),
                range.c_str(), target.c_str(), today, met ? "met" : "MISSED");
}

std::string limit_text(const char* how, double limit) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %g", how, limit);
    return buf;
}

// Every benchmark whose name starts with `prefix`, against the reference
// benchmark: met when subject / reference <= limit (the best of each).
void ratio_target(const char* what, const std::string& prefix, const std::string& reference, double limit,
                  const char* today) {
    if (!g_times.count(reference)) return;
    const double ref = g_times[reference];
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix) || ref <= 0) continue;
        const double ratio = g_times[name] / ref;
        char figure[64];
        std::snprintf(figure, sizeof figure, "%s / %s = %.2f", ns_text(g_times[name]).c_str(),
                      ns_text(ref).c_str(), ratio);
        report(what, name, figure, spread(g_all_times[name], 1 / ref, "%.2f-%.2f"),
               limit_text("at most", limit), today, ratio <= limit);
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
                    const std::string& whole, const std::string& ratio, double limit, const char* today) {
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix) || !g_counters[name].count(ratio)) continue;
        auto& c = g_counters[name];
        const double r = median(c[ratio]);
        char figure[64];
        std::snprintf(figure, sizeof figure, "%s / %s = %.2f", ns_text(median(c[part]) * 1e3).c_str(),
                      ns_text(median(c[whole]) * 1e3).c_str(), r);
        report(what, name, figure, spread(c[ratio], 1, "%.2f-%.2f"), limit_text("at most", limit), today,
               r <= limit);
    }
}

// Every benchmark whose name starts with `prefix`, against a time limit.
void time_target(const char* what, const std::string& prefix, double limit_ns, const char* today) {
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix)) continue;
        report(what, name, ns_text(g_times[name]), spread(g_all_times[name], 1e-6, "%.1f-%.1f ms"),
               "under " + ns_text(limit_ns), today, g_times[name] < limit_ns);
    }
}

// Every benchmark whose name starts with `prefix` against the reference,
// shown without a target.
void report_only(const char* what, const std::string& prefix, const std::string& reference) {
    if (!g_times.count(reference)) return;
    const double ref = g_times[reference];
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix) || ref <= 0) continue;
        char figure[64];
        std::snprintf(figure, sizeof figure, "%s / %s = %.2f", ns_text(g_times[name]).c_str(),
                      ns_text(ref).c_str(), g_times[name] / ref);
        std::printf("  %-34s %-30s %-26s %-12s %-18s %-22s\n", what, name.c_str(), figure,
                    spread(g_all_times[name], 1 / ref, "%.2f-%.2f").c_str(), "(no target)", "new");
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

    // "Today" is the version before the frame's prepared parts and the
    // window's one pass (c5f19d5), measured on the same 15-core machine.
    std::printf("\nTargets (CPU time per iteration, the best of the repetitions; the spread over them):\n");
    std::printf("  %-34s %-30s %-26s %-12s %-18s %-22s\n", "", "", "figure", "spread", "target", "today");
    counter_target("race frame / page clear (median)", "BM_RaceFrameOnCourse", "frame_us", "clear_us",
                   "frame_per_clear", 8.0, "11.4-13.5");
    counter_target("native 2560x1600 frame / memset", "BM_NativeRaceFrame", "frame_us", "memset_us",
                   "frame_per_memset", 8.0, "new");
    ratio_target("fill_polygon / SDL_RenderGeometry", "BM_FillPolygonSet", "BM_SdlRenderGeometrySet", 1.0,
                 "0.05");
    ratio_target("compose + scale / 4 MB memset", "BM_ComposeAndScale", "BM_MemsetWindow", 2.5, "5.1-6.8");
    ratio_target("compose + fit, 1920x1080 / memset", "BM_ComposeAndFit", "BM_MemsetWideWindow", 2.5, "new");
    report_only("compose + smooth, 1920x1080 / memset", "BM_ComposeAndSmooth", "BM_MemsetWideWindow");
    // 10 % of one core at 60 pictures a second leaves 1.67 ms a picture.
    time_target("smooth motion: a picture between frames", "BM_TweenPicture", 1e9 / 60 / 10, "new");
    time_target("three-lap race, in-process", "BM_ThreeLapRace", 1e9, "51-56 ms");
    time_target("three-lap race, headless kvr", "BM_HeadlessRace", 1e9, "72-80 ms");
    time_target("verify a three-lap run (1000 a second)", "BM_VerifyRun", 1e6, "new");
    if (g_measured == 0)
        std::printf("  (no target measured in this run)\n");
    else
        std::printf("%s\n", g_missed == 0 ? "All targets met." : "Some targets MISSED.");
    return 0;
}
