// Beat tracking on generated tracks: beats per second against the truth, octave errors,
// downbeat spacing, beats where there are none. Offline, hop by hop as the engine feeds it.
#include "audio/analysis.hpp"
#include "beat_stats.hpp"
#include "tracks.hpp"

#include <string>
#include <vector>

namespace tracks = gltest::tracks;

int main() {
    const double seconds = 30;
    const auto all = glbench::accuracyTracks(seconds);
    glbench::printAccuracyHeader();
    int failures = 0;
    for (const auto &t : all) {
        gl::audio::SignalAnalyzer analyzer(tracks::kRate);
        const size_t hop = analyzer.hopSize();
        std::vector<uint64_t> beats, downbeats;
        for (size_t f = 0; (f + 1) * hop <= t.samples.size(); ++f) {
            const auto r = analyzer.process(std::span<const float>(t.samples.data() + f * hop, hop));
            if (r.beat) beats.push_back(f);
            if (r.downbeat) downbeats.push_back(f);
        }
        failures += !glbench::printAccuracyRow(t.name, t.bpm, beats, downbeats, 0);
    }
    return failures ? 1 : 0;
}
