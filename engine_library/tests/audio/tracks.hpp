// Generated test signals: click tracks, a drum loop, tones, silence and white noise,
// as mono float samples; also written as WAV files for playing into a sound server.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace gltest::tracks {

// Each generator builds a whole buffer of seconds times rate samples, rounded down, and writeWav
// turns such a buffer into a file. The calls share no state: noise starts from the same seed in
// each one, so equal arguments give equal samples. A buffer does not carry its rate, so one made
// at another rate needs that rate passed to writeWav too.
inline constexpr double kRate = 48000;

struct Noise {
    uint64_t seed = 0x2545F4914F6CDD1DULL;
    double operator()() {
        // The unsigned product wraps modulo 2^64, which the generator relies on.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits fit a double exactly; dividing by 2^53 gives [0, 1), which is then
        // stretched to [-1, 1).
        return static_cast<double>(seed >> 11) / 9007199254740992.0 * 2 - 1;
    }
};

// 10 ms bursts of 2 kHz at every beat.
inline std::vector<float> clickTrack(double bpm, double seconds, double rate = kRate) {
    std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
    const double period = 60 / bpm * rate;
    // The start stays fractional so that rounding does not add up: at 130 bpm and 48 kHz the
    // period is about 22153.85, and clicks begin at 0, 22153 and 44307.
    for (double start = 0; start < static_cast<double>(out.size()); start += period)
        for (size_t i = 0; i < static_cast<size_t>(0.01 * rate); ++i) {
            const size_t at = static_cast<size_t>(start) + i;
            // A burst that begins near the end is cut off there.
            if (at < out.size()) out[at] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(i) / rate));
        }
    return out;
}

// A kick on 1 and 3, a snare on 2 and 4, closed hi-hats on the eighths.
inline std::vector<float> drumLoop(double bpm, double seconds, double rate = kRate) {
    std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
    const double beat = 60 / bpm * rate;
    Noise noise;
    double phase = 0, last = 0;
    for (size_t n = 0; n < out.size(); ++n) {
        const double inBeat = std::fmod(static_cast<double>(n), beat);
        // Counts beats from 0, so even indexes are beats 1 and 3.
        const auto index = static_cast<uint64_t>(static_cast<double>(n) / beat);
        const double t = inBeat / rate;
        const double white = noise();
        double s = 0;
        if (index % 2 == 0) {
            // The pitch falls from 120 Hz towards 50 Hz within the beat, so the phase is summed
            // sample by sample to keep the wave continuous.
            phase += 2 * std::numbers::pi * (50 + 70 * std::exp(-t * 35)) / rate;
            s += 0.7 * std::exp(-t * 8) * std::sin(phase);
        } else {
            s += 0.4 * std::exp(-t * 20) * white;
            // Lets the next kick start from phase zero again.
            phase = 0;
        }
        const double eighth = std::fmod(inBeat, beat / 2) / rate;
        // The difference of neighbouring noise samples favours high frequencies, which sets the
        // hat apart from the snare's plain noise.
        s += 0.15 * std::exp(-eighth * 80) * (white - last);
        last = white;
        out[n] = static_cast<float>(s);
    }
    return out;
}

inline std::vector<float> tone(double hz, double seconds, double amplitude = 0.5, double rate = kRate) {
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    return out;
}

inline std::vector<float> silence(double seconds, double rate = kRate) {
    return std::vector<float>(static_cast<size_t>(seconds * rate), 0.0f);
}

inline std::vector<float> whiteNoise(double seconds, double amplitude = 0.3, double rate = kRate) {
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    Noise noise;
    for (auto &v : out) v = static_cast<float>(amplitude * noise());
    return out;
}

// A 16-bit PCM WAV; mono samples go to every channel, or only to the listed one.
inline bool writeWav(const std::string &path, const std::vector<float> &mono, unsigned channels = 2,
                     int onlyChannel = -1, double rate = kRate) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    // Two bytes per sample and channel: 48000 mono samples in 2 channels make 192000 bytes.
    const uint32_t data = static_cast<uint32_t>(mono.size() * channels * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    for (float v : mono)
        for (unsigned c = 0; c < channels; ++c) {
            // Channels count from 0; the ones not chosen get silence, which keeps the frames
            // whole.
            const float x = onlyChannel < 0 || static_cast<int>(c) == onlyChannel ? v : 0.0f;
            // Clamping comes before scaling, so 1.5 becomes 32767 instead of overflowing 16 bits.
            const auto s = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, x)) * 32767));
            std::fwrite(&s, 2, 1, f);
        }
    return std::fclose(f) == 0;
}

} // namespace gltest::tracks
