// Runs an analyser hop by hop over samples as the analysis thread feeds it, and takes the times of
// its beat and downbeat marks: a frame's mark is at the end of its hop, when the frame exists.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace gltest {

struct MarkTimes {
    std::vector<double> beats, downbeats; // seconds
};

// `lead`: samples of silence before the piece (its time 0 is after them).
template <typename Analyzer>
MarkTimes markTimes(const std::vector<float> &piece, double rate, size_t lead = 0) {
    std::vector<float> samples(lead, 0.0f);
    samples.insert(samples.end(), piece.begin(), piece.end());
    Analyzer analyzer(rate);
    const size_t hop = analyzer.hopSize();
    MarkTimes out;
    for (size_t f = 0; (f + 1) * hop <= samples.size(); ++f) {
        const auto r = analyzer.process(std::span<const float>(samples.data() + f * hop, hop));
        const double t = (static_cast<double>((f + 1) * hop) - static_cast<double>(lead)) / rate;
        if (r.beat) out.beats.push_back(t);
        if (r.downbeat) out.downbeats.push_back(t);
    }
    return out;
}

} // namespace gltest
