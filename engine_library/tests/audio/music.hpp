// Music with known beats: short pieces in a few styles written as MIDI here, rendered with
// fluidsynth and the General MIDI soundfont, cached in the build tree. The MIDI's tempo map gives
// every beat's and every bar's time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "tracks.hpp"

namespace gltest::music {

inline constexpr double kRate = 48000;
inline constexpr const char *kSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Note {
    double beat;   // from the start, in beats
    double length; // in beats
    int channel;   // 9: drums
    int key;
    int velocity;
};

struct Program {
    int channel, program;
    double beat = 0; // from this beat on
};

struct Piece {
    std::string name;
    int beatsPerBar = 4;
    // Tempo segments: from this beat on, this tempo.
    std::vector<std::pair<double, double>> tempi;
    std::vector<Note> notes;
    std::vector<Program> programs;
    double beats = 0;                          // length in beats
    double firstBar = 0;                       // the beat of the first downbeat (after a pickup)

    // The time of a beat position, in seconds.
    double timeOf(double beat) const {
        double t = 0;
        for (size_t i = 0; i < tempi.size(); ++i) {
            const double from = tempi[i].first;
            const double to = i + 1 < tempi.size() ? tempi[i + 1].first : 1e9;
            if (beat <= from) break;
            t += (std::min(beat, to) - from) * 60 / tempi[i].second;
        }
        return t;
    }
    std::vector<double> beatTimes() const {
        std::vector<double> out;
        for (int b = 0; b < static_cast<int>(beats); ++b) out.push_back(timeOf(b));
        return out;
    }
    std::vector<double> downbeatTimes() const {
        std::vector<double> out;
        for (double b = firstBar; b < beats; b += beatsPerBar) out.push_back(timeOf(b));
        return out;
    }
    double bpmAt(double seconds) const {
        double bpm = tempi.front().second;
        for (const auto &[from, tempo] : tempi)
            if (timeOf(from) <= seconds) bpm = tempo;
        return bpm;
    }

    // A standard MIDI file (format 0, 480 ticks a beat).
    std::string midi() const {
        constexpr int kTicks = 480;
        struct Event {
            int64_t tick;
            int order; // offs before ons at the same tick
            std::string bytes;
        };
        std::vector<Event> events;
        for (const auto &[beat, bpm] : tempi) {
            const auto us = static_cast<uint32_t>(std::lround(60e6 / bpm));
            events.push_back({std::lround(beat * kTicks), 0,
                              std::string{'\xff', '\x51', '\x03', static_cast<char>(us >> 16), static_cast<char>(us >> 8),
                                          static_cast<char>(us)}});
        }
        for (const auto &g : programs)
            events.push_back({std::lround(g.beat * kTicks), 0,
                              std::string{static_cast<char>(0xc0 | g.channel), static_cast<char>(g.program)}});
        for (const auto &n : notes) {
            const auto on = std::lround(n.beat * kTicks);
            const auto off = std::max<int64_t>(on + 1, std::lround((n.beat + n.length) * kTicks));
            events.push_back({on, 2,
                              std::string{static_cast<char>(0x90 | n.channel), static_cast<char>(n.key),
                                          static_cast<char>(n.velocity)}});
            events.push_back({off, 1,
                              std::string{static_cast<char>(0x90 | n.channel), static_cast<char>(n.key), '\0'}});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event &a, const Event &b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
        std::string track;
        int64_t last = 0;
        for (const auto &e : events) {
            uint64_t delta = static_cast<uint64_t>(e.tick - last), buffer = delta & 0x7f;
            last = e.tick;
            while (delta >>= 7) buffer = (buffer << 8) | 0x80 | (delta & 0x7f);
            for (;; buffer >>= 8) {
                track += static_cast<char>(buffer & 0xff);
                if (!(buffer & 0x80)) break;
            }
            track += e.bytes;
        }
        track += std::string{'\0', '\xff', '\x2f', '\0'};
        auto be32 = [](uint32_t v) {
            return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                               static_cast<char>(v)};
        };
        return std::string("MThd") + be32(6) + std::string{'\0', '\0', '\0', '\1', '\x01', '\xe0'} + "MTrk" +
               be32(static_cast<uint32_t>(track.size())) + track;
    }
};

namespace detail {

// The chords the pieces cycle through, a bar each: A minor, F, C, G (root, then a triad above).
inline const int kChords[4][4] = {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}};

constexpr int kKick = 36, kSideStick = 37, kSnare = 38, kClap = 39, kClosedHat = 42, kOpenHat = 46, kCrash = 49;

inline Piece start(std::string name, double seconds, double bpm, int beatsPerBar) {
    Piece p;
    p.name = std::move(name);
    p.beatsPerBar = beatsPerBar;
    p.tempi = {{0, bpm}};
    p.beats = std::floor(seconds * bpm / 60 / beatsPerBar) * beatsPerBar;
    p.programs = {{0, 0}, {1, 33}, {2, 48}}; // piano, fingered bass, strings
    return p;
}

inline void drum(Piece &p, double beat, int key, int velocity) { p.notes.push_back({beat, 0.1, 9, key, velocity}); }

// A chord held over the bar (strings), its root on the bass at the given beats of the bar.
inline void harmony(Piece &p, int bar, double from, double length, std::initializer_list<double> bassBeats) {
    const auto &chord = kChords[bar % 4];
    for (int i = 1; i < 4; ++i) p.notes.push_back({from, length, 2, chord[i], 60});
    for (double b : bassBeats) p.notes.push_back({from + b, 0.9, 1, chord[0] - 12, 95});
}

} // namespace detail

// Four on the floor: kick on every beat, claps on 2 and 4, hi-hats between, a chord a bar.
inline Piece house(double seconds, double bpm = 124) {
    using namespace detail;
    Piece p = start("house", seconds, bpm, 4);
    for (int bar = 0; bar * 4 < p.beats; ++bar) {
        const double b0 = bar * 4.0;
        if (bar % 4 == 0) drum(p, b0, kCrash, 90);
        for (int b = 0; b < 4; ++b) {
            drum(p, b0 + b, kKick, 120);
            if (b % 2) drum(p, b0 + b, kClap, 95);
            drum(p, b0 + b + 0.5, kOpenHat, 70);
            drum(p, b0 + b + 0.25, kClosedHat, 45);
            drum(p, b0 + b + 0.75, kClosedHat, 45);
        }
        harmony(p, bar, b0, 4, {0.5, 1.5, 2.5, 3.5});
    }
    return p;
}

// Kick on 1 and 3, snare on 2 and 4, eighth hi-hats; bass on 1 and 3, a chord a bar.
inline Piece backbeat(double seconds, double bpm = 100) {
    using namespace detail;
    Piece p = start("backbeat", seconds, bpm, 4);
    for (int bar = 0; bar * 4 < p.beats; ++bar) {
        const double b0 = bar * 4.0;
        for (int b = 0; b < 4; ++b) {
            drum(p, b0 + b, b % 2 ? kSnare : kKick, b % 2 ? 100 : 115);
            drum(p, b0 + b, kClosedHat, 60);
            drum(p, b0 + b + 0.5, kClosedHat, 50);
        }
        harmony(p, bar, b0, 4, {0, 2});
        const auto &chord = kChords[bar % 4];
        for (int i = 1; i < 4; ++i) p.notes.push_back({b0, 1.8, 0, chord[i] + 12, 80});
    }
    return p;
}

// Three beats a bar: the bass on one, the chord on two and three (piano only).
inline Piece waltz(double seconds, double bpm = 150) {
    using namespace detail;
    Piece p = start("waltz", seconds, bpm, 3);
    for (int bar = 0; bar * 3 < p.beats; ++bar) {
        const double b0 = bar * 3.0;
        const auto &chord = kChords[bar % 4];
        p.notes.push_back({b0, 0.9, 0, chord[0] - 12, 110});
        p.notes.push_back({b0, 0.9, 0, chord[0], 100});
        for (int b = 1; b < 3; ++b)
            for (int i = 1; i < 4; ++i) p.notes.push_back({b0 + b, 0.5, 0, chord[i], 70});
    }
    return p;
}

// Six-eight: two beats a bar, each of three eighths; kick on one, snare on two.
inline Piece sixEight(double seconds, double bpm = 96) {
    using namespace detail;
    Piece p = start("six-eight", seconds, bpm, 2);
    for (int bar = 0; bar * 2 < p.beats; ++bar) {
        const double b0 = bar * 2.0;
        const auto &chord = kChords[bar % 4];
        drum(p, b0, kKick, 115);
        drum(p, b0 + 1, kSnare, 95);
        for (int e = 0; e < 6; ++e) {
            drum(p, b0 + e / 3.0, kClosedHat, e % 3 ? 45 : 70);
            p.notes.push_back({b0 + e / 3.0, 0.3, 0, chord[1 + e % 3] + (e < 3 ? 0 : 12), 70});
        }
        p.notes.push_back({b0, 1.9, 1, chord[0] - 12, 100});
    }
    return p;
}

// Drum and bass: kick on 1 and the "and" of 3, snare on 2 and 4, a bass note a bar.
inline Piece drumAndBass(double seconds, double bpm = 174) {
    using namespace detail;
    Piece p = start("drum and bass", seconds, bpm, 4);
    for (int bar = 0; bar * 4 < p.beats; ++bar) {
        const double b0 = bar * 4.0;
        drum(p, b0, kKick, 120);
        drum(p, b0 + 2.5, kKick, 110);
        drum(p, b0 + 1, kSnare, 110);
        drum(p, b0 + 3, kSnare, 110);
        for (int e = 0; e < 8; ++e) drum(p, b0 + e * 0.5, kClosedHat, e % 2 ? 45 : 65);
        harmony(p, bar, b0, 4, {0});
    }
    return p;
}

// A slow ballad: piano in eighths over a chord a bar, a soft kick on 1 and 3, side stick on 2 and 4.
inline Piece ballad(double seconds, double bpm = 72) {
    using namespace detail;
    Piece p = start("ballad", seconds, bpm, 4);
    for (int bar = 0; bar * 4 < p.beats; ++bar) {
        const double b0 = bar * 4.0;
        const auto &chord = kChords[bar % 4];
        for (int b = 0; b < 4; ++b) drum(p, b0 + b, b % 2 ? kSideStick : kKick, b % 2 ? 70 : 90);
        for (int e = 0; e < 8; ++e) p.notes.push_back({b0 + e * 0.5, 0.5, 0, chord[1 + e % 3] + 12, e % 2 ? 55 : 75});
        p.notes.push_back({b0, 3.9, 1, chord[0] - 12, 90});
        for (int i = 1; i < 4; ++i) p.notes.push_back({b0, 4, 2, chord[i], 50});
    }
    return p;
}

// House at one tempo, then at another from a bar on.
inline Piece tempoChange(double seconds, double from = 112, double to = 128) {
    Piece first = house(seconds / 2, from);
    Piece second = house(seconds / 2, to);
    const double offset = first.beats;
    for (auto n : second.notes) {
        n.beat += offset;
        first.notes.push_back(n);
    }
    first.tempi.push_back({offset, to});
    first.beats += second.beats;
    first.name = "tempo change";
    return first;
}

// Piano chords on every beat without drums, then the drums come in.
inline Piece drumlessIntro(double seconds, double bpm = 120, double introSeconds = 8) {
    using namespace detail;
    Piece p = start("drumless intro", seconds, bpm, 4);
    const int introBars = static_cast<int>(std::round(introSeconds * bpm / 60 / 4));
    for (int bar = 0; bar * 4 < p.beats; ++bar) {
        const double b0 = bar * 4.0;
        const auto &chord = kChords[bar % 4];
        for (int b = 0; b < 4; ++b)
            for (int i = 1; i < 4; ++i) p.notes.push_back({b0 + b, 0.6, 0, chord[i], b ? 60 : 80});
        p.notes.push_back({b0, 1.9, 1, chord[0] - 12, 95});
        p.notes.push_back({b0 + 2, 1.9, 1, chord[0] - 12, 85});
        if (bar < introBars) continue;
        for (int b = 0; b < 4; ++b) {
            drum(p, b0 + b, b % 2 ? kSnare : kKick, 110);
            drum(p, b0 + b + 0.5, kClosedHat, 55);
        }
    }
    return p;
}

inline std::vector<Piece> all(double seconds) {
    return {house(seconds),  backbeat(seconds), waltz(seconds),       sixEight(seconds),
            drumAndBass(seconds), ballad(seconds), tempoChange(seconds), drumlessIntro(seconds)};
}

// Whether pieces can be rendered here (fluidsynth and the soundfont installed).
inline bool canRender() {
    return std::filesystem::exists(kSoundfont) && std::system("command -v fluidsynth >/dev/null 2>&1") == 0;
}

// In a test: skips it where pieces cannot be rendered, or fails it where `CI` is set.
#define GLTEST_REQUIRE_RENDERING()                                                                                     \
    do {                                                                                                               \
        if (!gltest::music::canRender()) {                                                                             \
            if (std::getenv("CI")) FAIL() << "fluidsynth or " << gltest::music::kSoundfont << " missing (scripts/setup.sh)"; \
            GTEST_SKIP() << "fluidsynth or " << gltest::music::kSoundfont << " missing (scripts/setup.sh)";            \
        }                                                                                                              \
    } while (false)

// Reads a 16-bit PCM WAV into mono floats (`count` frames from frame `from`, or to its end); empty
// when it is not one.
inline std::vector<float> readWav(const std::string &path, size_t from = 0, size_t count = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    auto read = [&](size_t bytes) {
        std::string b(bytes, '\0');
        in.read(b.data(), static_cast<std::streamsize>(bytes));
        b.resize(static_cast<size_t>(in.gcount()));
        return b;
    };
    auto u32 = [](const std::string &b, size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
        return v;
    };
    const std::string riff = read(12);
    if (riff.size() < 12 || riff.compare(0, 4, "RIFF") || riff.compare(8, 4, "WAVE")) return {};
    unsigned channels = 0, bits = 0;
    for (;;) {
        const std::string chunk = read(8);
        if (chunk.size() < 8) return {};
        const size_t size = u32(chunk, 4);
        if (chunk.compare(0, 4, "data") == 0) {
            if (channels == 0 || bits != 16) return {};
            const size_t frames = size / (2 * channels);
            if (from >= frames) return {};
            count = std::min(count, frames - from);
            in.seekg(static_cast<std::streamoff>(from * 2 * channels), std::ios::cur);
            const std::string data = read(count * 2 * channels);
            std::vector<float> out(data.size() / (2 * channels));
            for (size_t f = 0; f < out.size(); ++f) {
                double sum = 0;
                for (unsigned c = 0; c < channels; ++c) {
                    const size_t i = 2 * (f * channels + c);
                    sum += static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(data[i]) |
                                                                      static_cast<unsigned char>(data[i + 1]) << 8));
                }
                out[f] = static_cast<float>(sum / channels / 32768);
            }
            return out;
        }
        const std::string body = read(size + (size & 1));
        if (body.size() < size) return {};
        if (chunk.compare(0, 4, "fmt ") == 0 && size >= 16) {
            channels = static_cast<unsigned char>(body[2]);
            bits = static_cast<unsigned char>(body[14]);
        }
    }
}

namespace detail {

// Renders MIDI to a WAV at `wav` (written under another name first, so a reader never sees half of one).
inline bool renderMidi(const std::string &midi, const std::filesystem::path &wav) {
    const std::string stem = wav.stem().string() + "." + std::to_string(::getpid());
    const auto mid = wav.parent_path() / (stem + ".mid");
    std::ofstream(mid, std::ios::binary) << midi;
    const auto partial = wav.parent_path() / (stem + ".part.wav");
    const std::string command = std::string("fluidsynth -ni -q -g 0.6 -r 48000 -F '") + partial.string() + "' '" +
                                kSoundfont + "' '" + mid.string() + "' >/dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    std::error_code ec;
    std::filesystem::remove(mid, ec);
    if (ok) std::filesystem::rename(partial, wav, ec);
    return ok && !ec;
}

} // namespace detail

// The piece rendered to mono samples at kRate, cached under `cacheDir` by the MIDI's content;
// empty when it cannot be rendered.
inline std::vector<float> render(const Piece &piece, const std::filesystem::path &cacheDir) {
    const std::string midi = piece.midi();
    std::filesystem::create_directories(cacheDir);
    const auto wav = cacheDir / (std::to_string(std::hash<std::string>{}(midi)) + ".wav");
    if (!std::filesystem::exists(wav) && !detail::renderMidi(midi, wav)) return {};
    return readWav(wav.string());
}

// Many pieces rendered by one run of the synthesizer (loading the soundfont is most of a run's time),
// one after another in one MIDI file, each cut out and cached on its own. The synthesizer's clock
// slips a little at every change of tempo, so where a piece starts is found in the sound: a click
// alone in the silence before it, at a whole number of its own beats (no change of tempo between).
// Empty when they cannot be rendered.
inline std::vector<std::vector<float>> renderAll(const std::vector<Piece> &pieces, const std::filesystem::path &cacheDir) {
    constexpr double kTail = 0.5;
    Piece all;
    std::vector<double> clickBeats; // beats from each piece's click to its start
    for (const auto &piece : pieces) {
        // The sound of the piece before dies away over 2.5 s, the click's over 2 s.
        const double bpm = piece.tempi.front().second;
        const double before = std::ceil(2.5 * bpm / 60), after = std::ceil(2 * bpm / 60);
        all.tempi.push_back({all.beats, bpm});
        all.notes.push_back({all.beats + before, 0.1, 9, 37, 127});
        all.beats += before + after;
        clickBeats.push_back(after);
        for (size_t i = 1; i < piece.tempi.size(); ++i) all.tempi.push_back({all.beats + piece.tempi[i].first, piece.tempi[i].second});
        for (auto n : piece.notes) {
            n.beat += all.beats;
            all.notes.push_back(n);
        }
        for (auto g : piece.programs) {
            g.beat += all.beats;
            all.programs.push_back(g);
        }
        all.beats += piece.beats;
    }
    const std::string midi = all.midi();
    const std::string key = std::to_string(std::hash<std::string>{}(midi));
    std::filesystem::create_directories(cacheDir);
    auto cut = [&](size_t i) { return cacheDir / (key + "-" + std::to_string(i) + ".wav"); };
    bool cached = true;
    for (size_t i = 0; i < pieces.size(); ++i) cached = cached && std::filesystem::exists(cut(i));
    if (!cached) {
        const auto whole = cacheDir / (key + "." + std::to_string(::getpid()) + ".all.wav");
        bool ok = detail::renderMidi(midi, whole);
        size_t at = 0; // where the search for the next click starts, in frames of the whole
        for (size_t i = 0; i < pieces.size() && ok; ++i) {
            // The click: the first sample far above the quiet before it (1.5 s after the last beat
            // before, the sound of that piece has died down).
            const double spb = 60 / pieces[i].tempi.front().second;
            const auto length = static_cast<size_t>((pieces[i].timeOf(pieces[i].beats) + kTail) * kRate);
            const auto window = static_cast<size_t>((5 + 2 * clickBeats[i]) * spb * kRate) + length;
            const auto sound = readWav(whole.string(), at, window);
            // The quiet is taken 2 ms behind, so the click's own attack does not raise it.
            constexpr size_t kBehind = 96;
            double quiet = 0;
            size_t click = static_cast<size_t>(0.2 * kRate);
            for (size_t k = 0; k + kBehind < std::min(click, sound.size()); ++k) quiet = std::max<double>(quiet, std::fabs(sound[k]));
            for (; click < sound.size(); ++click) {
                const double v = std::fabs(sound[click]);
                if (v > 0.05 && v > 20 * quiet) break;
                quiet = std::max<double>(quiet * 0.9999, std::fabs(sound[click - kBehind]));
            }
            // Its start: back to the end of the last millisecond below 0.002 (its attack takes about as long).
            for (size_t below = 0; click > 0 && below < kRate / 1000; --click)
                below = std::fabs(sound[click - 1]) < 0.002 ? below + 1 : 0;
            click += kRate / 1000;
            const auto start = click + static_cast<size_t>(std::lround(clickBeats[i] * spb * kRate));
            ok = start + length <= sound.size();
            if (!ok) break;
            const std::vector<float> samples(sound.begin() + static_cast<std::ptrdiff_t>(start),
                                             sound.begin() + static_cast<std::ptrdiff_t>(start + length));
            const auto partial = cacheDir / (key + "-" + std::to_string(i) + "." + std::to_string(::getpid()) + ".wav");
            ok = tracks::writeWav(partial.string(), samples, 1);
            if (ok) std::filesystem::rename(partial, cut(i));
            at += start + length + static_cast<size_t>(1.0 * kRate);
        }
        std::error_code ec;
        std::filesystem::remove(whole, ec);
        if (!ok) return {};
    }
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        out.push_back(readWav(cut(i).string()));
        if (out.back().empty()) return {};
    }
    return out;
}

} // namespace gltest::music
