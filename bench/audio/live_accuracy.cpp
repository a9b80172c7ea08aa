// The accuracy table through the real capture path: each generated track written as a WAV, played
// into the test session's null sink with paplay, and the engine's beat marks taken from its signal
// stream while it plays. Needs the test sound server (bench/audio/run.sh).
#include "beat_stats.hpp"
#include "live_engine.hpp"
#include "tracks.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 16;
    const std::string dir = glbench::startLiveEngine();
    if (dir.empty()) return 2;

    const auto all = glbench::accuracyTracks(seconds);
    glbench::printAccuracyHeader();
    int failures = 0;
    for (const auto &t : all) {
        const auto items = glbench::playCaptured(dir + "/track.wav", t.samples);
        // Marks of the frames while it played; the first second of quiet after the previous track
        // still carries that track's beats, so counting starts a little later than offline.
        std::vector<uint64_t> beats, downbeats;
        uint64_t start = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].isMessage(GL_ACTION_SUCCESS)) continue;
            const auto &frame = items[i].payload().items;
            const auto n = static_cast<uint64_t>(frame.at(0).integer);
            if (i == 0) start = n;
            if (n < start + 90) continue;
            if (frame.at(1).typedCount) beats.push_back(n);
            if (frame.at(2).typedCount) downbeats.push_back(n);
        }
        failures += !glbench::printAccuracyRow(t.name, t.bpm, beats, downbeats, start);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures ? 1 : 0;
}
