// Beats and downbeats from an onset-strength signal at a fixed frame rate: the tempo from
// the autocorrelation of the recent onsets (one octave of tempi, so no octave can be
// mistaken for another), the beat phase from a comb over the past beats, the bar from the
// low-band accents of the last bars. Causal: a beat is reported in the frame it falls in.
#pragma once

#include <cstddef>
#include <vector>

namespace glbench::previous {

class BeatTracker {
public:
    // Tempi are searched in [kMinBpm, 2 × kMinBpm): one representative for every tempo.
    static constexpr double kMinBpm = 88;
    static constexpr double kMaxBpm = 2 * kMinBpm;

    explicit BeatTracker(double framesPerSecond);

    struct Result {
        bool beat = false;
        bool downbeat = false;
    };
    // One frame: its onset strength (≥ 0), its low-band onset strength and whether the
    // input is loud enough to carry a beat at all.
    Result process(double onset, double lowOnset, bool audible);

    // The tempo in beats per minute, 0 while there is none.
    double bpm() const;
    // How periodic the recent onsets are, 0 to 1.
    double confidence() const { return confidence_; }

private:
    double onsetAt(size_t age) const; // 0 = this frame
    double lowAt(size_t age) const;
    void weighAccent();
    void estimateTempo();
    size_t bestPhase() const;

    double fps_;
    size_t capacity_;
    std::vector<double> history_; // ring of onset strengths
    std::vector<double> lowHistory_; // ring of low-band onset strengths
    size_t written_ = 0;          // frames seen
    double period_ = 0;           // frames per beat, 0 while unknown
    double candidate_ = 0;
    int candidateVotes_ = 0;
    double confidence_ = 0;
    size_t sinceBeat_ = 1u << 20;
    size_t quietFrames_ = 0;
    unsigned beatIndex_ = 0;
    unsigned barPhase_ = 0;
    double accents_[4] = {0, 0, 0, 0};
    // The last beat's bar position and age, weighed one frame after it (its onset may lag).
    int pendingPosition_ = -1;
    size_t pendingAge_ = 0;
    unsigned challenger_ = 0;
    int challengerBars_ = 0;
    std::vector<double> raw_, prefix_; // the onsets, newest first, and their running sums
    std::vector<double> centred_;      // less their local mean, weighted by recency
    std::vector<double> acf_;
};

} // namespace glbench::previous
