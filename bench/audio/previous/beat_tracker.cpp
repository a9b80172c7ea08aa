#include "beat_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace glbench::previous {

namespace {
constexpr double kHistorySeconds = 8;    // onsets the tempo is estimated from
constexpr double kTempoEverySeconds = 0.1;
constexpr int kVotesToSwitch = 3;        // successive estimates a new tempo needs
constexpr double kMinConfidence = 0.3;   // below it the onsets are not periodic enough
constexpr int kCombBeats = 8;            // past beats the phase is taken from
constexpr double kCombDecay = 0.8;
constexpr double kQuietSeconds = 1;      // this long inaudible, the beats stop
constexpr int kCombMultiples = 4;        // the tempo's comb: lags of 1 to 4 beats
constexpr double kLocalMeanSeconds = 1;  // the onsets' trend, taken out before the autocorrelation
constexpr double kRecentSeconds = 3;     // how fast older onsets fade from the tempo estimate
} // namespace

BeatTracker::BeatTracker(double framesPerSecond)
    : fps_(framesPerSecond), capacity_(static_cast<size_t>(kHistorySeconds * framesPerSecond)),
      history_(capacity_, 0.0), lowHistory_(capacity_, 0.0) {}

double BeatTracker::bpm() const { return period_ > 0 ? 60 * fps_ / period_ : 0; }

double BeatTracker::onsetAt(size_t age) const {
    if (age >= written_ || age >= capacity_) return 0;
    return history_[(written_ - 1 - age) % capacity_];
}

double BeatTracker::lowAt(size_t age) const {
    if (age >= written_ || age >= capacity_) return 0;
    return lowHistory_[(written_ - 1 - age) % capacity_];
}

void BeatTracker::weighAccent() {
    // The beat's low-band accent: the strongest low onset within a frame of it.
    const size_t age = pendingAge_;
    const double accent = std::max({lowAt(age + 1), lowAt(age), age ? lowAt(age - 1) : 0.0});
    const auto position = static_cast<unsigned>(pendingPosition_);
    pendingPosition_ = -1;
    accents_[position] = 0.8 * accents_[position] + 0.2 * accent;
    // A new bar start only when clearly and lastingly stronger (two bars running), so equal
    // accents (a click track, a kick on 1 and 3) keep the bar where it is.
    if (position == barPhase_) return;
    if (accents_[position] > 1.5 * accents_[barPhase_] + 1e-6) {
        if (challenger_ != position) {
            challenger_ = position;
            challengerBars_ = 0;
        }
        if (++challengerBars_ >= 2) {
            barPhase_ = position;
            challengerBars_ = 0;
        }
    } else if (challenger_ == position) {
        challengerBars_ = 0;
    }
}

void BeatTracker::estimateTempo() {
    const size_t n = std::min(written_, capacity_);
    const double minLag = 60 * fps_ / kMaxBpm, maxLag = 60 * fps_ / kMinBpm;
    const size_t lagLimit = static_cast<size_t>(std::ceil(maxLag * kCombMultiples)) + 2;
    if (n < lagLimit + static_cast<size_t>(2 * maxLag)) return; // not enough onsets yet
    // The onsets less their local mean (over a second, longer than any beat period), so that a
    // change of loudness (silence into noise) is no periodicity; recent onsets weigh more (a time
    // constant of kRecentSeconds), so a new song's tempo takes over within seconds.
    raw_.resize(n);
    for (size_t i = 0; i < n; ++i) raw_[i] = onsetAt(i);
    prefix_.assign(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix_[i + 1] = prefix_[i] + raw_[i];
    const size_t half = static_cast<size_t>(fps_ * kLocalMeanSeconds / 2);
    centred_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t from = i > half ? i - half : 0, to = std::min(n, i + half + 1);
        const double localMean = (prefix_[to] - prefix_[from]) / static_cast<double>(to - from);
        centred_[i] = (raw_[i] - localMean) * std::exp(-static_cast<double>(i) / (2 * kRecentSeconds * fps_));
    }
    acf_.assign(lagLimit + 1, 0.0);
    // The biased autocorrelation (divided by n at every lag): longer lags weigh a little
    // less, so of two equally periodic tempi the faster one wins.
    for (size_t lag = 0; lag <= lagLimit; ++lag) {
        double sum = 0;
        const double *a = centred_.data(), *b = centred_.data() + lag;
        for (size_t i = 0; i + lag < n; ++i) sum += a[i] * b[i];
        acf_[lag] = sum / static_cast<double>(n);
    }
    if (acf_[0] <= 1e-12) {
        confidence_ = 0;
        return;
    }
    auto at = [&](double lag) {
        const size_t i = static_cast<size_t>(lag);
        const double f = lag - static_cast<double>(i);
        return acf_[i] * (1 - f) + acf_[std::min(i + 1, lagLimit)] * f;
    };
    double best = -1e300, bestLag = 0;
    for (double lag = minLag; lag < maxLag; lag += 0.05) {
        double score = 0;
        for (int k = 1; k <= kCombMultiples; ++k) score += at(lag * k);
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    confidence_ = std::clamp(best / (kCombMultiples * acf_[0]), 0.0, 1.0);
    if (confidence_ < kMinConfidence) return;
    if (period_ > 0 && std::fabs(bestLag - period_) / period_ < 0.04) {
        period_ += (bestLag - period_) * 0.25;
        candidateVotes_ = 0;
        return;
    }
    if (period_ == 0) {
        period_ = bestLag;
        return;
    }
    if (candidate_ > 0 && std::fabs(bestLag - candidate_) / candidate_ < 0.04) {
        if (++candidateVotes_ >= kVotesToSwitch) {
            period_ = bestLag;
            candidateVotes_ = 0;
        }
    } else {
        candidate_ = bestLag;
        candidateVotes_ = 1;
    }
}

size_t BeatTracker::bestPhase() const {
    // The phase (frames since the last beat) whose comb over the past beats holds the most
    // onset strength; the past beats are smoothed over ±1 frame, as onsets jitter by a frame.
    const size_t phases = static_cast<size_t>(std::ceil(period_));
    size_t best = 0;
    double bestScore = -1;
    for (size_t phase = 0; phase < phases; ++phase) {
        double score = onsetAt(phase) + 0.5 * onsetAt(phase + 1);
        double weight = kCombDecay;
        for (int k = 1; k < kCombBeats; ++k, weight *= kCombDecay) {
            const size_t age = phase + static_cast<size_t>(std::lround(k * period_));
            const double smoothed = 0.5 * onsetAt(age) + 0.25 * (onsetAt(age + 1) + (age ? onsetAt(age - 1) : 0));
            score += weight * smoothed;
        }
        if (score > bestScore) {
            bestScore = score;
            best = phase;
        }
    }
    return best;
}

BeatTracker::Result BeatTracker::process(double onset, double lowOnset, bool audible) {
    history_[written_ % capacity_] = std::isfinite(onset) && onset > 0 ? onset : 0;
    lowHistory_[written_ % capacity_] = std::isfinite(lowOnset) && lowOnset > 0 ? lowOnset : 0;
    ++written_;
    if (pendingPosition_ >= 0 && ++pendingAge_ >= 1) weighAccent();
    ++sinceBeat_;
    quietFrames_ = audible ? 0 : quietFrames_ + 1;
    if (written_ % std::max<size_t>(1, static_cast<size_t>(kTempoEverySeconds * fps_)) == 0) estimateTempo();

    Result result;
    if (period_ <= 0 || confidence_ < kMinConfidence || quietFrames_ > kQuietSeconds * fps_) return result;
    const size_t phase = bestPhase();
    if (phase > 1 || static_cast<double>(sinceBeat_) < 0.7 * period_) return result;
    // A beat; its bar position counts from the beat with the strongest low-band accents.
    sinceBeat_ = phase;
    result.beat = true;
    const unsigned position = beatIndex_ % 4;
    if (pendingPosition_ >= 0) weighAccent();
    pendingPosition_ = static_cast<int>(position);
    pendingAge_ = phase;
    result.downbeat = position == barPhase_;
    ++beatIndex_;
    return result;
}

} // namespace glbench::previous
