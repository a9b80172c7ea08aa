#include "audio/analysis.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace gl::audio {

struct SignalAnalyzer::Fft {
    explicit Fft(size_t n) : config(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr)), out(n / 2 + 1) {
        if (!config) throw std::runtime_error("cannot set up the FFT");
    }
    ~Fft() { kiss_fftr_free(config); }
    kiss_fftr_cfg config;
    std::vector<kiss_fft_cpx> out;
};

namespace {

constexpr double kOnsetDelayCorrection = 0.3;

// About 21 ms: short enough for a prompt onset, long enough for the low band.
size_t windowFor(double sampleRate) {
    size_t n = 256;
    while (static_cast<double>(n) < sampleRate * 0.021) n *= 2;
    return n;
}

double checkedRate(double rate) {
    if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate))
        throw std::invalid_argument("a sample rate of " + std::to_string(rate) + " Hz cannot be analysed (" +
                                    std::to_string(static_cast<int>(kMinSampleRate)) + " to " +
                                    std::to_string(static_cast<int>(kMaxSampleRate)) + " Hz)");
    return rate;
}

// Frames from a sound to the peak of its onset strength: the window's centre passes it half a
// window after it starts, less what the log compression shows early (measured on clicks).
double onsetDelay(size_t window, size_t hop) {
    return 0.5 * static_cast<double>(window) / static_cast<double>(hop) + kOnsetDelayCorrection;
}

// The tracker's coarse spectrum: log-spaced bands over the notes of chords and bass lines.
constexpr double kTimbreLowHz = 30, kTimbreHighHz = 5000;

double toLevel(double meanSquare) {
    // A full-scale sine has a mean square of 1/2.
    const double db = 10 * std::log10(std::max(meanSquare, 1e-30) / 0.5);
    return std::clamp(100 * (1 - db / kFloorDb), 0.0, 100.0);
}

} // namespace

float clampedDb(double db, float floor) {
    if (!std::isfinite(db)) return db > 0 ? 20.0f : floor;
    return static_cast<float>(std::clamp(db, static_cast<double>(floor), 20.0));
}

SignalAnalyzer::SignalAnalyzer(double sampleRate)
    : sampleRate_(checkedRate(sampleRate)), hop_(static_cast<size_t>(std::lround(sampleRate_ / kAnalysisFramesPerSecond))),
      tracker_(kAnalysisFramesPerSecond, onsetDelay(windowFor(sampleRate_), hop_)) {
    const size_t n = windowFor(sampleRate);
    window_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
        windowPower_ += static_cast<double>(window_[i]) * window_[i];
    }
    buffer_.assign(n, 0.0f);
    frame_.resize(n);
    logMagnitude_.assign(n / 2 + 1, 0.0f);
    previousLog_.assign(n / 2 + 1, 0.0f);
    fft_ = std::make_unique<Fft>(n);
    const double binHz = sampleRate / static_cast<double>(n);
    auto bin = [&](double hz) { return std::min(n / 2 + 1, static_cast<size_t>(std::lround(hz / binHz))); };
    bandBins_ = {1, bin(kLowMidLowHz), bin(kMidLowMidHighHz), bin(kMidHighHighHz), n / 2 + 1};
    timbreBand_.assign(n / 2 + 1, 255);
    for (size_t k = 1; k <= n / 2; ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz < kTimbreLowHz || hz >= kTimbreHighHz) continue;
        const auto b = static_cast<size_t>(static_cast<double>(BeatTracker::kTimbreBands) * std::log(hz / kTimbreLowHz) /
                                           std::log(kTimbreHighHz / kTimbreLowHz));
        timbreBand_[k] = static_cast<unsigned char>(std::min(b, BeatTracker::kTimbreBands - 1));
        ++timbreBins_[timbreBand_[k]];
    }
}

SignalAnalyzer::~SignalAnalyzer() = default;

AnalysisFrame SignalAnalyzer::process(std::span<const float> hop) {
    const size_t n = buffer_.size();
    // Slide the window by the hop (a hop longer than the window keeps its newest part).
    const size_t take = std::min(hop.size(), n);
    std::move(buffer_.begin() + static_cast<std::ptrdiff_t>(take), buffer_.end(), buffer_.begin());
    double hopSquare = 0;
    for (size_t i = 0; i < take; ++i) {
        const float s = hop[hop.size() - take + i];
        const float v = std::isfinite(s) ? std::clamp(s, -4.0f, 4.0f) : 0.0f;
        buffer_[n - take + i] = v;
        hopSquare += static_cast<double>(v) * v;
    }
    for (size_t i = 0; i < n; ++i) frame_[i] = buffer_[i] * window_[i];
    kiss_fftr(fft_->config, frame_.data(), fft_->out.data());

    // Band power as the mean square of the signal in the band (Parseval over the window).
    std::array<double, 4> power{};
    timbre_.fill(0);
    double flux = 0;
    std::array<double, BeatTracker::kBands> bandFlux{};
    for (size_t b = 0; b < 4; ++b) {
        for (size_t k = bandBins_[b]; k < bandBins_[b + 1]; ++k) {
            const double re = fft_->out[k].r, im = fft_->out[k].i;
            const double m2 = re * re + im * im;
            power[b] += m2;
            // Onsets: the rise of the log-compressed spectrum (spectral flux).
            const float lm = static_cast<float>(std::log1p(100 * std::sqrt(m2) / static_cast<double>(n)));
            const double rise = std::max(0.0f, lm - previousLog_[k]);
            flux += rise;
            bandFlux[b] += rise;
            previousLog_[k] = lm;
            if (timbreBand_[k] != 255) timbre_[timbreBand_[k]] += lm;
        }
        power[b] *= 2 / (static_cast<double>(n) * windowPower_);
    }
    const double bins = static_cast<double>(bandBins_[4] - bandBins_[0]);
    flux /= bins;
    for (size_t b = 0; b < 4; ++b) bandFlux[b] /= std::max<double>(1, static_cast<double>(bandBins_[b + 1] - bandBins_[b]));
    // The first hop rises from the silence the window starts with: music that starts with the
    // stream keeps its first onset (a slow piece has few to spare for its first tempo).
    const double hopDb = 10 * std::log10(std::max(hopSquare / static_cast<double>(std::max<size_t>(take, 1)), 1e-30) / 0.5);
    for (size_t b = 0; b < timbre_.size(); ++b) timbre_[b] /= static_cast<float>(std::max(1u, timbreBins_[b]));
    return finish(power, flux, bandFlux, static_cast<double>(hop.size()) / sampleRate_, hopDb > -60, false);
}

AnalysisFrame SignalAnalyzer::gap() {
    // The window, the spectrum the next onsets rise from and the coarse spectrum stay as they were.
    return finish({}, 0, {}, static_cast<double>(hop_) / sampleRate_, false, true);
}

AnalysisFrame SignalAnalyzer::finish(const std::array<double, 4> &power, double flux,
                                     const std::array<double, BeatTracker::kBands> &bandFlux, double dt, bool audible,
                                     bool gap) {
    AnalysisFrame &f = state_;
    f.instant = {toLevel(power[3]), toLevel(power[2]), toLevel(power[1]), toLevel(power[0])};
    for (size_t a = 0; a < kAverageSeconds.size(); ++a) {
        const double alpha = first_ ? 1.0 : 1 - std::exp(-dt / kAverageSeconds[a]);
        auto &avg = f.averages[a];
        avg.high += (f.instant.high - avg.high) * alpha;
        avg.midHigh += (f.instant.midHigh - avg.midHigh) * alpha;
        avg.midLow += (f.instant.midLow - avg.midLow) * alpha;
        avg.low += (f.instant.low - avg.low) * alpha;
    }
    // Reference: the recent peak of the shortest average, falling back over about 10 s, and
    // never below 1, so the normalised histories always have a positive divisor.
    const double fall = std::exp(-dt / 10.0);
    auto follow = [&](double &ref, double level) { ref = std::max({1.0, level, ref * fall}); };
    follow(f.reference.high, f.averages[0].high);
    follow(f.reference.midHigh, f.averages[0].midHigh);
    follow(f.reference.midLow, f.averages[0].midLow);
    follow(f.reference.low, f.averages[0].low);

    const auto beat = tracker_.process(flux, bandFlux, timbre_, audible, gap);
    f.beat = beat.beat;
    f.downbeat = beat.downbeat;
    first_ = false;
    return f;
}

} // namespace gl::audio
