// Beat marks against the known beats of a piece: timing errors, F-measure, dropped beats,
// the tempo from the marks' median interval, downbeats on a true downbeat.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace gltest::score {

inline constexpr double kTolerance = 0.07; // seconds either side of a beat that count as on it

struct Score {
    std::vector<double> errors; // mark − beat of every beat matched, seconds
    size_t marks = 0, matched = 0, truths = 0;
    size_t dropped = 0;      // true beats from the first matched on without a mark
    double firstBeat = NAN;  // seconds from `from` to the first mark
    double bpm = 0;          // from the median interval of the marks (a whole number of frames)
    double meanBpm = 0;      // from their mean interval
    size_t downbeats = 0, downbeatsOnBar = 0;

    double fMeasure() const {
        const double p = marks ? static_cast<double>(matched) / static_cast<double>(marks) : 0;
        const double r = truths ? static_cast<double>(matched) / static_cast<double>(truths) : 0;
        return p + r > 0 ? 2 * p * r / (p + r) : 0;
    }
    double meanError() const {
        double sum = 0;
        for (double e : errors) sum += e;
        return errors.empty() ? NAN : sum / static_cast<double>(errors.size());
    }
    // The 95th percentile of the absolute errors.
    double p95() const {
        if (errors.empty()) return NAN;
        std::vector<double> a;
        for (double e : errors) a.push_back(std::fabs(e));
        std::sort(a.begin(), a.end());
        return a[std::min(a.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(a.size())))];
    }
    double downbeatPrecision() const {
        return downbeats ? static_cast<double>(downbeatsOnBar) / static_cast<double>(downbeats) : 0;
    }
};

inline size_t nearest(const std::vector<double> &times, double t) {
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    size_t i = static_cast<size_t>(it - times.begin());
    if (i == times.size() || (i > 0 && t - times[i - 1] < times[i] - t)) --i;
    return i;
}

// Marks and truths in seconds; only those in [from, to) count.
inline Score score(const std::vector<double> &marks, const std::vector<double> &downbeatMarks,
                   const std::vector<double> &beats, const std::vector<double> &downbeats, double from, double to) {
    Score s;
    std::vector<double> m, truth;
    for (double t : marks)
        if (t >= from && t < to) m.push_back(t);
    for (double t : beats)
        if (t >= from && t < to) truth.push_back(t);
    s.marks = m.size();
    s.truths = truth.size();
    if (!m.empty()) s.firstBeat = m.front() - from;
    std::vector<bool> used(m.size(), false);
    bool started = false;
    for (double b : truth) {
        size_t best = m.size();
        for (size_t i = 0; i < m.size(); ++i)
            if (!used[i] && std::fabs(m[i] - b) <= kTolerance && (best == m.size() || std::fabs(m[i] - b) < std::fabs(m[best] - b)))
                best = i;
        if (best == m.size()) {
            s.dropped += started;
            continue;
        }
        started = true;
        used[best] = true;
        ++s.matched;
        s.errors.push_back(m[best] - b);
    }
    if (m.size() > 2) {
        std::vector<double> intervals;
        for (size_t i = 1; i < m.size(); ++i) intervals.push_back(m[i] - m[i - 1]);
        std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                         intervals.end());
        s.bpm = 60 / intervals[intervals.size() / 2];
        s.meanBpm = 60 * static_cast<double>(m.size() - 1) / (m.back() - m.front());
    }
    for (double t : downbeatMarks) {
        if (t < from || t >= to) continue;
        ++s.downbeats;
        if (!downbeats.empty() && std::fabs(downbeats[nearest(downbeats, t)] - t) <= kTolerance) ++s.downbeatsOnBar;
    }
    return s;
}

} // namespace gltest::score
