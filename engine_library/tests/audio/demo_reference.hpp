// The Demo signal's groove written out as its formula, sample by sample (an exp for each
// envelope, fmod for the time since the beat), to check the engine's cheaper generator
// against. It can start at any sample: its noise generator jumps ahead and the kick's phase
// there is summed per beat in long double.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace gltest {

class ReferenceDemo {
public:
    static constexpr double kRate = 48000;
    static constexpr double kBeatSamples = kRate * 60 / 120;

    explicit ReferenceDemo(uint64_t start = 0) : n_(start) {
        if (start == 0) return;
        seed_ = lcgJump(seed_, start - 1);
        lastNoise_ = noise();
        // The phase after sample start - 1: whole beats, then the part of this one.
        long double perBeat = 0, part = 0;
        const auto inBeat = static_cast<uint64_t>(std::fmod(static_cast<double>(start), kBeatSamples));
        for (uint64_t m = 0; m < static_cast<uint64_t>(kBeatSamples); ++m) {
            perBeat += increment(static_cast<double>(m));
            if (m + 1 == inBeat) part = perBeat;
        }
        const long double twoPi = 2 * std::numbers::pi_v<long double>;
        const auto beats = static_cast<long double>(start / static_cast<uint64_t>(kBeatSamples));
        phase_ = static_cast<double>(std::fmod(std::fmod(beats * perBeat, twoPi) + part, twoPi));
    }

    void fill(std::span<float> out) {
        for (float &v : out) {
            const double inBeat = std::fmod(static_cast<double>(n_), kBeatSamples);
            const auto beat = static_cast<uint64_t>(static_cast<double>(n_) / kBeatSamples);
            const double t = inBeat / kRate;
            const double accent = beat % 4 == 0 ? 1.0 : 0.7;
            phase_ += increment(inBeat);
            double s = accent * 0.6 * std::exp(-t * 9) * std::sin(phase_);
            const double white = noise();
            if (beat % 2 == 1) s += 0.35 * std::exp(-t * 22) * white;
            const double eighth = std::fmod(inBeat, kBeatSamples / 2) / kRate;
            s += 0.2 * std::exp(-eighth * 90) * (white - lastNoise_);
            lastNoise_ = white;
            v = static_cast<float>(s);
            ++n_;
        }
    }

private:
    static constexpr uint64_t kMul = 6364136223846793005ULL, kAdd = 1442695040888963407ULL;

    static double increment(double inBeat) {
        return 2 * std::numbers::pi * (50 + 60 * std::exp(-inBeat / kRate * 30)) / kRate;
    }
    // The seed after `steps` draws, by squaring the step (x -> kMul·x + kAdd).
    static uint64_t lcgJump(uint64_t seed, uint64_t steps) {
        uint64_t mul = 1, add = 0, stepMul = kMul, stepAdd = kAdd;
        for (; steps; steps >>= 1) {
            if (steps & 1) {
                mul *= stepMul;
                add = add * stepMul + stepAdd;
            }
            stepAdd = (stepMul + 1) * stepAdd;
            stepMul *= stepMul;
        }
        return mul * seed + add;
    }
    double noise() {
        seed_ = seed_ * kMul + kAdd;
        return static_cast<double>(seed_ >> 11) / 9007199254740992.0 * 2 - 1;
    }

    uint64_t n_;
    uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
    double phase_ = 0;
    double lastNoise_ = 0;
};

} // namespace gltest
