// The one main of the benchmark binary; every other bench/*.cpp only
// registers its benchmarks. After the usual table it prints the targets:
// each measured figure beside its limit or its reference, with the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// CPU time per iteration in nanoseconds (for manual-time benchmarks, the
// time they reported), by benchmark name; the median of the repetitions
// when the run repeats.
std::map<std::string, double> g_times;
std::vector<std::string> g_order;

class TargetReporter : public benchmark::ConsoleReporter {
public:
    explicit TargetReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            // With repetitions, the median stands for the benchmark.
            std::string name = r.benchmark_name();
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name != "median") continue;
                name = r.run_name.str();
                medians_.insert(name);
            } else if (medians_.count(name)) {
                continue;
            }
            const double unit = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            // Manual-time benchmarks report a process's CPU time as their
            // real time.
            const bool manual = name.find("/manual_time") != std::string::npos;
            if (!g_times.count(name)) g_order.push_back(name);
            g_times[name] = (manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) * unit;
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::set<std::string> medians_;
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string ns_text(double ns) {
    char buf[32];
    if (ns >= 1e8) std::snprintf(buf, sizeof buf, "%.2f s", ns / 1e9);
    else if (ns >= 1e5) std::snprintf(buf, sizeof buf, "%.3f ms", ns / 1e6);
    else std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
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
                    ns_text(g_times[name]).c_str(), ns_text(ref).c_str(), ratio, limit, met ? "met" : "MISSED");
    }
}

// Every benchmark whose name starts with `prefix`, against a time limit.
void time_target(const char* what, const std::string& prefix, double limit_ns) {
    for (const std::string& name : g_order) {
        if (!starts_with(name, prefix)) continue;
        const bool met = g_times[name] < limit_ns;
        g_missed += met ? 0 : 1;
        ++g_measured;
        std::printf("  %-34s %-30s %10s  (under %s)  %s\n", what, name.c_str(), ns_text(g_times[name]).c_str(),
                    ns_text(limit_ns).c_str(), met ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colours only on a terminal (a custom reporter does not see the
    // --benchmark_color flag).
    TargetReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTargets (CPU time per iteration):\n");
    ratio_target("race frame / page clear", "BM_RaceFrame", "BM_ClearPage", 10.0);
    ratio_target("fill_polygon / SDL_RenderGeometry", "BM_FillPolygonSet", "BM_SdlRenderGeometrySet", 1.0);
    time_target("compose + scale to 1280x800", "BM_ComposeAndScale", 1e6);
    time_target("three-lap race, in-process", "BM_ThreeLapRace", 1e9);
    time_target("three-lap race, headless kvr", "BM_HeadlessRace", 1e9);
    if (g_measured == 0) std::printf("  (no target measured in this run)\n");
    else std::printf("%s\n", g_missed == 0 ? "All targets met." : "Some targets MISSED.");
    return 0;
}
