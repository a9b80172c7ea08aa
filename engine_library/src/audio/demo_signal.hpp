// The built-in "Demo signal": a synthetic 120 BPM groove (kick on every beat, snare on 2 and
// 4, hi-hats on the eighths, the first beat of a bar accented), for machines without any
// input. It runs through the same analysis as a captured device.
//
// It plays while the application idles, so it is cheap: each envelope is an exponential
// decay, kept as a value multiplied by its constant per-sample factor and reset where its
// beat or eighth starts; sample counters stand for the time since the beat. The kick's
// phase stays within [-π, π): its precision does not fade over hours, and the sine of a
// small angle is the quick one.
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
    static constexpr uint32_t kBeatSamples = 24000;
    static_assert(kBeatSamples == kSampleRate * 60 / kBeatsPerMinute);
    static constexpr uint32_t kEighthSamples = kBeatSamples / 2;

    void fill(std::span<float> out) {
        constexpr double kTwoPi = 2 * std::numbers::pi;
        constexpr double kRadiansPerHz = kTwoPi / kSampleRate;
        for (float &v : out) {
            if (inBeat_ == kBeatSamples) {
                inBeat_ = 0;
                ++beat_;
            }
            if (inBeat_ == 0) {
                sweep_ = 1;
                kick_ = (beat_ % 4 == 0 ? 1.0 : 0.7) * 0.6; // the bar's first beat accented
                snare_ = beat_ % 2 == 1 ? 0.35 : 0.0;        // on 2 and 4
                hat_ = 0.2;
            } else if (inBeat_ == kEighthSamples) {
                hat_ = 0.2;
            }
            // Kick: a sine falling from 110 to 50 Hz.
            phase_ += kRadiansPerHz * (50 + 60 * sweep_);
            if (phase_ >= std::numbers::pi) phase_ -= kTwoPi;
            double s = kick_ * std::sin(phase_);
            // Snare: a short noise burst; hi-hat: a very short burst of the noise's high part.
            const double white = noise();
            s += snare_ * white;
            s += hat_ * (white - lastNoise_);
            lastNoise_ = white;
            v = static_cast<float>(s);
            sweep_ *= sweepDecay_;
            kick_ *= kickDecay_;
            snare_ *= snareDecay_;
            hat_ *= hatDecay_;
            ++inBeat_;
        }
    }

private:
    double noise() {
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed_ >> 11) / 9007199254740992.0 * 2 - 1;
    }
    // Per-sample factors of e^(-rate·t).
    const double sweepDecay_ = std::exp(-30 / kSampleRate);
    const double kickDecay_ = std::exp(-9 / kSampleRate);
    const double snareDecay_ = std::exp(-22 / kSampleRate);
    const double hatDecay_ = std::exp(-90 / kSampleRate);
    uint64_t beat_ = 0;
    uint32_t inBeat_ = 0; // samples since the beat started
    uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
    double phase_ = 0;
    double sweep_ = 0, kick_ = 0, snare_ = 0, hat_ = 0; // the envelopes, set where they start
    double lastNoise_ = 0;
};

} // namespace gl::audio
