// Where the signal frames of a piece played through the capture path fall in the piece. The sound
// server delays the piece by an unknown time and a stall throws samples away, so each second of
// frames is placed by its band levels: matched against the piece's own analysis started at leads a
// 32nd of a hop apart, it gives where each frame's window ends in the piece to within 0.5 ms.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace gltest::captured {

struct Frame {
    int64_t index = 0; // the stream's frame number
    bool beat = false, downbeat = false;
    std::array<double, 4> instant{}; // the band levels, high to low
};

// The frames of a signal stream's replies (`Reply` as the wire tests hold them: [action, payload]),
// those with the action `success` only.
template <typename Reply> std::vector<Frame> frames(const std::vector<Reply> &replies, int64_t success) {
    std::vector<Frame> out;
    for (const auto &reply : replies) {
        if (!reply.isMessage(success)) continue;
        const auto &f = reply.payload().items;
        Frame frame{f.at(0).integer, f.at(1).typedCount > 0, f.at(2).typedCount > 0, {}};
        for (size_t b = 0; b < 4; ++b) frame.instant[b] = f.at(3).items.at(b).number;
        out.push_back(frame);
    }
    return out;
}

struct Placed {
    std::vector<double> beats, downbeats;           // the marks, seconds in the piece
    std::vector<std::pair<double, double>> spans;   // where frames were placed, seconds in the piece
    size_t placedFrames = 0, pieceFrames = 0;      // frames placed, and frames the piece's sound spans
};

// `frames` in the order they came; `piece` the mono samples played. Frames over a second whose
// levels match none of the piece's (silence, frames made while no samples came) stay unplaced.
template <typename Analyzer> Placed place(const std::vector<Frame> &frames, const std::vector<float> &piece, double rate) {
    constexpr size_t kLeads = 32, kWindow = 60;
    constexpr int kSearch = 20;         // frames a window may sit off the whole's place (a stall)
    constexpr double kMatch = 0.5;       // mean squared level difference a band of a placed window
    const size_t hop = Analyzer(rate).hopSize();
    // The piece's levels with `lead` samples of silence before it: frame k's window ends at (k + 1) · hop − lead.
    std::vector<std::vector<std::array<double, 4>>> levels(kLeads);
    for (size_t l = 0; l < kLeads; ++l) {
        const size_t lead = l * hop / kLeads;
        std::vector<float> samples(lead, 0.0f);
        samples.insert(samples.end(), piece.begin(), piece.end());
        Analyzer analyzer(rate);
        for (size_t f = 0; (f + 1) * hop <= samples.size(); ++f) {
            const auto r = analyzer.process(std::span<const float>(samples.data() + f * hop, hop));
            levels[l].push_back({r.instant.high, r.instant.midHigh, r.instant.midLow, r.instant.low});
        }
    }
    auto cost = [&](size_t from, size_t to, int64_t shift, size_t l) {
        // Mean over the frames of [from, to) with a piece frame, of the squared differences per band.
        double sum = 0;
        size_t n = 0;
        for (size_t i = from; i < to; ++i) {
            const int64_t k = frames[i].index - shift;
            if (k < 0 || k >= static_cast<int64_t>(levels[l].size())) continue;
            for (size_t b = 0; b < 4; ++b) sum += std::pow(frames[i].instant[b] - levels[l][static_cast<size_t>(k)][b], 2);
            ++n;
        }
        return n * 2 > to - from ? sum / (4.0 * static_cast<double>(n)) : std::numeric_limits<double>::infinity();
    };
    Placed out;
    out.pieceFrames = levels[0].size();
    if (frames.size() < kWindow) return out;
    // The whole's shift (stream frame − piece frame), from the frames with sound.
    int64_t whole = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int64_t shift = frames.front().index - static_cast<int64_t>(out.pieceFrames);
         shift <= frames.back().index; ++shift) {
        const double c = cost(0, frames.size(), shift, 0);
        if (c < best) {
            best = c;
            whole = shift;
        }
    }
    // Each window placed on its own near there; a frame takes its window's place.
    for (size_t from = 0; from + kWindow / 2 < frames.size(); from += kWindow / 2) {
        const size_t to = std::min(frames.size(), from + kWindow);
        double bestCost = std::numeric_limits<double>::infinity();
        int64_t bestShift = 0;
        size_t bestLead = 0;
        for (int64_t shift = whole - kSearch; shift <= whole + kSearch; ++shift)
            for (size_t l = 0; l < kLeads; ++l) {
                const double c = cost(from, to, shift, l);
                if (c < bestCost) {
                    bestCost = c;
                    bestShift = shift;
                    bestLead = l;
                }
            }
        if (!(bestCost < kMatch)) continue;
        // The window's middle half (its ends, the first and last windows' ends too).
        const size_t first = from == 0 ? 0 : from + kWindow / 4;
        const size_t last = to == frames.size() ? to : std::min(to, from + 3 * kWindow / 4);
        double spanFrom = NAN, spanTo = NAN;
        for (size_t i = first; i < last; ++i) {
            const int64_t k = frames[i].index - bestShift;
            if (k < 0 || k >= static_cast<int64_t>(out.pieceFrames)) continue;
            const double t = (static_cast<double>((k + 1) * static_cast<int64_t>(hop)) -
                              static_cast<double>(bestLead * hop / kLeads)) / rate;
            if (std::isnan(spanFrom)) spanFrom = t - static_cast<double>(hop) / rate;
            spanTo = t;
            ++out.placedFrames;
            if (frames[i].beat) out.beats.push_back(t);
            if (frames[i].downbeat) out.downbeats.push_back(t);
        }
        if (std::isnan(spanFrom)) continue;
        if (!out.spans.empty() && std::fabs(out.spans.back().second - spanFrom) < 1e-3) out.spans.back().second = spanTo;
        else out.spans.emplace_back(spanFrom, spanTo);
    }
    return out;
}

} // namespace gltest::captured
