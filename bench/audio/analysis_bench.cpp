// CPU time of one analysis hop (1/60 s of 48 kHz mono: spectrum, bands, averages, onsets,
// tempo every sixth hop, the beat clock and its phase once a beat) beside the previous analysis
// on the same track; and of one hop of the Demo signal, as the engine generates it and as its
// formula reads (the ratio is what the idle engine saves).
#include "audio/analysis.hpp"
#include "audio/demo_signal.hpp"
#include "demo_reference.hpp"
#include "previous/analysis.hpp"
#include "tracks.hpp"

#include <benchmark/benchmark.h>

namespace {

template <typename Analyzer>
void BM_AnalysisHop(benchmark::State &state) {
    const auto track = gltest::tracks::drumLoop(120, 20);
    Analyzer analyzer(gltest::tracks::kRate);
    const size_t hop = analyzer.hopSize();
    size_t at = 0;
    for (auto _ : state) {
        if (at + hop > track.size()) at = 0;
        benchmark::DoNotOptimize(analyzer.process(std::span<const float>(track.data() + at, hop)));
        at += hop;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AnalysisHop<gl::audio::SignalAnalyzer>)->Name("BM_AnalysisHop")->MinTime(2.0);
// The analysis before the beats were predicted, on the same track in the same run: the baseline.
BENCHMARK(BM_AnalysisHop<glbench::previous::SignalAnalyzer>)->Name("BM_AnalysisHopPrevious")->MinTime(2.0);

template <typename Generator>
void BM_DemoHop(benchmark::State &state) {
    Generator generator;
    std::vector<float> hop(800);
    for (auto _ : state) {
        generator.fill(hop);
        benchmark::DoNotOptimize(hop.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DemoHop<gl::audio::DemoGenerator>)->Name("BM_DemoHop")->MinTime(1.0);
BENCHMARK(BM_DemoHop<gltest::ReferenceDemo>)->Name("BM_DemoHopByFormula")->MinTime(1.0);

} // namespace
