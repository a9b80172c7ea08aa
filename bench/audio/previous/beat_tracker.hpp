// The analysis as it was before the tracker was tuned on a wider corpus with a held-out half: the baseline
// the benchmarks measure the current analysis against, in the same run.
// Beats and downbeats from an onset-strength signal at a fixed frame rate, causal.
//
// The tempo comes from the autocorrelation of the recent onsets (one octave of tempi, so no
// octave can be mistaken for another; a slow piece, whose every other beat in that octave hardly
// sounds, at its own tempo below it). The beats come from a clock: once a tempo is known, each
// beat is predicted one period after the last and marked in the frame it is due in, whether or not
// its onset has been heard yet; once per beat a comb over the past beats measures where the onsets
// put the beat (finer than a frame) and pulls the clock towards it (a phase-locked loop); beats heard
// at a new tempo a few times running give the clock that tempo. The bar comes from the beats' accents
// over the last bars: low-band onsets and the change of the spectrum from one beat to the next, for
// bars of three or four beats, less the beats a backbeat (high onsets on 2 and 4) rules out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace glbench::previous {

class BeatTracker {
public:
    // Tempi are searched in [kMinBpm, 2 × kMinBpm): one representative for every tempo; half of
    // one (down to kSlowestBpm) when its off-beats are far weaker than its beats.
    static constexpr double kMinBpm = 88;
    static constexpr double kMaxBpm = 2 * kMinBpm;
    static constexpr double kSlowestBpm = 66;
    // Bands of the coarse spectrum each frame brings (log-compressed magnitudes).
    static constexpr size_t kTimbreBands = 16;

    // `onsetDelay`: frames from a sound to the peak of its onset strength (the analysis window's lag).
    BeatTracker(double framesPerSecond, double onsetDelay);

    struct Result {
        bool beat = false;
        bool downbeat = false;
    };
    // One frame: its onset strength (≥ 0), its low-band and high-band (above 800 Hz) onset
    // strengths, its coarse spectrum (kTimbreBands values, or empty) and whether the input is loud
    // enough to carry a beat at all.
    Result process(double onset, double lowOnset, double highOnset, std::span<const float> timbre, bool audible);

    // The tempo in beats per minute, 0 while there is none.
    double bpm() const;
    // How periodic the recent onsets are, 0 to 1.
    double confidence() const { return confidence_; }
    // Beats in a bar, 3 or 4.
    unsigned beatsPerBar() const { return meter_; }

private:
    struct BeatFeatures {
        double low = 0;     // low-band accent at the beat
        double high = 0;    // high-band accent (above 800 Hz: snares, claps)
        double change = 0;  // how much the spectrum after the beat differs from that before it
        bool lowKnown = false, changeKnown = false;
    };

    double onsetAt(double age) const; // 0 = this frame; linear between frames
    double bandAt(const std::vector<double> &ring, size_t age) const; // 0 = this frame
    void estimateTempo();
    double comb(double phase, int beats) const; // onsets at the last `beats` beats, the older weighing less
    double gridPhase(int beats) const;           // age of the last beat the onsets put, in frames
    void measurePhase();
    bool followHeardTempo(double heard); // true when the clock took the tempo of the beats heard
    void closeSpan();
    void chooseBar();
    void forgetBar();

    double fps_;
    double delay_;
    size_t capacity_;
    std::vector<double> history_;    // ring of onset strengths
    std::vector<double> lowHistory_; // ring of low-band onset strengths
    std::vector<double> highHistory_; // ring of onset strengths above 800 Hz
    uint64_t written_ = 0;           // frames seen; also the time "now" in frames
    uint64_t audibleRun_ = 0;        // frames since the input became audible
    size_t quietFrames_ = 0;

    // Tempo.
    double period_ = 0; // frames per beat, 0 while unknown
    bool slow_ = false; // below the octave searched: its off-beats were weak
    double candidate_ = 0;
    int candidateVotes_ = 0;
    double confidence_ = 0;

    // The beat clock, times in frames (a frame's sound ends at its index + 1).
    bool locked_ = false;
    double lastBeat_ = 0;     // when the last marked beat was due
    bool measured_ = true;    // its phase has been measured
    int offGrid_ = 0;         // measurements in a row far from the clock
    bool movedBefore_ = false; // the last measurement saw the recent beats off the clock
    double movedBy_ = 0;      // by this much
    static constexpr size_t kHeardBeats = 4;
    std::array<double, kHeardBeats> heard_{}; // when the last beats sounded, as their onsets put them
    size_t heardCount_ = 0;
    double heldFrom_ = 0;       // the tempo left for the heard one
    uint64_t heldUntil_ = 0;    // until then (a frame) the estimate does not go back to it

    // The bar.
    uint64_t beatIndex_ = 0; // beats marked since the lock
    unsigned meter_ = 4;
    unsigned barStart_ = 0;  // beatIndex_ % meter_ of a downbeat
    bool barKnown_ = false;  // chosen from the accents (until then no downbeats)
    uint64_t barSince_ = 0;  // beatIndex_ when the bar was last forgotten
    unsigned pendingMeter_ = 0, pendingStart_ = 0;
    int pendingVotes_ = 0;
    static constexpr size_t kBarBeats = 24; // beats the bar is chosen from (whole bars of 3 and of 4)
    std::array<BeatFeatures, kBarBeats> beats_{};
    std::array<float, kTimbreBands> spanSum_{}; // of the span since the last beat
    size_t spanFrames_ = 0;
    std::array<std::array<float, kTimbreBands>, 8> spans_{}; // mean spectra of the last beats' spans
    size_t spansKnown_ = 0;

    std::vector<double> raw_, prefix_; // the onsets, newest first, and their running sums
    std::vector<double> centred_;      // less their local mean, weighted by recency
    std::vector<double> acf_;
};

} // namespace glbench::previous
