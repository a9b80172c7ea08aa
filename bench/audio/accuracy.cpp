// Beat tracking on generated tracks: beats per second against the truth, octave errors,
// downbeat spacing, beats where there are none. Offline, hop by hop as the engine feeds it.
#include "audio/analysis.hpp"
#include "beat_stats.hpp"
#include "tracks.hpp"

#include <string>
#include <vector>

namespace tracks = gltest::tracks;

int main() {
    struct Track {
        std::string name;
        std::vector<float> samples;
        double bpm;
    };
    const double seconds = 30;
    const std::vector<Track> all = {
        {"click 90", tracks::clickTrack(90, seconds), 90},     {"click 120", tracks::clickTrack(120, seconds), 120},
        {"click 128", tracks::clickTrack(128, seconds), 128},  {"click 174", tracks::clickTrack(174, seconds), 174},
        {"drum loop 120", tracks::drumLoop(120, seconds), 120}, {"silence", tracks::silence(seconds), 0},
        {"white noise", tracks::whiteNoise(seconds), 0},
    };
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
