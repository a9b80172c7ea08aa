// The built-in "Demo signal": a synthetic 120 BPM groove (kick on every beat, snare on 2 and
// 4, hi-hats on the eighths, the first beat of a bar accented), for machines without any
// input. It runs through the same analysis as a captured device.
#pragma once

#include "model/types.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace gl::audio {

inline std::vector<model::Channel> demoChannels() { return {{"Left", true}, {"Right", true}}; }

class DemoGenerator {
public:
    static constexpr double kSampleRate = 48000;
    static constexpr double kBeatsPerMinute = 120;

    void fill(std::span<float> out) {
        const double beatSamples = kSampleRate * 60 / kBeatsPerMinute;
        for (float &v : out) {
            const double inBeat = std::fmod(static_cast<double>(n_), beatSamples);
            const auto beat = static_cast<uint64_t>(static_cast<double>(n_) / beatSamples);
            const double t = inBeat / kSampleRate; // seconds since the beat
            const double accent = beat % 4 == 0 ? 1.0 : 0.7;
            // Kick: a sine falling from 110 to 50 Hz.
            phase_ += 2 * std::numbers::pi * (50 + 60 * std::exp(-t * 30)) / kSampleRate;
            double s = accent * 0.6 * std::exp(-t * 9) * std::sin(phase_);
            // Snare on 2 and 4: a short noise burst.
            const double white = noise();
            if (beat % 2 == 1) s += 0.35 * std::exp(-t * 22) * white;
            // Hi-hats on the eighths: a very short burst of the noise's high part.
            const double eighth = std::fmod(inBeat, beatSamples / 2) / kSampleRate;
            s += 0.2 * std::exp(-eighth * 90) * (white - lastNoise_);
            lastNoise_ = white;
            v = static_cast<float>(s);
            ++n_;
        }
    }

private:
    double noise() {
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed_ >> 11) / 9007199254740992.0 * 2 - 1;
    }
    uint64_t n_ = 0;
    uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
    double phase_ = 0;
    double lastNoise_ = 0;
};

} // namespace gl::audio
