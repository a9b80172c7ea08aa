// The analysis of the input signal, one frame per hop: the four band levels with their
// averages and reference levels, and beats and downbeats. No threads here: the input
// runs it on its analysis thread, the tests and benchmarks call it directly.
#pragma once

#include "audio/beat_tracker.hpp"
#include "model/types.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace gl::audio {

// The rate of the signal stream: one analysis frame per hop of 1/60 s.
inline constexpr double kAnalysisFramesPerSecond = 60;

// The sample rates analysed: the hop and window follow the rate (a hop of at least 64 samples).
inline constexpr double kMinSampleRate = 4000;
inline constexpr double kMaxSampleRate = 1536000;

// Band edges in Hz: low | mid-low | mid-high | high.
inline constexpr double kLowMidLowHz = 150;
inline constexpr double kMidLowMidHighHz = 800;
inline constexpr double kMidHighHighHz = 5000;

// Levels are 0 to 100: dB relative to a full-scale sine mapped from kFloorDb (0) to 0 dB (100).
inline constexpr double kFloorDb = -80;

// Time constants of average1 to average5, in seconds.
inline constexpr std::array<double, 5> kAverageSeconds = {0.05, 0.1, 0.25, 0.5, 1.0};

struct AnalysisFrame {
    model::FourBandEq instant;
    std::array<model::FourBandEq, 5> averages;
    model::FourBandEq reference;
    bool beat = false;
    bool downbeat = false;
};

class SignalAnalyzer {
public:
    // Any rate from kMinSampleRate to kMaxSampleRate; others throw std::invalid_argument.
    explicit SignalAnalyzer(double sampleRate);
    ~SignalAnalyzer();
    SignalAnalyzer(const SignalAnalyzer &) = delete;
    SignalAnalyzer &operator=(const SignalAnalyzer &) = delete;

    double sampleRate() const { return sampleRate_; }
    // Samples per analysis frame.
    size_t hopSize() const { return hop_; }
    size_t windowSize() const { return window_.size(); }

    // One hop of mono samples (hopSize() of them; NaN and infinities count as silence).
    AnalysisFrame process(std::span<const float> hop);
    // A hop whose samples never came (a stalled capture): its levels are silence, but the tracker
    // hears nothing new in it and the samples after it are compared with those before, so the
    // sound's return is no onset (it would be taken for an accent on whatever beat it falls).
    AnalysisFrame gap();

    const BeatTracker &tracker() const { return tracker_; }

private:
    struct Fft;
    AnalysisFrame finish(const std::array<double, 4> &power, double flux, const std::array<double, BeatTracker::kBands> &bandFlux,
                         double dt, bool audible, bool gap);
    double sampleRate_;
    size_t hop_;
    std::vector<float> window_;  // Hann
    std::vector<float> buffer_;  // the last windowSize() samples, oldest first
    std::vector<float> frame_;   // windowed
    std::vector<float> logMagnitude_;
    std::vector<float> previousLog_;
    std::unique_ptr<Fft> fft_;
    std::array<size_t, 5> bandBins_{}; // first bin of each band, then the end
    std::vector<unsigned char> timbreBand_; // per bin: its band of the tracker's coarse spectrum
    std::array<float, BeatTracker::kTimbreBands> timbre_{};
    std::array<unsigned, BeatTracker::kTimbreBands> timbreBins_{};
    double windowPower_ = 0;
    BeatTracker tracker_;
    AnalysisFrame state_;
    bool first_ = true;
};

// A level in dB that a meter can show: finite, never below floor (silence, NaN) or above +20.
float clampedDb(double db, float floor);

} // namespace gl::audio
