// One row of the accuracy table: beat marks (frame numbers at 60 per second) against the truth.
#pragma once

#include "tracks.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace glbench {

struct Track {
    std::string name;
    std::vector<float> samples;
    double bpm; // 0: no beat
};

// The tracks of the accuracy table, each `seconds` long.
inline std::vector<Track> accuracyTracks(double seconds) {
    namespace tracks = gltest::tracks;
    return {
        {"click 90", tracks::clickTrack(90, seconds), 90},     {"click 120", tracks::clickTrack(120, seconds), 120},
        {"click 128", tracks::clickTrack(128, seconds), 128},  {"click 174", tracks::clickTrack(174, seconds), 174},
        {"drum loop 120", tracks::drumLoop(120, seconds), 120}, {"silence", tracks::silence(seconds), 0},
        {"white noise", tracks::whiteNoise(seconds), 0},
    };
}

inline void printAccuracyHeader() {
    std::printf("%-14s %8s %9s %8s %7s %9s %10s %8s\n", "track", "true bpm", "found bpm", "error", "octave",
                "first(s)", "downbeats", "beats");
}

// Counts from `settle` frames after `start` on (the tempo settles in about 4 s); true when within
// the goals: 2 % of the tempo, no octave error, a downbeat every fourth beat, no beats without a beat.
inline bool printAccuracyRow(const std::string &name, double bpm, const std::vector<uint64_t> &beats,
                             const std::vector<uint64_t> &downbeats, uint64_t start, uint64_t settle = 360) {
    std::vector<uint64_t> settled, settledDown;
    for (uint64_t b : beats)
        if (b >= start + settle) settled.push_back(b);
    for (uint64_t b : downbeats)
        if (b >= start + settle) settledDown.push_back(b);
    const double found = settled.size() > 1 ? 60.0 * static_cast<double>(settled.size() - 1) * 60 /
                                                  static_cast<double>(settled.back() - settled.front())
                                            : 0;
    const double error = bpm > 0 ? (found - bpm) / bpm * 100 : 0;
    const double ratio = bpm > 0 && found > 0 ? found / bpm : 1;
    const bool octave = std::fabs(ratio - 2) < 0.1 || std::fabs(ratio - 0.5) < 0.05;
    bool everyFourth = settledDown.size() > 1;
    for (size_t i = 1; i < settledDown.size(); ++i) {
        size_t between = 0;
        for (uint64_t b : settled) between += b >= settledDown[i - 1] && b < settledDown[i];
        everyFourth = everyFourth && between == 4;
    }
    const double first = beats.empty() ? 0 : static_cast<double>(beats.front() - start) / 60;
    const bool ok = bpm > 0 ? std::fabs(error) <= 2 && !octave && everyFourth : beats.empty();
    std::printf("%-14s %8.1f %9.2f %7.2f%% %7s %9.2f %10s %8zu %s\n", name.c_str(), bpm, found, error,
                octave ? "yes" : "no", first, bpm > 0 ? (everyFourth ? "every 4th" : "WRONG") : "-", beats.size(),
                ok ? "" : "FAIL");
    return ok;
}

} // namespace glbench
