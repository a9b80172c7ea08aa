// The analysis on generated signals, fed hop by hop as the analysis thread feeds it.
#include "audio/analysis.hpp"
#include "audio/demo_signal.hpp"
#include "tracks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using gl::audio::AnalysisFrame;
using gl::audio::SignalAnalyzer;
namespace tracks = gltest::tracks;

// Beats and downbeats are frame indices, not seconds; last is the result of the final full hop.
struct Marks {
    std::vector<size_t> beats, downbeats;
    AnalysisFrame last;
};

// Runs the analysis over a track; marks after `settle` seconds count.
Marks analyse(const std::vector<float> &samples, double settle) {
    SignalAnalyzer analyzer(tracks::kRate);
    Marks marks;
    const size_t hop = analyzer.hopSize();
    // A remainder shorter than one hop at the end of the track is left out.
    for (size_t frame = 0; (frame + 1) * hop <= samples.size(); ++frame) {
        marks.last = analyzer.process(std::span<const float>(samples.data() + frame * hop, hop));
        // Skipped frames have still been through the analyzer, so its state builds up from the
        // start; only their marks are dropped.
        if (static_cast<double>(frame) < settle * gl::audio::kAnalysisFramesPerSecond) continue;
        if (marks.last.beat) marks.beats.push_back(frame);
        if (marks.last.downbeat) marks.downbeats.push_back(frame);
    }
    return marks;
}

// n beats enclose n - 1 intervals. At 60 frames a second, beats at frames 360, 390 and 420 give 2
// * 60 / 60 = 2 beats per second, which is 120 bpm. Fewer than two beats have no interval and give
// 0.
double beatsPerSecond(const std::vector<size_t> &beats) {
    if (beats.size() < 2) return 0;
    return static_cast<double>(beats.size() - 1) * gl::audio::kAnalysisFramesPerSecond /
           static_cast<double>(beats.back() - beats.front());
}

// make is a plain function pointer, so the lambdas in the table cannot capture anything. The name
// becomes part of the test's name and must be unique and made of letters, digits or underscores.
struct TrackCase {
    std::string name;
    std::vector<float> (*make)();
    double bpm;          // 0: no beats expected
    double settle = 6;   // seconds before the marks count
};

std::vector<float> joined(std::vector<float> a, const std::vector<float> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BeatTrackingTest : public testing::TestWithParam<TrackCase> {};

TEST_P(BeatTrackingTest, FindsTheBeatAndEveryFourthIsADownbeat) {
    const auto &c = GetParam();
    const Marks marks = analyse(c.make(), c.settle);
    // Returning here also keeps the zero out of the division that computes the period.
    if (c.bpm == 0) {
        EXPECT_TRUE(marks.beats.empty()) << marks.beats.size() << " beats";
        EXPECT_TRUE(marks.downbeats.empty());
        return;
    }
    ASSERT_GE(marks.beats.size(), 8u);
    EXPECT_NEAR(beatsPerSecond(marks.beats), c.bpm / 60, c.bpm / 60 * 0.02);
    // Every beat is the tempo's period after the previous one (no skipped or doubled beats).
    const double period = 60 * gl::audio::kAnalysisFramesPerSecond / c.bpm;
    // Marks fall on whole frames, so intervals vary around the period. At 60 frames a second, 120
    // bpm has a period of 30 and accepts 29 to 31, while a skipped beat would show as 60 and a
    // doubled one as about 15.
    for (size_t i = 1; i < marks.beats.size(); ++i)
        EXPECT_NEAR(static_cast<double>(marks.beats[i] - marks.beats[i - 1]), period, 1.5) << "beat " << i;
    // With fewer than two downbeats the loop below would check nothing and pass.
    ASSERT_GE(marks.downbeats.size(), 2u);
    for (size_t i = 1; i < marks.downbeats.size(); ++i) {
        // Both downbeats must also be marked as beats; the distance between their positions in the
        // beat list then counts the beats from one to the next.
        const auto a = std::find(marks.beats.begin(), marks.beats.end(), marks.downbeats[i - 1]);
        const auto b = std::find(marks.beats.begin(), marks.beats.end(), marks.downbeats[i]);
        ASSERT_NE(a, marks.beats.end());
        ASSERT_NE(b, marks.beats.end());
        EXPECT_EQ(b - a, 4) << "downbeat " << i;
    }
}

// Tracks that change partway choose settle to match. The 174 to 120 case switches at 10 s and
// counts from 16 s, which gives the tracker 6 s to follow and leaves 10 s to check. The silence
// then noise case uses 0, so that a mark at the step at 6 s would be caught.
INSTANTIATE_TEST_SUITE_P(
    Tracks, BeatTrackingTest,
    testing::Values(TrackCase{"click90", [] { return tracks::clickTrack(90, 20); }, 90},
                    TrackCase{"click120", [] { return tracks::clickTrack(120, 20); }, 120},
                    TrackCase{"click128", [] { return tracks::clickTrack(128, 20); }, 128},
                    TrackCase{"click174", [] { return tracks::clickTrack(174, 20); }, 174},
                    TrackCase{"drumLoop120", [] { return tracks::drumLoop(120, 20); }, 120},
                    TrackCase{"demoSignal",
                              [] {
                                  std::vector<float> samples(20 * 48000);
                                  gl::audio::DemoGenerator().fill(samples);
                                  return samples;
                              },
                              120},
                    TrackCase{"silence", [] { return tracks::silence(15); }, 0},
                    // A new song: the tempo follows within seconds; a loudness step is no beat.
                    TrackCase{"click174ThenDrumLoop120",
                              [] { return joined(tracks::clickTrack(174, 10), tracks::drumLoop(120, 16)); }, 120, 16},
                    TrackCase{"silenceThenWhiteNoise",
                              [] { return joined(tracks::silence(6), tracks::whiteNoise(14)); }, 0, 0},
                    TrackCase{"whiteNoise", [] { return tracks::whiteNoise(15); }, 0}),
    [](const auto &track) { return track.param.name; });

struct ToneCase {
    double hz;
    int band; // 0 high, 1 mid-high, 2 mid-low, 3 low
};

class BandTest : public testing::TestWithParam<ToneCase> {};

// The index follows the order in ToneCase; any value other than 0, 1 or 2 reads the low band.
double band(const gl::model::FourBandEq &eq, int i) {
    return i == 0 ? eq.high : i == 1 ? eq.midHigh : i == 2 ? eq.midLow : eq.low;
}

// Only the frame after one second of tone is examined. Its own band must lead every other by more
// than 10 points and lie near 100 * (1 - 6.02 / 80), about 92.5.
TEST_P(BandTest, TheTonesBandIsTheLoudOne) {
    const auto [hz, expected] = GetParam();
    const auto f = analyse(tracks::tone(hz, 1), 0).last;
    for (int i = 0; i < 4; ++i) {
        if (i != expected) {
            EXPECT_GT(band(f.instant, expected), band(f.instant, i) + 10) << "band " << i;
        }
    }
    // A sine at half of full scale: 6 dB under full scale on the 80 dB scale.
    EXPECT_NEAR(band(f.instant, expected), 100 * (1 - 6.02 / 80), 3);
    EXPECT_NEAR(band(f.averages[4], expected), band(f.instant, expected), 5);
    // The reference may equal the average; the tiny allowance absorbs rounding.
    EXPECT_GE(band(f.reference, expected), band(f.averages[0], expected) - 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Tones, BandTest,
                         testing::Values(ToneCase{70, 3}, ToneCase{400, 2}, ToneCase{1000, 1}, ToneCase{2500, 1},
                                         ToneCase{9000, 0}));

TEST(AnalysisTest, SilenceAndBrokenSamplesGiveFiniteLevelsAndPositiveReferences) {
    SignalAnalyzer analyzer(tracks::kRate);
    std::vector<float> hop(analyzer.hopSize(), std::numeric_limits<float>::quiet_NaN());
    hop[1] = std::numeric_limits<float>::infinity();
    // The same broken hop is fed 30 times, so a NaN that entered the analyzer's running state
    // would surface in a later frame.
    for (int i = 0; i < 30; ++i) {
        const auto f = analyzer.process(hop);
        for (const auto &eq : {f.instant, f.averages[0], f.averages[4], f.reference})
            for (double v : {eq.high, eq.midHigh, eq.midLow, eq.low}) {
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_GE(v, 0);
            }
        for (double v : {f.reference.high, f.reference.midHigh, f.reference.midLow, f.reference.low}) EXPECT_GE(v, 1);
        EXPECT_FALSE(f.beat);
    }
}

// The second argument is the floor, which also stands in for NaN. Values above 20 come back as 20,
// and those in between pass through unchanged.
TEST(AnalysisTest, MeterLevelsAreClampedToFiniteDecibels) {
    EXPECT_EQ(gl::audio::clampedDb(-INFINITY, -100), -100);
    EXPECT_EQ(gl::audio::clampedDb(std::numeric_limits<double>::quiet_NaN(), -100), -100);
    EXPECT_EQ(gl::audio::clampedDb(-250, -100), -100);
    EXPECT_EQ(gl::audio::clampedDb(INFINITY, -100), 20);
    EXPECT_FLOAT_EQ(gl::audio::clampedDb(-6.5, -100), -6.5f);
}

class RateTest : public testing::TestWithParam<double> {};

TEST_P(RateTest, AnyRateADeviceOffersIsAnalysed) {
    const double rate = GetParam();
    SignalAnalyzer analyzer(rate);
    // Half a sample allows for rounding to the nearest whole hop: 11025 / 60 is 183.75, so 184
    // passes and 183 does not.
    EXPECT_NEAR(static_cast<double>(analyzer.hopSize()), rate / 60, 0.5);
    const auto clicks = tracks::clickTrack(120, 12, rate);
    size_t beats = 0;
    const size_t hop = analyzer.hopSize();
    // process stands on the left of && so that it runs for every hop; with the frame test first,
    // the analyzer would miss the opening 6 s. Frame 360 is 6 s at 60 hops a second, and the
    // remaining 6 s at 120 bpm hold 12 beats.
    for (size_t f = 0; (f + 1) * hop <= clicks.size(); ++f)
        beats += analyzer.process(std::span<const float>(clicks.data() + f * hop, hop)).beat && f >= 360;
    EXPECT_NEAR(static_cast<double>(beats), 12, 1) << "beats in the last 6 s";
}

INSTANTIATE_TEST_SUITE_P(Rates, RateTest, testing::Values(6000, 8000, 11025, 192000, 705600, 768000));

TEST(AnalysisTest, ARateThatCannotBeAnalysedIsAClearError) {
    // Covers zero, negative and NaN rates, and finite ones on both sides of the 6000 to 768000 Hz
    // that RateTest accepts.
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 3000.0, 2e6}) {
        try {
            SignalAnalyzer analyzer(rate);
            // Records the failure without leaving the loop, so the remaining rates are still
            // tried.
            ADD_FAILURE() << rate << " Hz accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find("cannot be analysed"), std::string::npos) << e.what();
        }
    }
}

TEST(AnalysisTest, HopIsASixtiethOfASecondAtCommonRates) {
    EXPECT_EQ(SignalAnalyzer(48000).hopSize(), 800u);
    EXPECT_EQ(SignalAnalyzer(44100).hopSize(), 735u);
    // The window is longer than the 800-sample hop at this rate, and it doubles with the rate, so
    // it spans about 21.3 ms in both cases.
    EXPECT_EQ(SignalAnalyzer(48000).windowSize(), 1024u);
    EXPECT_EQ(SignalAnalyzer(96000).windowSize(), 2048u);
}

} // namespace
