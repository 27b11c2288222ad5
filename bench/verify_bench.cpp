// Verifying a run as the league does: a three-lap ghost run ridden through
// the verifier on the sample courses, one machine after another. One
// iteration is one verified run on one core; the target is at least 1000
// a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "game/race_state.h"
#include "game/record_file.h"
#include "game/run_verifier.h"

namespace {

namespace fs = std::filesystem;

// One recorded run paired with the bytes of the course it was ridden on; run ends with the RUN_END
// byte that sample_runs appends.
struct Case {
    std::vector<uint8_t> course, run;
    int model;
};

// Reads the whole file into memory. One that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<Case> sample_runs() {
    std::vector<Case> cases;
    std::vector<fs::path> courses;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR)) {
        if (e.path().extension() == ".kvr") courses.push_back(e.path());
    }
    // Directory order is unspecified, so sorting keeps the sequence of cases the same from run to
    // run.
    std::sort(courses.begin(), courses.end());
    for (const fs::path& c : courses) {
        // The record sits beside its course under the same stem: a.kvr goes with a.rec. Each block
        // in it becomes a case of its own.
        fs::path rec = c;
        rec.replace_extension(".rec");
        const std::vector<uint8_t> record = bytes_of(rec);
        for (const kvr::RecordBlock& b : kvr::decode_record(record.data(), record.size())) {
            Case k{bytes_of(c), b.frames, b.model};
            k.run.push_back(kvr::RUN_END);
            cases.push_back(std::move(k));
        }
    }
    return cases;
}

void BM_VerifyRun(benchmark::State& state) {
    // Loaded before the timed loop, so file reading and decoding stay out of the measurement.
    const std::vector<Case> cases = sample_runs();
    if (cases.empty()) {
        state.SkipWithError("no sample courses");
        return;
    }
    size_t i = 0, frames = 0;
    for (auto _ : state) {
        // Cycles through the cases: with 6 of them, the seventh iteration (i = 6) takes case 0
        // again.
        const Case& c = cases[i++ % cases.size()];
        const kvr::RunProof p =
            kvr::verify_run(c.course.data(), c.course.size(), c.model, c.run.data(), c.run.size());
        if (p.verdict != kvr::RunVerdict::Finished) state.SkipWithError("a sample run did not verify");
        frames += static_cast<size_t>(p.frames_ridden);
        benchmark::DoNotOptimize(p);
    }
    // One item per iteration, so the reported items per second are verified runs per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["frames_per_run"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VerifyRun);

}  // namespace
