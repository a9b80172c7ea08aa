// A corpus of rendered pieces (music.hpp) varied in what marks their beat and their bar: kick
// patterns, claps and snares on 2 and 4, bass and harmony changing on, before and off the one, an
// accent on the one in one band only, a metronome, pickups, swing, three, six-eight and twelve-eight,
// tempo changes up and down, 60 to 180 BPM, with and without drums.
//
// The pieces come in pairs that try the same thing in two ways (other tempo, instruments, pattern):
// the first of each pair is in the tuning half, the second in the held-out half. The tracker is tuned
// on the first half only; the held-out half tells whether that tuning holds on music it was not
// tuned on.
#pragma once

#include "beat_score.hpp"
#include "music.hpp"
#include "run_analysis.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace gltest::corpus {

using music::Piece;

inline bool heldOut(size_t index) { return index % 2 == 1; }

namespace detail {

// General MIDI drum keys.
constexpr int kKick = 36, kRim = 37, kSnare = 38, kClap = 39, kClosedHat = 42, kPedalHat = 44, kOpenHat = 46,
              kCrash = 49, kRide = 51, kTambourine = 54, kShaker = 70, kHighBlock = 76, kLowBlock = 77;

// Writes one bar of a piece; chords come from the piece's harmony (A minor, F, C, G in turn).
struct Bar {
    Piece &p;
    int index;       // of the bar, -1 for a pickup
    double at;       // its first beat
    double every;    // a new chord every so many beats (0: one chord throughout)
    double changeAt; // beats from the bar's start where the chord changes

    const int *chordAt(double beat) const {
        static constexpr int kChords[4][4] = {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}};
        if (every <= 0) return kChords[0];
        const auto n = static_cast<long>(std::floor((beat - p.firstBar - changeAt) / every + 1e-9));
        return kChords[((n % 4) + 4) % 4];
    }
    void drum(double beat, int key, int velocity) const { note(beat, 0.1, 9, key, velocity); }
    // The chord's three upper tones.
    void chord(double beat, double length, int channel, int velocity, int octave = 0) const {
        for (int i = 1; i < 4; ++i) note(beat, length, channel, chordAt(at + beat)[i] + 12 * octave, velocity);
    }
    // The chord's root an octave down, or `semitones` above it.
    void bass(double beat, double length, int velocity, int semitones = 0) const {
        note(beat, length, 1, chordAt(at + beat)[0] - 12 + semitones, velocity);
    }
    void note(double beat, double length, int channel, int key, int velocity) const {
        if (at + beat >= 0) p.notes.push_back({at + beat, length, channel, key, velocity});
    }
};

struct Recipe {
    const char *name;
    int beatsPerBar;
    std::vector<std::pair<int, double>> tempi; // from this bar on, this tempo
    int pickup;                                // beats before the first bar
    std::vector<music::Program> programs;
    double every, changeAt; // the harmony (see Bar)
    void (*bar)(const Bar &);
    double seconds = 20;
};

inline Piece build(const Recipe &s) {
    Piece p;
    p.name = s.name;
    p.beatsPerBar = s.beatsPerBar;
    p.firstBar = s.pickup;
    p.programs = s.programs;
    for (const auto &[bar, bpm] : s.tempi) p.tempi.push_back({bar ? s.pickup + bar * s.beatsPerBar : 0, bpm});
    p.beats = s.pickup;
    while (p.timeOf(p.beats) < s.seconds) p.beats += s.beatsPerBar;
    for (int bar = s.pickup ? -1 : 0; s.pickup + bar * s.beatsPerBar < p.beats; ++bar)
        s.bar({p, bar, static_cast<double>(s.pickup + bar * s.beatsPerBar), s.every, s.changeAt});
    return p;
}

// Swung eighths: the second of each pair two thirds of the way through its beat.
inline double swing(double beat) { return std::fmod(beat, 1.0) == 0.5 ? beat + 1.0 / 6 : beat; }

// Programs: 0 piano, 4 electric piano, 16 organ, 21 accordion, 25 steel guitar, 29 overdriven
// guitar, 32 acoustic bass, 33 fingered bass, 34 picked bass, 38 synth bass, 42 cello, 45 pizzicato,
// 48 strings, 61 brass, 89 warm pad.
inline std::vector<Recipe> recipes() {
    return {
        // Four on the floor.
        {"disco 118", 4, {{0, 118}}, 0, {{0, 4}, {1, 33}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 115);
                 b.drum(k, kClosedHat, 50);
                 b.drum(k + 0.5, kOpenHat, 75);
                 if (k % 2) b.drum(k, kSnare, 95);
             }
             for (int e = 0; e < 8; ++e) b.bass(e * 0.5, 0.4, e % 2 ? 85 : 100, e % 2 ? 12 : 0);
             b.chord(0, 4, 2, 60);
             if (b.index % 4 == 0) b.drum(0, kCrash, 90);
         }},
        {"house 126", 4, {{0, 126}}, 0, {{0, 0}, {1, 38}, {2, 89}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 120);
                 if (k % 2) b.drum(k, kClap, 100);
                 for (int s = 1; s < 4; ++s) b.drum(k + s * 0.25, s == 2 ? kOpenHat : kClosedHat, s == 2 ? 65 : 40);
                 b.bass(k + 0.5, 0.4, 100);
             }
             b.chord(0, 4, 2, 55);
             b.chord(1.5, 0.3, 0, 70, 1);
             b.chord(3.5, 0.3, 0, 70, 1);
         }},
        // A backbeat: kick on 1 and 3 (and between), snare on 2 and 4.
        {"rock 104", 4, {{0, 104}}, 0, {{0, 29}, {1, 34}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, k % 2 ? 105 : 118);
                 b.drum(k, kClosedHat, 60);
                 b.drum(k + 0.5, kClosedHat, 45);
             }
             for (int e = 0; e < 8; ++e) b.bass(e * 0.5, 0.4, 90);
             b.chord(0, 1.9, 0, 80, -1);
             b.chord(2, 1.9, 0, 75, -1);
         }},
        {"pop 92", 4, {{0, 92}}, 0, {{0, 0}, {1, 33}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (double k : {0.0, 1.5, 2.0}) b.drum(k, kKick, 112);
             for (int k = 0; k < 4; ++k) {
                 if (k % 2) b.drum(k, kSnare, 100);
                 b.drum(k, kClosedHat, 55);
                 b.drum(k + 0.5, kClosedHat, 40);
                 b.chord(k, 0.8, 0, k ? 65 : 75);
             }
             b.bass(0, 1.4, 95);
             b.bass(1.5, 0.4, 80);
             b.bass(2, 1.9, 90, 7);
         }},
        // Half-time and breakbeats.
        {"half-time 100", 4, {{0, 100}}, 0, {{0, 4}, {1, 38}, {2, 89}}, 4, 0,
         [](const Bar &b) {
             b.drum(0, kKick, 120);
             b.drum(1.75, kKick, 90);
             b.drum(2, kSnare, 110);
             for (int e = 0; e < 8; ++e) b.drum(e * 0.5, kClosedHat, e % 2 ? 40 : 55);
             b.bass(0, 1.6, 100);
             b.bass(1.75, 0.5, 85);
             b.chord(0, 4, 2, 55);
         }},
        {"breakbeat 96", 4, {{0, 96}}, 0, {{0, 16}, {1, 33}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (double k : {0.0, 0.5, 2.5}) b.drum(k, kKick, k ? 100 : 118);
             b.drum(1, kSnare, 110);
             b.drum(3, kSnare, 110);
             b.drum(1.75, kSnare, 45);
             b.drum(3.25, kSnare, 45);
             for (int e = 0; e < 8; ++e) b.drum(e * 0.5, kRide, e % 2 ? 45 : 60);
             b.bass(0, 1.4, 100);
             b.bass(2.5, 1.2, 90);
             b.chord(0, 3.9, 0, 60);
         }},
        // Claps or a snare on 2 and 4 and no kick: the bass and the chords mark the bar.
        {"claps 110", 4, {{0, 110}}, 0, {{0, 16}, {1, 33}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             b.drum(1, kClap, 105);
             b.drum(3, kClap, 105);
             for (int s = 0; s < 16; ++s) b.drum(s * 0.25, kShaker, s % 2 ? 30 : 45);
             b.bass(0, 0.9, 100);
             b.bass(2.5, 0.4, 80);
             b.chord(0, 4, 0, 60);
         }},
        {"snare 122", 4, {{0, 122}}, 0, {{0, 0}, {1, 32}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             b.drum(1, kSnare, 100);
             b.drum(3, kSnare, 100);
             for (int k = 0; k < 4; ++k) b.drum(k, kRide, 65);
             b.bass(0, 1.8, 100);
             b.bass(2, 1.8, 85, 7);
             b.chord(0, 4, 2, 60);
         }},
        // The bass and the chords change half a beat before the one.
        {"push 120", 4, {{0, 120}}, 0, {{0, 0}, {1, 33}, {2, 89}}, 4, -0.5,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 115);
                 b.drum(k + 0.5, kClosedHat, 60);
             }
             b.bass(-0.5, 1.0, 100);
             b.bass(1.5, 1.0, 85);
             b.chord(-0.5, 4, 2, 60);
             b.chord(-0.5, 0.4, 0, 75);
         }},
        {"push 96", 4, {{0, 96}}, 0, {{0, 0}, {1, 32}}, 4, -0.5,
         [](const Bar &b) {
             b.chord(-0.5, 1.4, 0, 80);
             b.chord(1, 0.9, 0, 60);
             b.chord(2, 0.9, 0, 65);
             b.chord(3, 0.4, 0, 60);
             b.bass(-0.5, 2.4, 95);
             b.bass(2, 1.4, 80);
         }},
        // The chords change on three, or the bass is syncopated: the drums mark the one.
        {"changes on three 108", 4, {{0, 108}}, 0, {{0, 4}, {1, 33}, {2, 48}}, 4, 2,
         [](const Bar &b) {
             b.drum(0, kKick, 122);
             b.drum(2.5, kKick, 85);
             b.drum(1, kSnare, 95);
             b.drum(3, kSnare, 95);
             for (int e = 0; e < 8; ++e) b.drum(e * 0.5, kClosedHat, e % 2 ? 40 : 55);
             if (b.index % 2 == 0) b.drum(0, kCrash, 95);
             b.bass(0, 1.9, 90);
             b.bass(2, 1.9, 95);
             b.chord(0, 2, 2, 55);
             b.chord(2, 2, 2, 60);
         }},
        {"syncopated bass 116", 4, {{0, 116}}, 0, {{0, 4}, {1, 34}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, k % 2 ? 100 : 115);
                 b.drum(k + 0.5, kClosedHat, 50);
             }
             b.bass(0, 0.6, 100);
             b.bass(0.75, 0.5, 85);
             b.bass(1.5, 0.5, 90, 7);
             b.bass(2.5, 0.5, 85);
             b.bass(3.25, 0.5, 85, 12);
             b.chord(1.5, 0.4, 0, 70);
             b.chord(3.5, 0.4, 0, 70);
         }},
        // One chord throughout, every beat alike but for an accent on the one in one band.
        {"crash on one 128", 4, {{0, 128}}, 0, {{1, 38}, {2, 89}}, 0, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 110);
                 b.drum(k + 0.5, kClosedHat, 55);
                 b.bass(k, 0.8, 85);
             }
             b.drum(0, kCrash, 100);
             b.chord(0, 4, 2, 50);
         }},
        {"stab on one 112", 4, {{0, 112}}, 0, {{1, 33}, {2, 89}, {3, 61}}, 0, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 110);
                 b.bass(k, 0.8, 85);
             }
             for (int e = 0; e < 8; ++e) b.drum(e * 0.5, kShaker, 45);
             b.chord(0, 0.5, 3, 100);
             b.chord(0, 4, 2, 45);
         }},
        // A metronome: every beat one sound, the one louder (or higher and louder).
        {"metronome 100", 4, {{0, 100}}, 0, {}, 0, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) b.drum(k, kHighBlock, k ? 75 : 127);
         },
         16},
        {"metronome 138", 4, {{0, 138}}, 0, {}, 0, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) b.drum(k, k ? kLowBlock : kHighBlock, k ? 90 : 120);
         },
         16},
        // Pickups before the first bar.
        {"pickup rock 112", 4, {{0, 112}}, 1, {{0, 29}, {1, 34}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             if (b.index < 0) {
                 b.drum(3, kSnare, 90);
                 b.drum(3.5, kSnare, 100);
                 return;
             }
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, k % 2 ? 100 : 118);
                 b.drum(k + 0.5, kClosedHat, 50);
             }
             if (b.index % 4 == 0) b.drum(0, kCrash, 95);
             b.bass(0, 1.4, 100);
             b.bass(2.5, 1.4, 90);
             b.chord(0, 3.9, 0, 75, -1);
         }},
        {"pickup 98", 4, {{0, 98}}, 3, {{0, 0}, {1, 32}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             if (b.index < 0) {
                 for (int k = 1; k < 4; ++k) b.note(k, 0.9, 0, 67 + 2 * k, 80);
                 return;
             }
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kRim : kKick, k % 2 ? 80 : 110);
                 b.drum(k, kClosedHat, 45);
             }
             b.chord(0, 1.9, 0, 70);
             b.chord(2, 1.9, 0, 65);
             b.bass(0, 1.9, 95);
             b.bass(2, 1.9, 85, 7);
         }},
        // Swing: the eighths long-short.
        {"swing 132", 4, {{0, 132}}, 0, {{0, 0}, {1, 32}}, 4, 0,
         [](const Bar &b) {
             for (double k : {0.0, 1.0, 1.5, 2.0, 3.0, 3.5}) b.drum(swing(k), kRide, std::fmod(k, 1.0) ? 50 : 70);
             b.drum(1, kPedalHat, 60);
             b.drum(3, kPedalHat, 60);
             static constexpr int kWalk[4] = {0, 3, 7, 10};
             for (int k = 0; k < 4; ++k) b.bass(k, 0.9, k ? 85 : 95, kWalk[k]);
             b.chord(0, 0.6, 0, 70);
             b.chord(swing(1.5), 0.3, 0, 60);
         }},
        {"shuffle 108", 4, {{0, 108}}, 0, {{0, 16}, {1, 33}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, k % 2 ? 100 : 115);
                 b.drum(k, kClosedHat, 55);
                 b.drum(swing(k + 0.5), kClosedHat, 40);
                 b.bass(k, 0.6, 90, k % 2 ? 7 : 0);
                 b.bass(swing(k + 0.5), 0.3, 75, k % 2 ? 9 : 4);
             }
             b.chord(0, 3.9, 0, 60);
         }},
        // Three beats a bar.
        {"waltz 138", 3, {{0, 138}}, 0, {{0, 21}, {1, 32}}, 3, 0,
         [](const Bar &b) {
             b.bass(0, 0.9, 105);
             b.chord(1, 0.5, 0, 70);
             b.chord(2, 0.5, 0, 70);
         }},
        {"folk in three 104", 3, {{0, 104}}, 0, {{0, 25}, {1, 32}}, 3, 0,
         [](const Bar &b) {
             b.drum(0, kKick, 100);
             b.drum(1, kTambourine, 60);
             b.drum(2, kTambourine, 60);
             b.bass(0, 1.9, 100);
             for (int k = 0; k < 3; ++k) b.chord(k, 0.9, 0, k ? 65 : 80);
         }},
        // Compound meters: beats of three eighths.
        {"six-eight 72", 2, {{0, 72}}, 0, {{0, 0}, {1, 32}}, 2, 0,
         [](const Bar &b) {
             b.drum(0, kKick, 110);
             b.drum(1, kRim, 80);
             for (int e = 0; e < 6; ++e) b.note(e / 3.0, 0.3, 0, b.chordAt(b.at)[1 + e % 3] + 12, e % 3 ? 55 : 80);
             b.bass(0, 1.9, 100);
         }},
        {"twelve-eight 64", 4, {{0, 64}}, 0, {{0, 0}, {1, 33}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, k % 2 ? 100 : 110);
                 for (int t = 0; t < 3; ++t) b.drum(k + t / 3.0, kRide, t ? 50 : 65);
             }
             b.bass(0, 1.9, 95);
             b.bass(2, 1.9, 85, 7);
             b.chord(0, 3.9, 0, 60);
         }},
        // Tempo changes, up and down, at a bar.
        {"faster 104 to 128", 4, {{0, 104}, {6, 128}}, 0, {{0, 0}, {1, 38}, {2, 89}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 118);
                 if (k % 2) b.drum(k, kClap, 100);
                 b.drum(k + 0.5, kOpenHat, 60);
                 b.bass(k + 0.5, 0.4, 95);
             }
             b.chord(0, 4, 2, 55);
         },
         28},
        {"slower 136 to 110", 4, {{0, 136}, {8, 110}}, 0, {{0, 4}, {1, 33}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 112);
                 if (k % 2) b.drum(k, kSnare, 100);
                 b.drum(k + 0.5, kClosedHat, 50);
             }
             b.bass(0, 1.9, 100);
             b.bass(2, 1.9, 85);
             b.chord(0, 3.9, 0, 70);
             if (b.index % 4 == 0) b.drum(0, kCrash, 90);
         },
         28},
        // Slow, the kick or the bass on every beat, hi-hats or piano in eighths.
        {"slow kick 70", 4, {{0, 70}}, 0, {{1, 33}, {2, 89}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, 110);
                 if (k % 2) b.drum(k, kRim, 75);
                 b.drum(k, kClosedHat, 55);
                 b.drum(k + 0.5, kClosedHat, 55);
             }
             b.bass(0, 3.9, 90);
             b.chord(0, 4, 2, 55);
         }},
        {"slow bass 82", 4, {{0, 82}}, 0, {{0, 0}, {1, 33}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.bass(k, 0.8, 100, k == 2 ? 7 : 0);
                 b.drum(k, kClosedHat, 50);
                 b.drum(k + 0.5, kClosedHat, 50);
                 for (int e = 0; e < 2; ++e) b.note(k + 0.5 * e, 0.45, 0, b.chordAt(b.at)[1 + (2 * k + e) % 3] + 12, 65);
             }
         }},
        // Fast.
        {"punk 180", 4, {{0, 180}}, 0, {{0, 29}, {1, 34}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, k % 2 ? 105 : 115);
                 b.drum(k, kCrash, 45);
             }
             for (int e = 0; e < 8; ++e) b.bass(e * 0.5, 0.4, 95);
             b.chord(0, 1.9, 0, 80, -1);
             b.chord(2, 1.9, 0, 80, -1);
         }},
        {"drum and bass 170", 4, {{0, 170}}, 0, {{1, 38}, {2, 89}}, 4, 0,
         [](const Bar &b) {
             b.drum(0, kKick, 120);
             b.drum(2.5, kKick, 105);
             b.drum(1, kSnare, 110);
             b.drum(3, kSnare, 110);
             for (int e = 0; e < 8; ++e) b.drum(e * 0.5, kClosedHat, e % 2 ? 40 : 60);
             b.bass(0, 2.4, 100);
             b.bass(2.5, 1.4, 90);
             b.chord(0, 4, 2, 50);
         }},
        // Without drums.
        {"piano ballad 62", 4, {{0, 62}}, 0, {{0, 0}, {1, 32}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) b.chord(k, 0.9, 0, k ? 60 : 75);
             b.bass(0, 3.9, 85);
         }},
        {"strings 92", 4, {{0, 92}}, 0, {{0, 45}, {1, 42}, {2, 48}}, 4, 0,
         [](const Bar &b) {
             for (int e = 0; e < 8; ++e) b.note(e * 0.5, 0.3, 0, b.chordAt(b.at)[1 + e % 3] + 12, e % 2 ? 60 : 80);
             b.bass(0, 1.8, 95);
             b.bass(2, 1.8, 85);
             b.chord(0, 4, 2, 50);
         }},
        // Drums come in after an intro without them.
        {"intro 116", 4, {{0, 116}}, 0, {{0, 0}, {1, 33}}, 4, 0,
         [](const Bar &b) {
             for (int k = 0; k < 4; ++k) b.chord(k, 0.6, 0, k ? 60 : 75);
             b.bass(0, 1.9, 95);
             b.bass(2, 1.9, 85);
             if (b.index < 4) return;
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, k % 2 ? kSnare : kKick, 110);
                 b.drum(k + 0.5, kClosedHat, 55);
             }
         },
         24},
        {"intro 100", 4, {{0, 100}}, 0, {{0, 25}, {1, 34}}, 4, 0,
         [](const Bar &b) {
             for (double k : {0.0, 1.0, 1.5, 2.5, 3.0}) b.chord(k, 0.4, 0, k ? 60 : 80);
             b.bass(0, 1.4, 95);
             b.bass(2.5, 1.4, 85);
             if (b.index < 3) return;
             for (int k = 0; k < 4; ++k) {
                 b.drum(k, kKick, k ? 95 : 115);
                 if (k % 2) b.drum(k, kClap, 95);
                 b.drum(k + 0.5, kShaker, 50);
             }
         },
         24},
    };
}

} // namespace detail

// The pieces, in pairs: even indexes tune, odd ones are held out.
inline std::vector<Piece> pieces() {
    std::vector<Piece> out;
    for (const auto &s : detail::recipes()) out.push_back(detail::build(s));
    return out;
}

// The start offsets every piece is tried at (samples of silence before it): where the frames fall.
inline constexpr size_t kLeads[] = {0, 267, 401, 4410};

// How an analyser did on a piece.
struct Figures {
    double f = 0;              // F-measure of the beat marks (±70 ms) over the whole piece
    double meanError = NAN;    // mean of mark − beat, seconds
    std::vector<double> bpm;   // each tempo's, from the marks' median interval (from 3 s after a change)
    double tempoError = 1;     // the worst of them, relative to the true tempo
    size_t downbeats = 0, downbeatsOnBar = 0;
    double firstDownbeat = NAN; // bars from the first beat mark to the first downbeat mark
    int firstBar = -1;          // the bar (from 0) the first downbeat mark is on, -1 when it is on none

    double downbeatShare() const { return downbeats ? static_cast<double>(downbeatsOnBar) / downbeats : 0; }
};

// Bars of two beats (six-eight) are counted in pairs: a bar of four is the least the tracker marks.
inline double barBeats(const Piece &piece) { return piece.beatsPerBar == 2 ? 4 : piece.beatsPerBar; }

// The figures of marks on a piece; only the marks and beats within `spans` (seconds) count, when
// given (the capture path places some frames only).
inline Figures judge(const Piece &piece, const MarkTimes &m, std::vector<std::pair<double, double>> spans = {}) {
    const double end = piece.timeOf(piece.beats) - 0.1; // the tail after the last beat carries none
    if (spans.empty()) spans = {{0, end}};
    auto within = [&](const std::vector<double> &times) {
        std::vector<double> out;
        for (double t : times)
            for (const auto &[from, to] : spans)
                if (t >= from && t < std::min(to, end)) {
                    out.push_back(t);
                    break;
                }
        return out;
    };
    const auto marks = within(m.beats), downbeatMarks = within(m.downbeats);
    const auto beats = within(piece.beatTimes()), bars = within(piece.downbeatTimes());
    const auto s = score::score(marks, downbeatMarks, beats, bars, 0, end);
    Figures out;
    out.f = s.fMeasure();
    out.meanError = s.meanError();
    out.downbeats = s.downbeats;
    out.downbeatsOnBar = s.downbeatsOnBar;
    out.tempoError = 0;
    for (size_t i = 0; i < piece.tempi.size(); ++i) {
        const double from = piece.timeOf(piece.tempi[i].first) + (i ? 3 : 0);
        const double to = i + 1 < piece.tempi.size() ? piece.timeOf(piece.tempi[i + 1].first) : end;
        const double bpm = score::score(marks, {}, beats, {}, from, to).bpm;
        out.bpm.push_back(bpm);
        out.tempoError = std::max(out.tempoError, std::fabs(bpm - piece.tempi[i].second) / piece.tempi[i].second);
    }
    if (!marks.empty() && !downbeatMarks.empty()) {
        out.firstDownbeat = (downbeatMarks.front() - marks.front()) / (barBeats(piece) * 60 / piece.bpmAt(marks.front()));
        const auto all = piece.downbeatTimes();
        const size_t near = score::nearest(all, downbeatMarks.front());
        if (std::fabs(all[near] - downbeatMarks.front()) <= score::kTolerance) out.firstBar = static_cast<int>(near);
    }
    return out;
}

template <typename Analyzer> Figures measure(const Piece &piece, const std::vector<float> &samples, size_t lead) {
    return judge(piece, markTimes<Analyzer>(samples, music::kRate, lead));
}

// Where a piece is joined in the middle, in beats (the sound before never reaches the analyser: the
// app started, or the capture came late, while it played): fractions of a beat and whole beats in,
// within its first bars and later.
inline constexpr double kJoins[] = {0.5, 1, 2.5, 3, 5.5, 9};

// The figures of a piece joined `beats` in, from two bars after that on (the bar takes that long to show).
template <typename Analyzer> Figures measureJoined(const Piece &piece, const std::vector<float> &samples, double beats) {
    const auto cut = static_cast<size_t>(std::lround(piece.timeOf(beats) * music::kRate));
    const double from = piece.timeOf(beats + 2 * barBeats(piece));
    return judge(piece, markTimes<Analyzer>(samples, music::kRate, 0, Gap{0, cut}), {{from, 1e9}});
}

} // namespace gltest::corpus
