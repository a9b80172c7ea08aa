#include "audio/beat_tracker.hpp"

#include <algorithm>
#include <cmath>

namespace gl::audio {

namespace {
// Tempo.
constexpr double kHistorySeconds = 8;      // onsets the tempo is estimated from
constexpr double kFirstTempoSeconds = 1.0; // audible onsets needed for a first tempo
constexpr double kTempoEverySeconds = 0.1;
constexpr int kVotesToSwitch = 3;          // successive estimates a new tempo needs
constexpr int kOctaveVotes = 15;           // and the slower octave of a tempo held a while
constexpr int kFasterVotes = 5;            // or its faster one
constexpr double kTempoTolerance = 0.04;   // of a period: within it an estimate is the same tempo
constexpr double kOctaveEnd = 0.5;         // of the best score: the octave's faster end taken for its slow end
constexpr double kMinConfidence = 0.2;     // below it the onsets are not periodic enough to start
constexpr double kLoseConfidence = 0.08;   // below it a held beat stops
constexpr int kCombMultiples = 4;          // the tempo's comb: lags of 1 to 4 beats
constexpr double kLocalMeanSeconds = 1;    // the onsets' trend, taken out before the autocorrelation
constexpr double kRecentSeconds = 3;       // how fast older onsets fade from the tempo estimate
constexpr double kQuietSeconds = 1;        // this long inaudible, the beats stop
// The slower pulse (half the octave's tempo) as the beat.
constexpr int kSlowBeats = 6;              // slower beats it is judged over (3 while fewer are in)
constexpr int kSlowFirstBeats = 3;
constexpr double kSlowLow = 0.45;          // the low band this much weaker between: the slower pulse
constexpr double kStaySlowLow = 0.75;      // once taken, it is kept up to this
constexpr double kAccentBetween = 1.3;     // a band this much stronger between accents it: the faster pulse
constexpr double kEvenBetween = 0.6;       // the chords' overtones this strong between play the faster pulse
constexpr double kStayEvenBetween = 0.85;  // once the slower is taken
constexpr double kQuietBand = 0.1;         // of the strongest band: a band this quiet marks nothing
constexpr double kMiddleBpm = 104;         // of the tempi followed (60 to 180, on a log scale)
// The beat clock.
constexpr double kHeardAgree = 0.03;       // of a period: heard beat intervals this close are one tempo
constexpr int kCombBeats = 8;              // past beats the phase is measured over
constexpr double kCombDecay = 0.8;
constexpr int kRecentBeats = 1;            // the short comb that sees the timeline move
constexpr double kMovedStrength = 1.5;     // its best phase over the clock's, for a move
constexpr double kMovedBy = 0.28;          // of a period, the least move (a slow attack shows its onsets late)
constexpr double kMovedAgree = 0.1;        // of a period: a move confirmed this closely is taken
constexpr double kMeasureAt = 0.35;        // of a period after a beat, its onsets are all in
constexpr double kPull = 0.5;              // share of a measured phase error the clock takes
constexpr double kLockWindow = 0.2;        // of a period: errors beyond it are off the grid
constexpr int kOffGridToJump = 2;          // measurements off the grid in a row before the clock jumps
// The bar.
constexpr double kCueFloor = 0.3;          // of its mean: a cue that varies less carries no bar
constexpr double kCueClip = 1;             // deviations one beat's cue counts for at most: one beat out of line (a stall) is no bar
constexpr double kChangeFloor = 0.02;      // the change's least deviation: spans that hardly differ (a click track's) carry no bar
constexpr double kBarDecay = 0.9;          // a beat's cues weigh this much less a beat later
constexpr double kLowWeight = 1;           // what the cues weigh: the low band's accent,
constexpr double kHighWeight = 0.5;        // the bands' above it,
constexpr double kChangeWeight = 1;        // the change of the spectrum,
constexpr double kBackbeatWeight = 1;      // a backbeat
constexpr double kMeterThreeMargin = 0.25; // a bar of three must score this much more than one of four
constexpr double kFirstBarEvidence = 0.5;  // the first bar: its score,
constexpr double kFirstBarLead = 0.3;      // its lead over the next best
constexpr double kEarlyBarLead = 0.45;     // from less than two bars of four
constexpr uint64_t kLastGuess = 5;         // beats marked with no bar clear before the best there is is taken
constexpr double kBarEvidence = 0.5;       // another bar: its score,
constexpr double kBarStandsOut = 0.15;     // its lead over every other,
constexpr double kBarSwitchLead = 0.9;     // its lead over the current one summed over the beats it leads,
constexpr double kBarSwitchDrift = 0.15;   // less this much a beat (a near tie never sums to a switch)
constexpr uint64_t kSwitchReadBack = 8;    // beats read back after a change of tempo (older ones may be another's)
} // namespace

BeatTracker::BeatTracker(double framesPerSecond, double onsetDelay)
    : fps_(framesPerSecond), delay_(onsetDelay), capacity_(static_cast<size_t>(kHistorySeconds * framesPerSecond)),
      history_(capacity_, 0.0), timbreHistory_(capacity_ * kTimbreBands, 0.0f), gapHistory_(capacity_, 0) {
    for (auto &ring : bandHistory_) ring.assign(capacity_, 0.0);
}

double BeatTracker::bpm() const { return period_ > 0 ? 60 * fps_ / period_ : 0; }

double BeatTracker::onsetAt(double age) const {
    if (age < 0) return 0;
    const auto i = static_cast<uint64_t>(age);
    const double f = age - static_cast<double>(i);
    auto at = [&](uint64_t a) { return a >= written_ || a >= capacity_ ? 0.0 : history_[(written_ - 1 - a) % capacity_]; };
    return at(i) * (1 - f) + (f > 0 ? at(i + 1) * f : 0.0);
}

double BeatTracker::ringAt(const std::vector<double> &ring, size_t age) const {
    if (age >= written_ || age >= capacity_) return 0;
    return ring[(written_ - 1 - age) % capacity_];
}

bool BeatTracker::slowerIsTheBeat(double period, bool wasSlow) {
    // The slower pulse (every other beat of the octave's tempo) against the beats between it, band
    // by band, over 6 or 3 of its beats (whole bars of two and of three, so a bar of three leans to
    // neither side): it is the beat when the low band (kick, bass) sounds on it far more than between
    // (or carries nothing), no band accents the beats between (a snare on 2 and 4 there keeps the
    // faster tempo) and some band marks it (hi-hats on every beat of the faster tempo do not).
    const double slower = 2 * period;
    const double reach = static_cast<double>(std::min<uint64_t>({written_, capacity_, audibleRun_})) - 3;
    int beats = kSlowBeats;
    if (slower * beats + delay_ >= reach) beats = kSlowFirstBeats;
    if (slower * beats + delay_ >= reach) return false;
    // Each band's onsets (within two frames) at every place the slower beat could be.
    const auto places = static_cast<size_t>(slower);
    slowSums_.assign(places, {});
    std::array<double, kBands> total{};
    for (size_t p = 0; p < places; ++p)
        for (int k = 0; k < beats; ++k) {
            const auto at = static_cast<size_t>(std::lround(static_cast<double>(p) + k * slower + delay_));
            for (size_t b = 0; b < kBands; ++b)
                for (size_t f = at > 2 ? at - 2 : 0; f <= at + 2; ++f) slowSums_[p][b] += ringAt(bandHistory_[b], f);
        }
    for (const auto &sums : slowSums_)
        for (size_t b = 0; b < kBands; ++b) total[b] += sums[b];
    const double strongest = *std::max_element(total.begin(), total.end());
    if (strongest <= 1e-9) return false;
    // The slower beats: where the bands together (each as much as another) have the most onsets.
    size_t on = 0;
    double best = -1;
    for (size_t p = 0; p < places; ++p) {
        double v = 0;
        for (size_t b = 0; b < kBands; ++b)
            if (total[b] > kQuietBand * strongest) v += slowSums_[p][b] / total[b];
        if (v > best) {
            best = v;
            on = p;
        }
    }
    const size_t off = (on + static_cast<size_t>(std::lround(period))) % places;
    const double limit = wasSlow ? kStaySlowLow : kSlowLow;
    bool marked = false, even = false;
    for (size_t b = 0; b < kBands; ++b) {
        // Onsets above the band's background: the least it has anywhere in the slower beat.
        double floor = slowSums_[0][b];
        for (const auto &sums : slowSums_) floor = std::min(floor, sums[b]);
        const double ratio = (slowSums_[off][b] - floor) / (slowSums_[on][b] - floor + 1e-12);
        // The upper middle band (the overtones of chords and a melody) as strong between plays
        // the faster pulse, whatever the bass does.
        if (b == 2) even = ratio > (wasSlow ? kStayEvenBetween : kEvenBetween);
        if (total[b] <= kQuietBand * strongest) continue;
        if (ratio > kAccentBetween || (b == 0 && ratio > limit)) return false;
        marked = marked || ratio <= limit;
    }
    // Where the bass plays the slower pulse and the chords the faster, the one nearer the middle of
    // the tempi followed is the beat.
    return marked && (!even || 60 * fps_ / period > kMiddleBpm * std::sqrt(2.0));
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
    auto comb = [&](double lag) {
        double score = 0;
        for (int k = 1; k <= multiples; ++k) score += at(lag * k);
        return score;
    };
    constexpr double kLagStep = 0.05;
    double best = -1e300, bestLag = 0;
    for (double lag = minLag; lag < maxLag; lag += kLagStep) {
        const double score = comb(lag);
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    {
        // Between the steps: a parabola through the best and its neighbours.
        const double before = comb(bestLag - kLagStep), after = comb(bestLag + kLagStep);
        const double curvature = before - 2 * best + after;
        if (curvature < 0) bestLag += std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) * kLagStep;
    }
    // The octave's two ends are one tempo class: at its slow end, the tempo twice as fast (at the
    // fast end, in the range) stands for it, so the slower pulse is chosen only as below.
    if (bestLag / 2 >= minLag - kLagStep) {
        double score = 0;
        for (int k = 1; k <= multiples; ++k) score += at(bestLag / 2 * k);
        if (score >= kOctaveEnd * best) {
            bestLag /= 2;
            best = score;
        }
    }
    confidence_ = std::clamp(best / (multiples * acf_[0]), 0.0, 1.0);
    // The slower pulse, half the octave's tempo, where it is the beat (a ballad with eighths, a slow
    // kick with hi-hats between): its periodicity is that of every other beat of the octave's.
    bool halved = false;
    if (multiples >= 2 && 2 * bestLag <= 60 * fps_ / kSlowestBpm && slowerIsTheBeat(bestLag, slow_)) {
        const bool four = multiples >= kCombMultiples && 4 * bestLag <= static_cast<double>(lagLimit);
        const double even = at(2 * bestLag) + (four ? at(4 * bestLag) : 0.0);
        bestLag *= 2;
        halved = true;
        confidence_ = std::clamp(even / ((four ? 2 : 1) * acf_[0]), confidence_, 1.0);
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
        tempoSince_ = written_;
        return;
    }
    // The tempo the heard beats left still shows in the older onsets for a while: not back to it.
    if (written_ < heldUntil_ && std::fabs(bestLag - heldFrom_) / heldFrom_ < kTempoTolerance) return;
    // The other octave of a tempo held for a while is the same music judged otherwise: it must hold
    // for longer (the first judgements, from a few beats, are still open).
    const bool octave = std::fabs(bestLag - 2 * period_) < kTempoTolerance * 2 * period_ ||
                        std::fabs(2 * bestLag - period_) < kTempoTolerance * period_;
    const bool settled = written_ > tempoSince_ + static_cast<uint64_t>(kRecentSeconds * fps_);
    if (candidate_ > 0 && std::fabs(bestLag - candidate_) / candidate_ < kTempoTolerance) {
        // Once settled, the slower octave needs a long agreement, the faster (the octave searched) a short one.
        const int votes = !octave ? kVotesToSwitch : halved ? (settled ? kOctaveVotes : kFasterVotes) : settled ? kFasterVotes : kVotesToSwitch;
        if (++candidateVotes_ >= votes) {
            if (!octave) tempoSince_ = written_;
            period_ = bestLag;
            slow_ = halved;
            candidateVotes_ = 0;
            if (locked_) {
                // On the new tempo's grid (half the tempo may keep the beats between), its bar found
                // afresh from the last bars (a new piece or a new part).
                const double grid = static_cast<double>(written_) - delay_ - gridPhase(period_, kCombBeats);
                lastBeat_ = grid + std::ceil((lastBeat_ - grid) / period_ - 0.5) * period_;
                forgetBar();
                readBack(kSwitchReadBack);
            }
        }
    } else {
        candidate_ = bestLag;
        candidateVotes_ = 1;
    }
}

double BeatTracker::comb(double phase, double period, int beats) const {
    double score = 0, weight = 1;
    for (int k = 0; k < beats; ++k, weight *= kCombDecay) score += weight * onsetAt(phase + k * period);
    return score;
}

double BeatTracker::gridPhase(double period, int beats) const {
    // The phase (age of the last beat) whose comb over the past beats holds the most onset
    // strength, in quarter frames, then refined between its neighbours (a parabola): the onsets
    // are sampled once a frame, the beats they put are not.
    constexpr double kStep = 0.25;
    const auto steps = static_cast<size_t>(std::ceil(period / kStep));
    size_t best = 0;
    double bestScore = -1, before = 0, after = 0;
    double previous = comb(-kStep, period, beats), current = comb(0, period, beats);
    for (size_t s = 0; s < steps; ++s) {
        const double next = comb(static_cast<double>(s + 1) * kStep, period, beats);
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
    // Twice or half the tempo is the same music heard at another pulse: the estimate judges that.
    if (std::fabs(2 * mean - period_) <= kTempoTolerance * period_ || std::fabs(mean - 2 * period_) <= 2 * kTempoTolerance * period_)
        return false;
    heldFrom_ = period_;
    heldUntil_ = written_ + static_cast<uint64_t>(kRecentSeconds * fps_);
    period_ = mean;
    candidateVotes_ = 0;
    lastBeat_ = heard;
    offGrid_ = 0;
    heardCount_ = 0;
    forgetBar();
    readBack(kHeardBeats - 1);
    return true;
}

void BeatTracker::measurePhase() {
    measured_ = true;
    const double now = static_cast<double>(written_);
    const double grid = now - delay_ - gridPhase(period_, kCombBeats);
    double error = std::remainder(grid - lastBeat_, period_); // within half a period
    // The last beat alone: after a stall of the capture (sound thrown away) the music's timeline
    // moved, and the long comb still holds the old one for beats.
    const double recentAge = gridPhase(period_, kRecentBeats);
    const double recentError = std::remainder(now - delay_ - recentAge - lastBeat_, period_);
    const double clockAge = std::fmod(std::fmod(now - delay_ - lastBeat_, period_) + period_, period_);
    bool moved = std::fabs(recentError) >= kMovedBy * period_ &&
                 comb(recentAge, period_, kRecentBeats) > kMovedStrength * comb(clockAge, period_, kRecentBeats);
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
    if (beatIndex_ > 0) readBeat(beatIndex_ - 1, lastBeat_);
}

void BeatTracker::readBeat(uint64_t index, double time) {
    // The beat's accent in each band: its onsets summed within two frames of where it sounded (a
    // sum, unlike a peak, does not depend on where the frames fall; the clock may still be settling).
    const double now = static_cast<double>(written_);
    const double age = now - delay_ - time;
    if (age < 0) return;
    auto &features = beats_[index % kBarBeats];
    beatTimes_[index % kBarBeats] = time;
    const auto a = static_cast<size_t>(std::lround(age));
    features.accent.fill(0);
    // None where a gap is in those frames or just before them (what follows a gap rises from what came
    // before it): the sound's return would be an accent on whatever beat it falls.
    bool gap = false;
    for (size_t k = a > 2 ? a - 2 : 0; k <= a + 3; ++k) gap = gap || (k < written_ && k < capacity_ && gapHistory_[(written_ - 1 - k) % capacity_]);
    for (size_t k = a > 2 ? a - 2 : 0; k <= a + 2; ++k)
        for (size_t b = 0; b < kBands; ++b) features.accent[b] += ringAt(bandHistory_[b], k);
    features.accentKnown = !gap;
    // The span from the beat before to this one: its mean spectrum over exactly a period of frames
    // (the frames at its ends in part), so every span holds as much of a hit however the frames fall.
    if (index <= spansFrom_) return;
    const uint64_t closed = index - 1;
    auto &span = spans_[closed % spans_.size()];
    span.fill(0);
    // In frames counted back from the newest (0): a sound at time t shows in frame t + delay - 1.
    const double from = now - 1 - (beatTimes_[closed % kBarBeats] + delay_ - 1);
    const double held = static_cast<double>(std::min<uint64_t>(written_, capacity_));
    double weight = 0;
    for (double frame = std::floor(from - period_) + 1; frame <= std::ceil(from); ++frame) {
        const double w = std::min(frame, from) - std::max(frame - 1, from - period_); // of the frame's unit
        if (w <= 0 || frame < 0 || frame >= held) continue;
        const auto at = (written_ - 1 - static_cast<uint64_t>(frame)) % capacity_;
        for (size_t k = 0; k < kTimbreBands; ++k) span[k] += static_cast<float>(w) * timbreHistory_[at * kTimbreBands + k];
        weight += w;
    }
    if (weight > 0)
        for (auto &v : span) v /= static_cast<float>(weight);
    // The beat's change: how much the spectrum of the beat from it differs from that of the beat
    // before (a new chord, a new bass note).
    if (closed == spansFrom_) return;
    const auto &before = spans_[(closed - 1) % spans_.size()];
    double diff = 0, total = 0;
    for (size_t k = 0; k < kTimbreBands; ++k) {
        diff += std::fabs(span[k] - before[k]);
        total += span[k] + before[k];
    }
    auto &changed = beats_[closed % kBarBeats];
    changed.change = total > 1e-9 ? diff / total : 0;
    changed.changeKnown = true;
}

void BeatTracker::readBack(uint64_t most) {
    // The beats before the next one to mark, on the clock's grid, as far back as the onsets of this
    // music reach (at most `most`): the bar is judged from them at once.
    const double now = static_cast<double>(written_);
    const double reach = static_cast<double>(std::min<uint64_t>({written_, capacity_, audibleRun_}));
    uint64_t count = 0;
    while (count < std::min<uint64_t>(most, kBarBeats - 1) && now - delay_ - (lastBeat_ - static_cast<double>(count) * period_) < reach) ++count;
    if (count == 0) return;
    spansFrom_ = beatIndex_ - count;
    for (uint64_t k = count; k-- > 0;) readBeat(beatIndex_ - 1 - k, lastBeat_ - static_cast<double>(k) * period_);
}

void BeatTracker::forgetBar() {
    barKnown_ = false;
    barSince_ = beatIndex_;
    spansFrom_ = beatIndex_;
    meter_ = 4;
    barStart_ = 0;
    pendingLead_ = 0;
    beats_.fill({});
}

void BeatTracker::chooseBar() {
    // Each bar of three or four beats and each place of its downbeat is scored by how the recent
    // beats' cues stand out there: the cues in standard deviations of their own (floored, so a cue
    // that hardly varies, a click track's, carries no bar), averaged at each place of the bar with
    // the recent bars weighing more. The downbeat's accent in the low band and in the bands above,
    // and the rise of the change of the spectrum, each against the other places of the bar (scaled so
    // a lone accent scores alike in either meter); a backbeat (the bands above stronger on 2 and 4 than on
    // 1 and 3) for both downbeats it leaves. The cues are summed with their weights: none rules a
    // place out, one that says nothing adds nothing.
    const uint64_t from = std::max<uint64_t>(barSince_ > kBarBeats ? barSince_ - kBarBeats : 0,
                                             beatIndex_ > kBarBeats ? beatIndex_ - kBarBeats : 0);
    constexpr size_t kCues = kBands + 1; // the bands' accents, then the change's rise
    std::array<double, kCues> mean{}, deviation{};
    std::array<int, kCues> count{};
    auto cue = [&](uint64_t j, size_t c, double &value) {
        const auto &f = beats_[j % kBarBeats];
        if (c < kBands) {
            value = f.accent[c];
            return f.accentKnown;
        }
        // The change as it rises from the beat before: a chord that swells and a bass that moves on
        // the off-beat keep it up over the next beat too.
        const auto &before = beats_[(j + kBarBeats - 1) % kBarBeats];
        value = f.change - before.change;
        return f.changeKnown && j > from && before.changeKnown;
    };
    for (uint64_t j = from; j < beatIndex_; ++j)
        for (size_t c = 0; c < kCues; ++c) {
            double v;
            if (!cue(j, c, v)) continue;
            mean[c] += v;
            ++count[c];
        }
    if (count[0] < 4) return;
    for (size_t c = 0; c < kCues; ++c) mean[c] /= std::max(1, count[c]);
    // The change's rise averages nothing: its floor comes from the change itself.
    double change = 0;
    int changes = 0;
    for (uint64_t j = from; j < beatIndex_; ++j)
        if (beats_[j % kBarBeats].changeKnown) {
            change += beats_[j % kBarBeats].change;
            ++changes;
        }
    for (size_t c = 0; c < kCues; ++c) {
        for (uint64_t j = from; j < beatIndex_; ++j) {
            double v;
            if (cue(j, c, v)) deviation[c] += (v - mean[c]) * (v - mean[c]);
        }
        const double level = c < kBands ? mean[c] : changes ? change / changes : 0;
        deviation[c] = std::sqrt(deviation[c] / std::max(1, count[c])) + kCueFloor * level + (c < kBands ? 0 : kChangeFloor) + 1e-9;
    }
    double bestScore = -1e300, secondScore = -1e300, currentScore = -1e300, bestFourScore = -1e300;
    unsigned bestFourStart = 0;
    unsigned bestMeter = 4, bestStart = 0;
    for (unsigned meter : {4u, 3u}) {
        // The cues' mean at each place of the bar, the recent beats weighing more.
        std::array<std::array<double, kCues>, 4> profile{}, weight{};
        double w = 1;
        for (uint64_t j = beatIndex_; j-- > from; w *= kBarDecay) {
            const auto p = static_cast<size_t>(j % meter);
            for (size_t c = 0; c < kCues; ++c) {
                double v;
                if (!cue(j, c, v)) continue;
                // One beat that stands out alone (a stall of the capture, a fill) does not make a bar.
                profile[p][c] += w * std::clamp((v - mean[c]) / deviation[c], -kCueClip, kCueClip);
                weight[p][c] += w;
            }
        }
        bool complete = true;
        for (unsigned p = 0; p < meter; ++p)
            for (size_t c = 0; c < kCues; ++c) {
                if (weight[p][c] > 0) profile[p][c] /= weight[p][c];
                complete = complete && (c == kBands || weight[p][c] > 0);
            }
        if (!complete) continue;
        const double lone = meter / std::sqrt(meter - 1.0); // a lone accent's contrast
        for (unsigned s = 0; s < meter; ++s) {
            auto contrast = [&](size_t c) {
                double others = 0;
                int n = 0;
                for (unsigned p = 0; p < meter; ++p)
                    if (p != s && weight[p][c] > 0) {
                        others += profile[p][c];
                        ++n;
                    }
                return weight[s][c] > 0 && n ? (profile[s][c] - others / n) / lone : 0.0;
            };
            double score = kLowWeight * contrast(0) + kChangeWeight * contrast(kBands);
            // The bands above the low one as one (a snare or a crash sounds in all of them).
            score += kHighWeight * (contrast(1) + contrast(2) + contrast(3)) / (kBands - 1);
            if (meter == 4) {
                // The higher bands on 2 and 4 against 1 and 3.
                auto high = [&](unsigned p) {
                    double sum = 0;
                    for (size_t b = 1; b < kBands; ++b) sum += profile[(s + p) % 4][b];
                    return sum / (kBands - 1);
                };
                score += kBackbeatWeight * 0.5 * std::max(0.0, std::min(high(1), high(3)) - std::max(high(0), high(2)));
            } else {
                score -= kMeterThreeMargin;
            }
            if (meter == meter_ && s == barStart_) currentScore = score;
            if (meter == 4 && score > bestFourScore) {
                bestFourScore = score;
                bestFourStart = s;
            }
            if (score > bestScore) {
                secondScore = bestScore;
                bestScore = score;
                bestMeter = meter;
                bestStart = s;
            } else {
                secondScore = std::max(secondScore, score);
            }
        }
    }
    if (bestScore == -1e300) return;
    if (!barKnown_) {
        // The first bar once one stands out clearly (from less than two bars of four only one that
        // stands out far: a metronome's accent); with none clear after a while, the best bar of four
        // there is, or (no accents at all: a click track) one from this beat.
        const bool early = count[0] < 8;
        const bool clear = bestScore >= kFirstBarEvidence && bestScore - secondScore >= (early ? kEarlyBarLead : kFirstBarLead);
        // (Counted from the first beat while none was marked yet: a change of tempo soon after it,
        // another octave of it, does not put the first downbeat off.)
        if (!clear && beatIndex_ - (barShown_ ? barSince_ : kBarBeats) < kLastGuess) return;
        barKnown_ = true;
        meter_ = clear ? bestMeter : 4;
        barStart_ = clear ? bestStart : bestFourScore >= kFirstBarEvidence ? bestFourStart : static_cast<unsigned>(beatIndex_ % 4);
        return;
    }
    // Another bar once its lead over the current one, summed over the beats it leads, is clear: a
    // wide lead soon, a narrow one after a few beats.
    if ((bestMeter == meter_ && bestStart == barStart_) || bestScore < kBarEvidence ||
        bestScore - secondScore < kBarStandsOut) {
        pendingLead_ = 0;
        return;
    }
    if (pendingMeter_ != bestMeter || pendingStart_ != bestStart) {
        pendingMeter_ = bestMeter;
        pendingStart_ = bestStart;
        pendingLead_ = 0;
    }
    pendingLead_ = std::max(0.0, pendingLead_ + bestScore - currentScore - kBarSwitchDrift);
    if (pendingLead_ >= kBarSwitchLead) {
        meter_ = bestMeter;
        barStart_ = bestStart;
        pendingLead_ = 0;
    }
}

BeatTracker::Result BeatTracker::process(double onset, const std::array<double, kBands> &bands,
                                         std::span<const float> timbre, bool audible, bool gap) {
    const size_t slot = written_ % capacity_;
    gapHistory_[slot] = gap;
    history_[slot] = std::isfinite(onset) && onset > 0 ? onset : 0;
    for (size_t b = 0; b < kBands; ++b) bandHistory_[b][slot] = std::isfinite(bands[b]) && bands[b] > 0 ? bands[b] : 0;
    for (size_t k = 0; k < kTimbreBands; ++k) {
        const float v = timbre.size() == kTimbreBands ? timbre[k] : 0.0f;
        timbreHistory_[slot * kTimbreBands + k] = std::isfinite(v) ? v : 0.0f;
    }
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
    if (written_ % std::max<uint64_t>(1, static_cast<uint64_t>(kTempoEverySeconds * fps_)) == 0) estimateTempo();

    Result result;
    if (period_ <= 0 || quiet || confidence_ < (locked_ ? kLoseConfidence : kMinConfidence)) {
        locked_ = false;
        return result;
    }
    const double now = static_cast<double>(written_);
    if (!locked_) {
        // The first beat on the grid the onsets put; the clock starts from the last one heard, and
        // the beats before it are read back for the bar.
        lastBeat_ = now - delay_ - gridPhase(period_, kCombBeats);
        locked_ = true;
        measured_ = true;
        offGrid_ = 0;
        heardCount_ = 0;
        beatIndex_ = kBarBeats;
        barShown_ = false;
        forgetBar();
        readBack(kBarBeats);
    }
    if (!measured_ && now >= lastBeat_ + delay_ + kMeasureAt * period_) measurePhase();
    // A beat is marked in the frame whose end is nearest to when it is due; one overdue (the
    // clock moved back) is marked at once.
    const double due = lastBeat_ + period_;
    if (due >= now + 0.5) return result;
    lastBeat_ = due < now - 0.5 * period_ ? now : due; // long stale: start again from now
    measured_ = false;
    chooseBar();
    result.beat = true;
    result.downbeat = barKnown_ && beatIndex_ % meter_ == barStart_;
    barShown_ = barShown_ || result.downbeat;
    beats_[beatIndex_ % kBarBeats] = {};
    beatTimes_[beatIndex_ % kBarBeats] = lastBeat_;
    ++beatIndex_;
    return result;
}

} // namespace gl::audio
