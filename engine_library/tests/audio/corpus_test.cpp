// The beats and bars of the corpus (corpus.hpp), offline, hop by hop as the analysis thread feeds
// it, at four start offsets and joined in the middle: the tracker was tuned on the first half of its
// pairs; the second, held out, says whether that holds on music it was not tuned on. Both halves are
// judged alike.
#include "audio/analysis.hpp"
#include "corpus.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace corpus = gltest::corpus;
namespace music = gltest::music;

const std::vector<corpus::Piece> &pieces() {
    static const auto all = corpus::pieces();
    return all;
}

// The pieces' renders, read once per process (rendered once per build tree).
const std::vector<std::vector<float>> &samples() {
    static const auto all = music::renderAll(pieces(), GL_TEST_MUSIC_DIR);
    return all;
}

// Each piece's figures at each start offset and joined in the middle at each join, worked out once per process.
struct Runs {
    std::vector<corpus::Figures> starts, joined;
};
const std::vector<Runs> &figures() {
    static const auto all = [] {
        std::vector<Runs> out;
        const auto &samples = ::samples();
        if (samples.empty()) return out;
        for (size_t i = 0; i < pieces().size(); ++i) {
            auto &runs = out.emplace_back();
            for (size_t lead : corpus::kLeads) runs.starts.push_back(corpus::measure<gl::audio::SignalAnalyzer>(pieces()[i], samples[i], lead));
            for (double beats : corpus::kJoins)
                runs.joined.push_back(corpus::measureJoined<gl::audio::SignalAnalyzer>(pieces()[i], samples[i], beats));
        }
        return out;
    }();
    return all;
}

class Corpus : public testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the corpus is judged in the release build (the tracker's paths run sanitized in the beats test)";
#endif
        GLTEST_REQUIRE_RENDERING();
        ASSERT_EQ(figures().size(), pieces().size()) << "cannot render the corpus";
    }
};

std::string where(size_t piece, size_t run) {
    return pieces()[piece].name + (corpus::heldOut(piece) ? " (held out)" : " (tuning)") + " starting " +
           std::to_string(corpus::kLeads[run]) + " samples late";
}

// Pieces the tracker does not follow well yet, each with why and the least it must still do (so
// it gets no worse); every other piece meets the goal: beat F ≥ 0.80, the first downbeat within two bars.
struct Shortfall {
    const char *piece;
    double f, bars;
};
constexpr Shortfall kShortfalls[] = {
    {"waltz 138", 0.6, 2},       // the accordion's slow attack puts its onsets late
    {"push 96", 0.5, 4},         // piano alone, the chord pushed before the one leaves the one without an onset
    {"twelve-eight 64", 0.4, 2}, // its marks wander between its tempo and 3/2 of it (two of its three eighths a beat)
};

class EachPiece : public Corpus, public testing::WithParamInterface<size_t> {};

TEST_P(EachPiece, ItsBeatsAreMarkedAndItsBarFoundWithinTwoBars) {
    const size_t i = GetParam();
    double f = 0.80, bars = 2;
    for (const auto &s : kShortfalls)
        if (pieces()[i].name == s.piece) {
            f = s.f;
            bars = s.bars;
        }
    for (size_t run = 0; run < std::size(corpus::kLeads); ++run) {
        const auto &r = figures()[i].starts[run];
        EXPECT_GE(r.f, f - 1e-9) << where(i, run);
        // From the first beat (the tempo held) to the first downbeat.
        EXPECT_LE(r.firstDownbeat, bars + 1e-6) << where(i, run);
    }
}

std::string testName(const testing::TestParamInfo<size_t> &piece) {
    std::string name;
    for (char c : pieces()[piece.param].name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, EachPiece, testing::Range<size_t>(0, pieces().size()), testName);

TEST_F(Corpus, EachHalfMeetsTheGoals) {
    struct Half {
        double f = 0, error = 0;
        size_t pieces = 0, tempoMisses = 0, downbeats = 0, onBar = 0;
        std::string missed;
    } halves[2];
    for (size_t i = 0; i < pieces().size(); ++i) {
        auto &h = halves[corpus::heldOut(i)];
        ++h.pieces;
        double worstTempo = 0;
        for (const auto &f : figures()[i].starts) {
            h.f += f.f / std::size(corpus::kLeads);
            h.error += f.meanError / std::size(corpus::kLeads);
            h.downbeats += f.downbeats;
            h.onBar += f.downbeatsOnBar;
            worstTempo = std::max(worstTempo, f.tempoError);
        }
        if (worstTempo > 0.02) {
            ++h.tempoMisses;
            h.missed += " " + pieces()[i].name + " (" + std::to_string(100 * worstTempo) + " %)";
        }
    }
    double share[2];
    for (int held = 0; held < 2; ++held) {
        const auto &h = halves[held];
        const std::string what = held ? "held-out half" : "tuning half";
        share[held] = static_cast<double>(h.onBar) / static_cast<double>(std::max<size_t>(1, h.downbeats));
        EXPECT_GE(share[held], 0.85) << h.onBar << " of " << h.downbeats << " downbeats on a true first beat, " << what;
        // The tempo (from the marks' median interval) within 2 % but on one piece in twelve at most.
        EXPECT_LE(h.tempoMisses, h.pieces / 12) << what << ", tempo off by more than 2 % on" << h.missed;
        EXPECT_GE(h.f / h.pieces, 0.90) << what << ": mean beat F";
        EXPECT_LE(std::fabs(h.error / h.pieces), 0.010) << what << ": mean mark − beat";
    }
    // What the tuning fitted holds on music it was not tuned on.
    EXPECT_NEAR(share[1], share[0], 0.05) << "downbeats on a true first beat: held-out half against the tuning half";
}

TEST_F(Corpus, JoinedInTheMiddleEachHalfFindsTheBarNoLessOftenThanNow) {
    // The music mostly plays before it is heard (the app starts, the capture comes late): the sudden
    // start is no downbeat unless it is on one. A shortfall: the goal is the first bar's (each half
    // ≥ 85 %, within 5 points of each other); the tracker does less yet, so it is held to what it does.
    constexpr double kFloor[2] = {0.82, 0.75}; // tuning, held-out
    constexpr double kGap = 0.08;
    size_t downbeats[2] = {}, onBar[2] = {};
    std::string worst[2];
    for (size_t i = 0; i < pieces().size(); ++i) {
        size_t d = 0, on = 0;
        for (const auto &f : figures()[i].joined) {
            d += f.downbeats;
            on += f.downbeatsOnBar;
        }
        const bool held = corpus::heldOut(i);
        downbeats[held] += d;
        onBar[held] += on;
        if (on < 0.85 * static_cast<double>(d)) worst[held] += " " + pieces()[i].name + " (" + std::to_string(on) + "/" + std::to_string(d) + ")";
    }
    double share[2];
    for (int held = 0; held < 2; ++held) {
        share[held] = static_cast<double>(onBar[held]) / static_cast<double>(std::max<size_t>(1, downbeats[held]));
        EXPECT_GE(share[held], kFloor[held]) << onBar[held] << " of " << downbeats[held] << " downbeats on a true first beat, "
                                             << (held ? "held-out half" : "tuning half") << "; below 85 %:" << worst[held];
    }
    EXPECT_NEAR(share[1], share[0], kGap) << "joined in the middle: held-out half against the tuning half";
}

TEST_F(Corpus, AStalledCaptureKeepsTheBar) {
    // A loaded machine's capture stalls now and then; frames that stand in for the sound that did not
    // come (`gap`) keep the beat clock's time. Where the sound comes back is no accent: taken for one,
    // it put the bar on whatever beat it fell. Each piece's first 12 s, as the live capture test plays
    // it, with 0.1 or 0.3 s missing at places in its first bars; the plays whose downbeats mostly miss
    // the bar are counted (feeding the tracker silence there instead: 12 % of the tuning half's plays,
    // 23 % of the held-out half's).
    constexpr double kMostlyOff[2] = {0.10, 0.22}; // tuning, held-out (most of the latter: pieces whose bar is missed anyway)
    const auto &samples = ::samples();
    ASSERT_EQ(samples.size(), pieces().size());
    size_t plays[2] = {}, off[2] = {};
    std::string offIn[2];
    for (size_t i = 0; i < pieces().size(); ++i) {
        auto piece = pieces()[i];
        while (piece.timeOf(piece.beats) > 12) piece.beats -= piece.beatsPerBar;
        const auto &sound = samples[i];
        const size_t end = std::min(sound.size(), static_cast<size_t>((piece.timeOf(piece.beats) + 0.5) * music::kRate));
        const bool held = corpus::heldOut(i);
        for (double at = 1.5; at < 8; at += 0.5)
            for (double seconds : {0.1, 0.3}) {
                gl::audio::SignalAnalyzer analyzer(music::kRate);
                const size_t hop = analyzer.hopSize();
                const auto from = static_cast<size_t>(at * gl::audio::kAnalysisFramesPerSecond);
                const auto stalled = static_cast<size_t>(seconds * gl::audio::kAnalysisFramesPerSecond);
                gltest::MarkTimes m;
                for (size_t f = 0; (f + 1) * hop <= end; ++f) {
                    const auto r = f >= from && f < from + stalled ? analyzer.gap()
                                                                    : analyzer.process(std::span<const float>(sound.data() + f * hop, hop));
                    const double t = static_cast<double>((f + 1) * hop) / music::kRate;
                    if (r.beat) m.beats.push_back(t);
                    if (r.downbeat) m.downbeats.push_back(t);
                }
                const auto f = corpus::judge(piece, m);
                ++plays[held];
                if (f.downbeatsOnBar * 2 < f.downbeats) {
                    ++off[held];
                    offIn[held] += " " + piece.name;
                }
            }
    }
    for (int held = 0; held < 2; ++held)
        EXPECT_LE(static_cast<double>(off[held]), kMostlyOff[held] * static_cast<double>(plays[held]))
            << off[held] << " of " << plays[held] << " plays with a stall, " << (held ? "held-out half" : "tuning half")
            << ", left the downbeats mostly off the bar:" << offIn[held];
}

TEST_F(Corpus, AMetronomesAccentedOneMarksEveryBarFromItsSecond) {
    // A click every beat, the one louder: nothing but its accent marks the bar.
    size_t metronomes = 0;
    for (size_t i = 0; i < pieces().size(); ++i) {
        if (pieces()[i].name.rfind("metronome", 0) != 0) continue;
        ++metronomes;
        const size_t bars = pieces()[i].downbeatTimes().size();
        for (size_t run = 0; run < std::size(corpus::kLeads); ++run) {
            const auto &f = figures()[i].starts[run];
            EXPECT_EQ(f.firstBar, 1) << where(i, run);
            EXPECT_EQ(f.downbeatsOnBar, bars - 1) << where(i, run);
            EXPECT_EQ(f.downbeats, f.downbeatsOnBar) << where(i, run);
        }
    }
    EXPECT_GT(metronomes, 0u);
}

} // namespace
