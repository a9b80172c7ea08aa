#include "beat_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace glbench::previous {

namespace {
constexpr double kHistorySeconds = 8;    // onsets the tempo is estimated from
constexpr double kFirstTempoSeconds = 1.0; // audible onsets needed for a first tempo
constexpr double kTempoEverySeconds = 0.1;
constexpr int kVotesToSwitch = 3;        // successive estimates a new tempo needs
constexpr double kTempoTolerance = 0.04; // of a period: within it an estimate is the same tempo
constexpr double kHeardAgree = 0.03;     // of a period: heard beat intervals this close are one tempo
constexpr double kSlowOffBeats = 0.3;    // off-beats this much weaker than the beats: the slower tempo
constexpr double kStaySlow = 0.45;       // once taken, it is kept up to this
constexpr double kMinConfidence = 0.2;   // below it the onsets are not periodic enough to start
constexpr double kLoseConfidence = 0.08; // below it a held beat stops
constexpr int kCombBeats = 8;            // past beats the phase is measured over
constexpr double kCombDecay = 0.8;
constexpr int kRecentBeats = 1;          // the short comb that sees the timeline move
constexpr double kMovedStrength = 1.5;   // its best phase over the clock's, for a move
constexpr double kMovedAgree = 0.1;      // of a period: a move confirmed this closely is taken
constexpr double kQuietSeconds = 1;      // this long inaudible, the beats stop
constexpr int kCombMultiples = 4;        // the tempo's comb: lags of 1 to 4 beats
constexpr double kLocalMeanSeconds = 1;  // the onsets' trend, taken out before the autocorrelation
constexpr double kRecentSeconds = 3;     // how fast older onsets fade from the tempo estimate
constexpr double kMeasureAt = 0.35;      // of a period after a beat, its onsets are all in
constexpr double kPull = 0.5;            // share of a measured phase error the clock takes
constexpr double kLockWindow = 0.2;      // of a period: errors beyond it are off the grid
constexpr int kOffGridToJump = 2;        // measurements off the grid in a row before the clock jumps
constexpr double kMeterThreeMargin = 0.1; // a bar of three must be this much clearer than one of four
constexpr double kBarSwitchMargin = 0.3;
constexpr double kFeatureFloor = 0.3;      // of its mean: a feature that varies less carries no bar
constexpr double kBarEvidence = 0.5;      // a new bar start must stand out this much to be taken
constexpr double kFirstBarEvidence = 0.3;
constexpr double kEarlyBarEvidence = 0.35; // from two bars of four on, a bar that stands out is taken
constexpr int kFirstBarBeats = 8;
constexpr int kSettledBarBeats = 12;      // three bars of four, four of three
constexpr int kBarVotes = 3;
constexpr double kBackbeatClear = 0.5;    // standard deviations: the weaker of 2 and 4 over the stronger of 1 and 3
constexpr uint64_t kChangeAfter = 2;       // spans after a beat its change compares
constexpr uint64_t kChangeBefore = 3;      // at most this many before it
} // namespace

BeatTracker::BeatTracker(double framesPerSecond, double onsetDelay)
    : fps_(framesPerSecond), delay_(onsetDelay), capacity_(static_cast<size_t>(kHistorySeconds * framesPerSecond)),
      history_(capacity_, 0.0), lowHistory_(capacity_, 0.0), highHistory_(capacity_, 0.0) {}

double BeatTracker::bpm() const { return period_ > 0 ? 60 * fps_ / period_ : 0; }

double BeatTracker::onsetAt(double age) const {
    if (age < 0) return 0;
    const auto i = static_cast<uint64_t>(age);
    const double f = age - static_cast<double>(i);
    auto at = [&](uint64_t a) { return a >= written_ || a >= capacity_ ? 0.0 : history_[(written_ - 1 - a) % capacity_]; };
    return at(i) * (1 - f) + (f > 0 ? at(i + 1) * f : 0.0);
}

double BeatTracker::bandAt(const std::vector<double> &ring, size_t age) const {
    if (age >= written_ || age >= capacity_) return 0;
    return ring[(written_ - 1 - age) % capacity_];
}

void BeatTracker::estimateTempo() {
    const size_t n = static_cast<size_t>(std::min<uint64_t>({written_, capacity_, audibleRun_}));
    const double minLag = 60 * fps_ / kMaxBpm, maxLag = 60 * fps_ / kMinBpm;
    if (static_cast<double>(n) < kFirstTempoSeconds * fps_) return; // not enough onsets yet
    // Short histories compare fewer multiples of the period, so a first tempo comes early.
    const int multiples = std::clamp(static_cast<int>(static_cast<double>(n) / maxLag), 1, kCombMultiples);
    const size_t lagLimit = static_cast<size_t>(std::ceil(maxLag * multiples)) + 2;
    // The onsets less their local mean (over a second, longer than any beat period), so that a
    // change of loudness (silence into noise) is no periodicity; recent onsets weigh more (a time
    // constant of kRecentSeconds), so a new song's tempo takes over within seconds.
    raw_.resize(n);
    for (size_t i = 0; i < n; ++i) raw_[i] = onsetAt(static_cast<double>(i));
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
    for (size_t lag = 0; lag <= lagLimit && lag < n; ++lag) {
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
        for (int k = 1; k <= multiples; ++k) score += at(lag * k);
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    confidence_ = std::clamp(best / (multiples * acf_[0]), 0.0, 1.0);
    // A slow piece shows in the octave as twice its tempo, the onsets of every other beat (its
    // off-beats) far weaker: then its own tempo is taken. A half-time feel (a backbeat) keeps both.
    bool halved = false;
    const double longest = static_cast<double>(std::min(lagLimit, n - 1));
    if (multiples >= 2 && 2 * bestLag <= 60 * fps_ / kSlowestBpm && 2 * bestLag <= longest) {
        const bool four = multiples >= kCombMultiples;
        const double odd = at(bestLag) + (four ? at(3 * bestLag) : 0.0);
        const double even = at(2 * bestLag) + (four ? at(4 * bestLag) : 0.0);
        if (even > 0 && odd < (slow_ ? kStaySlow : kSlowOffBeats) * even) {
            // Its periodicity is that of its own beats, not of the off-beats that hardly sound.
            bestLag *= 2;
            halved = true;
            confidence_ = std::clamp(even / ((four ? 2 : 1) * acf_[0]), confidence_, 1.0);
        }
    }
    if (confidence_ < kMinConfidence) return;
    if (period_ > 0 && std::fabs(bestLag - period_) / period_ < kTempoTolerance) {
        period_ += (bestLag - period_) * 0.25;
        slow_ = halved;
        candidateVotes_ = 0;
        return;
    }
    if (period_ == 0) {
        period_ = bestLag;
        slow_ = halved;
        return;
    }
    // The tempo the heard beats left still shows in the older onsets for a while: not back to it.
    if (written_ < heldUntil_ && std::fabs(bestLag - heldFrom_) / heldFrom_ < kTempoTolerance) return;
    if (candidate_ > 0 && std::fabs(bestLag - candidate_) / candidate_ < kTempoTolerance) {
        if (++candidateVotes_ >= kVotesToSwitch) {
            period_ = bestLag;
            slow_ = halved;
            candidateVotes_ = 0;
            forgetBar(); // a new tempo is a new piece or a new part: its bar is found afresh
        }
    } else {
        candidate_ = bestLag;
        candidateVotes_ = 1;
    }
}

double BeatTracker::comb(double phase, int beats) const {
    double score = 0, weight = 1;
    for (int k = 0; k < beats; ++k, weight *= kCombDecay) score += weight * onsetAt(phase + k * period_);
    return score;
}

double BeatTracker::gridPhase(int beats) const {
    // The phase (age of the last beat) whose comb over the past beats holds the most onset
    // strength, in quarter frames, then refined between its neighbours (a parabola): the onsets
    // are sampled once a frame, the beats they put are not.
    constexpr double kStep = 0.25;
    const auto steps = static_cast<size_t>(std::ceil(period_ / kStep));
    size_t best = 0;
    double bestScore = -1, before = 0, after = 0;
    double previous = comb(-kStep, beats), current = comb(0, beats);
    for (size_t s = 0; s < steps; ++s) {
        const double next = comb(static_cast<double>(s + 1) * kStep, beats);
        if (current > bestScore) {
            bestScore = current;
            best = s;
            before = previous;
            after = next;
        }
        previous = current;
        current = next;
    }
    const double curvature = before - 2 * bestScore + after;
    const double shift = curvature < 0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return std::max(0.0, (static_cast<double>(best) + shift) * kStep);
}

bool BeatTracker::followHeardTempo(double heard) {
    // The beats the onsets put, one a beat: when the last intervals agree on a period other than the
    // clock's, the music changed its tempo, and the clock takes the new one at once. The tempo's
    // autocorrelation holds the old one for seconds (its onsets fade over kRecentSeconds).
    heard_[heardCount_++ % heard_.size()] = heard;
    if (heardCount_ < heard_.size()) return false;
    std::array<double, kHeardBeats - 1> intervals{};
    double mean = 0;
    for (size_t i = 0; i < intervals.size(); ++i) {
        const size_t at = heardCount_ - heard_.size() + i;
        intervals[i] = heard_[(at + 1) % heard_.size()] - heard_[at % heard_.size()];
        mean += intervals[i] / static_cast<double>(intervals.size());
    }
    for (double interval : intervals)
        if (std::fabs(interval - mean) > kHeardAgree * mean) return false;
    const double fastest = 60 * fps_ / kMaxBpm, slowest = 60 * fps_ / (slow_ ? kSlowestBpm : kMinBpm);
    if (std::fabs(mean - period_) <= kTempoTolerance * period_ || mean < fastest || mean > slowest) return false;
    heldFrom_ = period_;
    heldUntil_ = written_ + static_cast<uint64_t>(kRecentSeconds * fps_);
    period_ = mean;
    candidateVotes_ = 0;
    lastBeat_ = heard;
    offGrid_ = 0;
    heardCount_ = 0;
    forgetBar();
    return true;
}

void BeatTracker::measurePhase() {
    measured_ = true;
    const double now = static_cast<double>(written_);
    const double grid = now - delay_ - gridPhase(kCombBeats);
    double error = std::remainder(grid - lastBeat_, period_); // within half a period
    // The last beat alone: after a stall of the capture (sound thrown away) the music's timeline
    // moved, and the long comb still holds the old one for beats.
    const double recentAge = gridPhase(kRecentBeats);
    const double recentError = std::remainder(now - delay_ - recentAge - lastBeat_, period_);
    const double clockAge = std::fmod(std::fmod(now - delay_ - lastBeat_, period_) + period_, period_);
    bool moved = std::fabs(recentError) >= kLockWindow * period_ &&
                 comb(recentAge, kRecentBeats) > kMovedStrength * comb(clockAge, kRecentBeats);
    auto agree = [&](double a, double b) { return std::fabs(std::remainder(a - b, period_)) < kMovedAgree * period_; };
    if (followHeardTempo(now - delay_ - recentAge)) {
        moved = false;
    } else if (moved && (agree(recentError, error) || (movedBefore_ && agree(recentError, movedBy_)))) {
        // Taken when the long comb or the last measurement says the same.
        lastBeat_ += recentError;
        offGrid_ = 0;
        moved = false;
    } else if (std::fabs(error) < kLockWindow * period_) {
        lastBeat_ += kPull * error;
        offGrid_ = 0;
    } else if (++offGrid_ >= kOffGridToJump) {
        // The onsets have moved (a new song, a missed lock): follow them.
        lastBeat_ += error;
        offGrid_ = 0;
    }
    movedBefore_ = moved;
    movedBy_ = recentError;
    // The beat's low-band accent: the strongest low onset within two frames of where it sounded
    // (the clock may still be settling).
    const double age = now - delay_ - lastBeat_;
    if (age >= 0) {
        const auto a = static_cast<size_t>(std::lround(age));
        auto &features = beats_[(beatIndex_ - 1) % kBarBeats];
        features.low = features.high = 0;
        for (size_t k = a > 2 ? a - 2 : 0; k <= a + 2; ++k) {
            features.low += bandAt(lowHistory_, k);
            features.high = std::max(features.high, bandAt(highHistory_, k));
        }
        features.lowKnown = true;
    }
}

void BeatTracker::closeSpan() {
    // The span from the previous beat to this one ends. A beat's change is how much the mean
    // spectrum of the spans from it differs from that of the spans before it (a new chord, a new
    // bass note): two after it, as an instrument that swells takes a while to sound its new chord;
    // up to three before it, the chord held over the bar.
    if (spanFrames_ == 0 || beatIndex_ == 0) return;
    const uint64_t closed = beatIndex_ - 1;
    auto &span = spans_[closed % spans_.size()];
    for (size_t k = 0; k < kTimbreBands; ++k) span[k] = spanSum_[k] / static_cast<float>(spanFrames_);
    spanFrames_ = 0;
    if (++spansKnown_ < kChangeAfter + 2) return;
    const uint64_t before = std::min<uint64_t>(kChangeBefore, spansKnown_ - kChangeAfter);
    double diff = 0, total = 0;
    for (size_t k = 0; k < kTimbreBands; ++k) {
        double early = 0, late = 0;
        for (uint64_t i = 0; i < before; ++i) early += spans_[(closed - kChangeAfter - i) % spans_.size()][k];
        for (uint64_t i = 0; i < kChangeAfter; ++i) late += spans_[(closed - i) % spans_.size()][k];
        early /= static_cast<double>(before);
        late /= static_cast<double>(kChangeAfter);
        diff += std::fabs(late - early);
        total += late + early;
    }
    auto &features = beats_[(closed - kChangeAfter + 1) % kBarBeats];
    features.change = total > 1e-9 ? diff / total : 0;
    features.changeKnown = true;
}

void BeatTracker::forgetBar() {
    barKnown_ = false;
    barSince_ = beatIndex_;
    meter_ = 4;
    barStart_ = 0;
    pendingVotes_ = 0;
    beats_.fill({});
    spansKnown_ = 0;
    spanFrames_ = 0;
}

void BeatTracker::chooseBar() {
    // For bars of three and four beats and each start, how far the beats at that place stand out
    // from all (low-band onsets and spectral change, each in standard deviations of its own, scaled
    // so a lone accent scores 1 in either meter). The best choice is taken when it stands out at
    // all and clearly beats the current one three beats running; until then the bar stays.
    const uint64_t from = beatIndex_ > kBarBeats ? beatIndex_ - kBarBeats : 0;
    std::array<double, 3> mean{}, deviation{};
    int total = 0;
    for (uint64_t j = from; j < beatIndex_; ++j) {
        const auto &f = beats_[j % kBarBeats];
        if (!f.lowKnown || !f.changeKnown) continue;
        mean[0] += f.low;
        mean[1] += f.change;
        mean[2] += f.high;
        ++total;
    }
    if (total < kFirstBarBeats) return;
    for (auto &m : mean) m /= total;
    for (uint64_t j = from; j < beatIndex_; ++j) {
        const auto &f = beats_[j % kBarBeats];
        if (!f.lowKnown || !f.changeKnown) continue;
        deviation[0] += (f.low - mean[0]) * (f.low - mean[0]);
        deviation[1] += (f.change - mean[1]) * (f.change - mean[1]);
        deviation[2] += (f.high - mean[2]) * (f.high - mean[2]);
    }
    for (size_t i = 0; i < 3; ++i) deviation[i] = std::sqrt(deviation[i] / total) + kFeatureFloor * mean[i] + 1e-12;
    double bestScore = -1e300, currentScore = 0;
    unsigned bestMeter = 4, bestStart = 0;
    std::array<bool, 4> backbeat{}; // in a bar of four: this beat is a backbeat, no downbeat
    double bestFourScore = -1e300;
    unsigned bestFourStart = 0;
    for (unsigned meter : {4u, 3u}) {
        std::array<double, 4> sum{}, high{};
        std::array<int, 4> count{};
        for (uint64_t j = from; j < beatIndex_; ++j) {
            const auto &f = beats_[j % kBarBeats];
            if (!f.lowKnown || !f.changeKnown) continue;
            const auto p = static_cast<size_t>(j % meter);
            // The change as it rises from the beat before: a chord that swells and a bass that moves
            // on the off-beat keep it up over the next beat too, which would tie one with two, and
            // then with three where two is ruled out (a backbeat).
            const auto &before = beats_[(j + kBarBeats - 1) % kBarBeats];
            double change = (f.change - mean[1]) / deviation[1];
            if (j > from && before.changeKnown) change = (f.change - before.change) / deviation[1] / std::sqrt(2.0);
            sum[p] += (f.low - mean[0]) / deviation[0] + change;
            high[p] += (f.high - mean[2]) / deviation[2];
            ++count[p];
        }
        if (meter == 4 && count[0] && count[1] && count[2] && count[3]) {
            // A snare or clap on 2 and 4 (high onsets every other beat) leaves 1 and 3 to choose from.
            for (unsigned s = 0; s < 4; ++s) {
                auto at = [&](unsigned k) { return high[(s + k) % 4] / count[(s + k) % 4]; };
                backbeat[s] = std::min(at(0), at(2)) - std::max(at(1), at(3)) > kBackbeatClear;
            }
        }
        for (unsigned s = 0; s < meter; ++s) {
            if (count[s] == 0) continue;
            double score = sum[s] / count[s] / std::sqrt(static_cast<double>(meter - 1));
            if (meter == 3) score -= kMeterThreeMargin;
            if (meter == 4 && backbeat[s]) score -= kBackbeatClear + 1;
            if (meter == 4 && score > bestFourScore) {
                bestFourScore = score;
                bestFourStart = s;
            }
            if (meter == meter_ && s == barStart_) currentScore = score;
            if (score > bestScore + 1e-9) {
                bestScore = score;
                bestMeter = meter;
                bestStart = s;
            }
        }
    }
    if (!barKnown_) {
        // The first bar needs less (a pattern on 1 and 3 scores at most 1/√3), but more while only
        // two bars are in; with no accents at all (a click track) it starts on the first beat. Settled
        // is counted in beats heard, not in beats whose features are all in (the last beats' change
        // comes later), so a piece without a clear bar gets one as soon after its first beat.
        const bool settled = beatIndex_ - barSince_ >= static_cast<uint64_t>(kSettledBarBeats);
        if (bestScore < (settled ? kFirstBarEvidence : kEarlyBarEvidence)) {
            // With a backbeat the bar starts on 1 or 3, the better of them; else on the first beat.
            barKnown_ = settled;
            meter_ = 4;
            barStart_ = backbeat[0] || backbeat[1] ? bestFourStart : 0;
            return;
        }
        barKnown_ = true;
        meter_ = bestMeter;
        barStart_ = bestStart;
        return;
    }
    if (bestScore < kBarEvidence || (bestMeter == meter_ && bestStart == barStart_) ||
        bestScore < currentScore + kBarSwitchMargin) {
        pendingVotes_ = 0;
        return;
    }
    if (pendingMeter_ != bestMeter || pendingStart_ != bestStart) {
        pendingMeter_ = bestMeter;
        pendingStart_ = bestStart;
        pendingVotes_ = 0;
    }
    if (++pendingVotes_ >= kBarVotes) {
        meter_ = bestMeter;
        barStart_ = bestStart;
        pendingVotes_ = 0;
    }
}

BeatTracker::Result BeatTracker::process(double onset, double lowOnset, double highOnset, std::span<const float> timbre,
                                         bool audible) {
    history_[written_ % capacity_] = std::isfinite(onset) && onset > 0 ? onset : 0;
    lowHistory_[written_ % capacity_] = std::isfinite(lowOnset) && lowOnset > 0 ? lowOnset : 0;
    highHistory_[written_ % capacity_] = std::isfinite(highOnset) && highOnset > 0 ? highOnset : 0;
    ++written_;
    quietFrames_ = audible ? 0 : quietFrames_ + 1;
    const bool quiet = static_cast<double>(quietFrames_) > kQuietSeconds * fps_;
    if (quiet) {
        // The music stopped: the next starts afresh.
        audibleRun_ = 0;
        period_ = 0;
        candidateVotes_ = 0;
        confidence_ = 0;
        locked_ = false;
    } else {
        ++audibleRun_;
    }
    // The span's mean per band: the drums' hits are the same from beat to beat, the chord and bass
    // change. Over as many frames in every span (a whole period's): spans a frame longer than others
    // would hold less of a hit on average, a pattern in how the frames fall.
    if (timbre.size() == kTimbreBands && (period_ <= 0 || static_cast<double>(spanFrames_) + 1 <= period_)) {
        for (size_t b = 0; b < kTimbreBands; ++b) {
            const float v = std::isfinite(timbre[b]) ? timbre[b] : 0.0f;
            spanSum_[b] = spanFrames_ ? spanSum_[b] + v : v;
        }
        ++spanFrames_;
    }
    if (written_ % std::max<uint64_t>(1, static_cast<uint64_t>(kTempoEverySeconds * fps_)) == 0) estimateTempo();

    Result result;
    if (period_ <= 0 || quiet || confidence_ < (locked_ ? kLoseConfidence : kMinConfidence)) {
        locked_ = false;
        return result;
    }
    const double now = static_cast<double>(written_);
    if (!locked_) {
        // The first beat on the grid the onsets put; the clock starts from the last one heard.
        lastBeat_ = now - delay_ - gridPhase(kCombBeats);
        locked_ = true;
        measured_ = true;
        offGrid_ = 0;
        heardCount_ = 0;
        beatIndex_ = 0;
        forgetBar();
    }
    if (!measured_ && now >= lastBeat_ + delay_ + kMeasureAt * period_) measurePhase();
    // A beat is marked in the frame whose end is nearest to when it is due; one overdue (the
    // clock moved back) is marked at once.
    const double due = lastBeat_ + period_;
    if (due >= now + 0.5) return result;
    lastBeat_ = due < now - 0.5 * period_ ? now : due; // long stale: start again from now
    measured_ = false;
    closeSpan();
    chooseBar();
    result.beat = true;
    result.downbeat = barKnown_ && beatIndex_ % meter_ == barStart_;
    beats_[beatIndex_ % kBarBeats] = {};
    ++beatIndex_;
    return result;
}

} // namespace glbench::previous
