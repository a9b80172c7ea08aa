// Beats and downbeats on rendered music with known beats (music.hpp), fed hop by hop as the
// analysis thread feeds it: marks on time and spaced by the tempo, none dropped, the tempo, the
// first beat, a change of tempo, the bar, and no dependence on where the frames fall.
#include "audio/analysis.hpp"
#include "beat_score.hpp"
#include "music.hpp"
#include "run_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

namespace music = gltest::music;
using gltest::score::Score;

constexpr double kSeconds = 16;
constexpr double kFrame = 1 / gl::audio::kAnalysisFramesPerSecond;

// Renders once per process (and once per build tree: the renders are cached).
const std::vector<float> &rendered(const music::Piece &piece) {
    static std::map<std::string, std::vector<float>> cache;
    auto &samples = cache[piece.midi()];
    if (samples.empty()) samples = music::render(piece, GL_TEST_MUSIC_DIR);
    return samples;
}

class Music : public testing::Test {
protected:
    void SetUp() override { GLTEST_REQUIRE_RENDERING(); }
};

struct PieceCase {
    std::string name;
    music::Piece (*make)();
    double tracked; // the tempo followed
    double firstBeat = 2; // seconds from the start within which the first beat is marked
};

// Marks from `settle` seconds on: each beat marked within ±25 ms (p95) and ±10 ms on average, none
// dropped, the marks a period apart to the frame, the tempo right, the first beat soon.
void expectSteadyBeats(const music::Piece &piece, double tracked, double settle, double firstBeat) {
    const auto &samples = rendered(piece);
    ASSERT_FALSE(samples.empty()) << "cannot render " << piece.name;
    const auto marks = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate);
    const double end = piece.timeOf(piece.beats);
    const double period = 60 / tracked;
    std::vector<double> truth;
    for (double b = 0; b < piece.beats * tracked / piece.tempi.front().second; ++b) truth.push_back(b * period);
    const Score s = gltest::score::score(marks.beats, {}, truth, {}, settle, end - 0.5);
    EXPECT_EQ(s.dropped, 0u);
    EXPECT_EQ(s.matched, s.truths) << "beats missed after " << settle << " s";
    EXPECT_LE(std::fabs(s.meanError()), 0.010);
    EXPECT_LE(s.p95(), 0.025);
    EXPECT_NEAR(s.bpm, tracked, tracked * 0.02);
    for (size_t i = 1; i < marks.beats.size(); ++i) {
        if (marks.beats[i - 1] >= settle && marks.beats[i] < end - 0.5) {
            EXPECT_NEAR(marks.beats[i] - marks.beats[i - 1], period, kFrame + 1e-6) << "after " << marks.beats[i - 1] << " s";
        }
    }
    const Score all = gltest::score::score(marks.beats, {}, truth, {}, 0, end);
    EXPECT_LE(all.firstBeat, firstBeat);
}

class SteadyMusic : public Music, public testing::WithParamInterface<PieceCase> {};

TEST_P(SteadyMusic, EveryBeatIsMarkedOnTimeAndSpacedByTheTempo) {
    expectSteadyBeats(GetParam().make(), GetParam().tracked, 4, GetParam().firstBeat);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, SteadyMusic,
    testing::Values(PieceCase{"house", [] { return music::house(kSeconds); }, 124},
                    PieceCase{"backbeat", [] { return music::backbeat(kSeconds); }, 100},
                    PieceCase{"waltz", [] { return music::waltz(kSeconds); }, 150},
                    PieceCase{"sixEight", [] { return music::sixEight(kSeconds); }, 96},
                    PieceCase{"drumAndBass", [] { return music::drumAndBass(kSeconds); }, 174},
                    // Slow, eighths on the piano: followed at its own tempo, not at twice it.
                    PieceCase{"ballad", [] { return music::ballad(kSeconds); }, 72},
                    // Marks through the intro without drums, and on when they come in.
                    PieceCase{"drumlessIntro", [] { return music::drumlessIntro(kSeconds); }, 120}),
    [](const auto &piece) { return piece.param.name; });

TEST_F(Music, ATempoChangeIsFollowedWithinTwoSeconds) {
    // The clock takes the tempo its beats are heard at as soon as a few agree, not once the
    // autocorrelation of the last seconds has forgotten the old tempo: only the beats of the
    // change's first second may go unmarked, wherever the frames fall.
    const auto piece = music::tempoChange(2 * kSeconds);
    const double change = piece.timeOf(piece.tempi.at(1).first);
    ASSERT_NO_FATAL_FAILURE(expectSteadyBeats(music::house(kSeconds, 112), 112, 4, 2));
    const auto &samples = rendered(piece);
    ASSERT_FALSE(samples.empty());
    for (size_t lead : {0, 267, 4410}) {
        const auto marks = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate, lead);
        const double end = piece.timeOf(piece.beats) - 0.5;
        const Score after = gltest::score::score(marks.beats, {}, piece.beatTimes(), {}, change + 2, end);
        EXPECT_EQ(after.matched, after.truths) << "starting " << lead << " samples late";
        EXPECT_EQ(after.marks, after.truths) << "starting " << lead << " samples late";
        EXPECT_LE(after.p95(), 0.025) << "starting " << lead << " samples late";
        EXPECT_NEAR(after.bpm, 128, 128 * 0.02) << "starting " << lead << " samples late";
        const Score all = gltest::score::score(marks.beats, {}, piece.beatTimes(), {}, 0, end);
        EXPECT_LE(all.dropped, 2u) << "starting " << lead << " samples late";
    }
}

TEST_F(Music, AfterAStallTheBeatsAreBackOnTheMusicWithinTwoBeats) {
    // A stalled capture throws a stretch of sound away: the clock must find the music's timeline
    // again from the onsets that follow, not keep the old one for bars.
    struct Stall {
        music::Piece piece;
        double bpm, seconds; // the stretch thrown away, begun at 8 s
    };
    const Stall stalls[] = {{music::house(kSeconds), 124, 0.15},
                            {music::house(kSeconds), 124, 0.33},
                            {music::backbeat(kSeconds), 100, 0.25},
                            {music::drumAndBass(kSeconds), 174, 0.12}};
    for (const auto &stall : stalls) {
        const auto &samples = rendered(stall.piece);
        ASSERT_FALSE(samples.empty());
        const gltest::Gap gap{static_cast<size_t>(8 * music::kRate), static_cast<size_t>(stall.seconds * music::kRate)};
        const auto marks = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate, 0, gap);
        const double back = 8 + stall.seconds + 2 * 60 / stall.bpm;
        const Score s = gltest::score::score(marks.beats, {}, stall.piece.beatTimes(), {}, back,
                                             stall.piece.timeOf(stall.piece.beats) - 0.5);
        const std::string what = stall.piece.name + ", " + std::to_string(stall.seconds) + " s lost";
        EXPECT_EQ(s.matched, s.truths) << what;
        EXPECT_EQ(s.marks, s.truths) << what;
        EXPECT_LE(s.p95(), 0.025) << what;
    }
}

TEST_F(Music, DownbeatsFallOnTheBarsFirstBeat) {
    // Four on the floor, kick on 1 and 3 with a backbeat, 3/4, 6/8 (two of its bars are one of four
    // beats), drum and bass, an intro without drums, a tempo change (its bar found afresh after it);
    // each piece, wherever the frames fall: with a kick on every beat and claps on 2 and 4 only the
    // chords tell one from three, and a near tie would go either way with where the frames fall.
    for (size_t lead : {0, 267, 401, 4410}) {
        size_t marks = 0, onBar = 0;
        for (auto piece : {music::house(kSeconds), music::backbeat(kSeconds), music::waltz(kSeconds),
                           music::sixEight(kSeconds), music::drumAndBass(kSeconds), music::drumlessIntro(kSeconds),
                           music::tempoChange(2 * kSeconds)}) {
            const auto &samples = rendered(piece);
            ASSERT_FALSE(samples.empty());
            const auto m = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate, lead);
            const Score s = gltest::score::score(m.beats, m.downbeats, piece.beatTimes(), piece.downbeatTimes(), 0,
                                                 piece.timeOf(piece.beats) - 0.1);
            const std::string what = piece.name + " starting " + std::to_string(lead) + " samples late";
            EXPECT_GT(s.downbeats, 0u) << what;
            // The bar is judged from its first two bars of accents on, not after many (where the
            // first beats come at the first tempo held: at other offsets drum and bass is first
            // followed at 116 BPM for a beat or two, and its bar is found afresh after).
            if (lead == 0 && !m.downbeats.empty() && !m.beats.empty()) {
                EXPECT_LE(m.downbeats.front() - m.beats.front(), 15 * 60 / piece.bpmAt(0) + kFrame) << what; // marks fall on frames
            }
            EXPECT_GE(static_cast<double>(s.downbeatsOnBar), 0.8 * static_cast<double>(s.downbeats))
                << s.downbeatsOnBar << " of " << s.downbeats << ", " << what;
            marks += s.downbeats;
            onBar += s.downbeatsOnBar;
            // A bar of three is found as one.
            if (piece.beatsPerBar == 3) {
                for (size_t i = 1; i < m.downbeats.size(); ++i)
                    EXPECT_NEAR(m.downbeats[i] - m.downbeats[i - 1], 3 * 60 / piece.bpmAt(0), 2 * kFrame) << what;
            }
        }
        EXPECT_GE(static_cast<double>(onBar), 0.8 * static_cast<double>(marks))
            << onBar << " of " << marks << " starting " << lead << " samples late";
    }
}

TEST_F(Music, WhereTheFramesFallDoesNotMatter) {
    // The same piece started a few samples later: the same tempo and the same beats.
    for (auto piece : {music::ballad(kSeconds), music::house(kSeconds)}) {
        const auto &samples = rendered(piece);
        ASSERT_FALSE(samples.empty());
        std::vector<Score> runs;
        for (size_t lead : {0, 267, 401, 4410}) {
            const auto m = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate, lead);
            runs.push_back(gltest::score::score(m.beats, {}, piece.beatTimes(), {}, 4, piece.timeOf(piece.beats) - 0.5));
        }
        for (const auto &r : runs) {
            EXPECT_NEAR(r.bpm, runs.front().bpm, runs.front().bpm * 0.01) << piece.name;
            EXPECT_EQ(r.matched, runs.front().matched) << piece.name;
            EXPECT_NEAR(r.meanError(), runs.front().meanError(), kFrame) << piece.name;
        }
    }
}

} // namespace
