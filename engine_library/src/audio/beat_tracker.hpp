// Beats and downbeats from onset-strength signals at a fixed frame rate, causal.
//
// The tempo comes from the autocorrelation of the recent onsets over one octave of tempi (so no
// octave can be mistaken for another), or half of it where the slower pulse is the beat: the kick or
// bass on every other beat of the octave's tempo and hardly between, no band accenting the beats
// between. The beats come from a clock: once a tempo is known, each beat is predicted one period
// after the last and marked in the frame it is due in, whether or not its onset has been heard yet;
// once per beat a comb over the past beats measures where the onsets put the beat (finer than a
// frame) and pulls the clock towards it (a phase-locked loop); beats heard at a new tempo a few
// times running give the clock that tempo. The bar: every place a downbeat could have in bars of
// three and of four is scored by how the recent beats' cues (the accent in the low band and in the
// bands above, the change of the spectrum, a backbeat) stand out there, the recent bars weighing
// more; the beats before the clock started are read back from the onsets, so the bar is found soon
// after the tempo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gl::audio {

class BeatTracker {
public:
    // Tempi are searched in [kMinBpm, 2 × kMinBpm]: one representative for every tempo; half of
    // one (down to kSlowestBpm) where the slower pulse is the beat.
    static constexpr double kMinBpm = 90;
    static constexpr double kMaxBpm = 2 * kMinBpm;
    static constexpr double kSlowestBpm = 60;
    // Bands of the onsets each frame brings: low (below 150 Hz), mid-low, mid-high, high (above 5 kHz).
    static constexpr size_t kBands = 4;
    // Bands of the coarse spectrum each frame brings (log-compressed magnitudes).
    static constexpr size_t kTimbreBands = 16;

    // `onsetDelay`: frames from a sound to the peak of its onset strength (the analysis window's lag).
    BeatTracker(double framesPerSecond, double onsetDelay);

    struct Result {
        bool beat = false;
        bool downbeat = false;
    };
    // One frame: its onset strength (≥ 0) and that of each band, its coarse spectrum (kTimbreBands
    // values, or empty) and whether the input is loud enough to carry a beat at all. `gap`: a frame
    // whose sound never came (a stalled capture): the beats it touches carry no accent for the bar.
    Result process(double onset, const std::array<double, kBands> &bands, std::span<const float> timbre, bool audible,
                   bool gap = false);

    // The tempo in beats per minute, 0 while there is none.
    double bpm() const;
    // How periodic the recent onsets are, 0 to 1.
    double confidence() const { return confidence_; }
    // Beats in a bar, 3 or 4.
    unsigned beatsPerBar() const { return meter_; }

private:
    // The cues of one beat.
    struct BeatFeatures {
        std::array<double, kBands> accent{}; // each band's onsets at the beat
        double change = 0;                   // how much the spectrum from the beat on differs from that before it
        bool accentKnown = false, changeKnown = false;
    };

    double onsetAt(double age) const;                                 // 0 = this frame; linear between frames
    double ringAt(const std::vector<double> &ring, size_t age) const; // 0 = this frame
    void estimateTempo();
    bool slowerIsTheBeat(double period, bool wasSlow); // half the tempo of `period` is the beat
    double comb(double phase, double period, int beats) const; // onsets at the last `beats` beats, the older weighing less
    double gridPhase(double period, int beats) const;           // age of the last beat the onsets put, in frames
    void measurePhase();
    bool followHeardTempo(double heard);        // true when the clock took the tempo of the beats heard
    void readBeat(uint64_t index, double time); // its accents, and the change of the span it closes
    void readBack(uint64_t most);               // the beats before the next one, from the onsets
    void chooseBar();
    void forgetBar();

    double fps_;
    double delay_;
    size_t capacity_;
    std::vector<double> history_;                         // ring of onset strengths
    std::array<std::vector<double>, kBands> bandHistory_; // rings of each band's onset strengths
    std::vector<float> timbreHistory_;                    // ring of coarse spectra, kTimbreBands a frame
    std::vector<unsigned char> gapHistory_;               // ring: the frame's sound never came
    uint64_t written_ = 0;                                // frames seen; also the time "now" in frames
    uint64_t audibleRun_ = 0;                             // frames since the input became audible
    size_t quietFrames_ = 0;

    // Tempo.
    double period_ = 0;       // frames per beat, 0 while unknown
    bool slow_ = false;       // below the octave searched: the slower pulse is the beat
    uint64_t tempoSince_ = 0; // the frame the first tempo or the last new one (not another octave) was taken in
    double candidate_ = 0;
    int candidateVotes_ = 0;
    double confidence_ = 0;

    // The beat clock, times in frames (a frame's sound ends at its index + 1).
    bool locked_ = false;
    double lastBeat_ = 0;      // when the last marked beat was due
    bool measured_ = true;     // its phase has been measured
    int offGrid_ = 0;          // measurements in a row far from the clock
    bool movedBefore_ = false; // the last measurement saw the recent beats off the clock
    double movedBy_ = 0;       // by this much
    static constexpr size_t kHeardBeats = 4;
    std::array<double, kHeardBeats> heard_{}; // when the last beats sounded, as their onsets put them
    size_t heardCount_ = 0;
    double heldFrom_ = 0;    // the tempo left for the heard one
    uint64_t heldUntil_ = 0; // until then (a frame) the estimate does not go back to it

    // The bar. Beats are counted from kBarBeats at the lock, the beats read back before it below.
    uint64_t beatIndex_ = 0; // of the next beat to mark
    uint64_t barSince_ = 0;  // the first beat of the current tempo
    unsigned meter_ = 4;
    unsigned barStart_ = 0;  // beatIndex_ % meter_ of a downbeat
    bool barKnown_ = false;  // chosen from the cues (until then no downbeats)
    bool barShown_ = false;  // a downbeat was marked since the lock
    unsigned pendingMeter_ = 0, pendingStart_ = 0;
    double pendingLead_ = 0;
    static constexpr size_t kBarBeats = 24; // beats the bar is chosen from (whole bars of 3 and of 4)
    std::array<BeatFeatures, kBarBeats> beats_{};
    std::array<double, kBarBeats> beatTimes_{};              // where the onsets put each beat
    std::array<std::array<float, kTimbreBands>, 2> spans_{}; // mean spectra of the last two beats' spans
    uint64_t spansFrom_ = 0;                                 // the first beat whose span is in

    std::vector<std::array<double, kBands>> slowSums_; // each band's onsets at each place of a slower beat
    std::vector<double> raw_, prefix_;                 // the onsets, newest first, and their running sums
    std::vector<double> centred_;      // less their local mean, weighted by recency
    std::vector<double> acf_;
};

} // namespace gl::audio
