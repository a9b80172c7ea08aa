// Beat tracking on generated tracks: beats per second against the truth, octave errors,
// downbeat spacing, beats where there are none. Offline, hop by hop as the engine feeds it.
#include "audio/analysis.hpp"
#include "tracks.hpp"

#include <cmath>
#include <cstdio>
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
    std::vector<Track> all = {
        {"click 90", tracks::clickTrack(90, seconds), 90},     {"click 120", tracks::clickTrack(120, seconds), 120},
        {"click 128", tracks::clickTrack(128, seconds), 128},  {"click 174", tracks::clickTrack(174, seconds), 174},
        {"drum loop 120", tracks::drumLoop(120, seconds), 120}, {"silence", tracks::silence(seconds), 0},
        {"white noise", tracks::whiteNoise(seconds), 0},
    };
    std::printf("%-14s %8s %9s %8s %7s %9s %10s %8s\n", "track", "true bpm", "found bpm", "error", "octave",
                "first(s)", "downbeats", "beats");
    int failures = 0;
    for (const auto &t : all) {
        gl::audio::SignalAnalyzer analyzer(tracks::kRate);
        const size_t hop = analyzer.hopSize();
        std::vector<size_t> beats, downbeats;
        for (size_t f = 0; (f + 1) * hop <= t.samples.size(); ++f) {
            const auto r = analyzer.process(std::span<const float>(t.samples.data() + f * hop, hop));
            if (r.beat) beats.push_back(f);
            if (r.downbeat) downbeats.push_back(f);
        }
        // Counted from 6 s on (the tempo settles from about 4 s).
        std::vector<size_t> settled, settledDown;
        for (size_t b : beats) if (b >= 360) settled.push_back(b);
        for (size_t b : downbeats) if (b >= 360) settledDown.push_back(b);
        const double found = settled.size() > 1 ? 60.0 * static_cast<double>(settled.size() - 1) * 60 /
                                                      static_cast<double>(settled.back() - settled.front())
                                                : 0;
        const double error = t.bpm > 0 ? (found - t.bpm) / t.bpm * 100 : 0;
        const double ratio = t.bpm > 0 && found > 0 ? found / t.bpm : 1;
        const bool octave = std::fabs(ratio - 2) < 0.1 || std::fabs(ratio - 0.5) < 0.05;
        bool everyFourth = settledDown.size() > 1;
        for (size_t i = 1; i < settledDown.size(); ++i) {
            size_t between = 0;
            for (size_t b : settled) between += b >= settledDown[i - 1] && b < settledDown[i];
            everyFourth = everyFourth && between == 4;
        }
        const double first = beats.empty() ? 0 : static_cast<double>(beats.front()) / 60;
        const bool ok = t.bpm > 0 ? std::fabs(error) <= 2 && !octave && everyFourth : beats.empty();
        failures += !ok;
        std::printf("%-14s %8.1f %9.2f %7.2f%% %7s %9.2f %10s %8zu %s\n", t.name.c_str(), t.bpm, found, error,
                    octave ? "yes" : "no", first, t.bpm > 0 ? (everyFourth ? "every 4th" : "WRONG") : "-", beats.size(),
                    ok ? "" : "FAIL");
    }
    return failures ? 1 : 0;
}
