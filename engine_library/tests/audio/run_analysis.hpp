// Runs an analyser hop by hop over samples as the analysis thread feeds it, and takes the times of
// its beat and downbeat marks: a frame's mark is at the end of its hop, when the frame exists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace gltest {

struct MarkTimes {
    std::vector<double> beats, downbeats; // seconds
};

// Samples of the piece that never reach the analyser, as when a stalled capture throws them away.
struct Gap {
    size_t from = 0, length = 0;
};

// `lead`: samples of silence before the piece (its time 0 is after them). Marks are timed in the
// piece, so those after a gap are on its timeline.
template <typename Analyzer>
MarkTimes markTimes(const std::vector<float> &piece, double rate, size_t lead = 0, Gap gap = {}) {
    std::vector<float> samples(lead, 0.0f);
    const auto cut = piece.begin() + static_cast<std::ptrdiff_t>(std::min(gap.from, piece.size()));
    samples.insert(samples.end(), piece.begin(), cut);
    samples.insert(samples.end(), cut + static_cast<std::ptrdiff_t>(std::min(gap.length, static_cast<size_t>(piece.end() - cut))),
                   piece.end());
    Analyzer analyzer(rate);
    const size_t hop = analyzer.hopSize();
    MarkTimes out;
    for (size_t f = 0; (f + 1) * hop <= samples.size(); ++f) {
        const auto r = analyzer.process(std::span<const float>(samples.data() + f * hop, hop));
        size_t end = (f + 1) * hop;
        if (gap.length && end > lead + gap.from) end += gap.length;
        const double t = (static_cast<double>(end) - static_cast<double>(lead)) / rate;
        if (r.beat) out.beats.push_back(t);
        if (r.downbeat) out.downbeats.push_back(t);
    }
    return out;
}

} // namespace gltest
