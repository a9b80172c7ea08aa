// The corpus (tests/audio/corpus.hpp) offline, hop by hop as the engine feeds it, at each start
// offset, by the previous analysis and the current one in the same run: per piece its half, beat F,
// the tempo's worst error, downbeats on a true first beat, bars from the first beat to the first
// downbeat and the mean error of the marks (each the worst or the mean over the offsets), and the
// downbeats on a true first beat when the piece is joined in the middle; then each half's figures
// beside the goals.
#include "audio/analysis.hpp"
#include "corpus.hpp"
#include "previous/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace corpus = gltest::corpus;

namespace {

struct Row {
    double fMean = 0, fMin = 1, tempo = 0, firstMax = 0, error = 0;
    size_t downbeats = 0, onBar = 0, firstLate = 0, joinedDownbeats = 0, joinedOnBar = 0;
};

template <typename Analyzer> Row row(const corpus::Piece &piece, const std::vector<float> &samples) {
    Row r;
    for (size_t lead : corpus::kLeads) {
        const auto f = corpus::measure<Analyzer>(piece, samples, lead);
        r.fMean += f.f / std::size(corpus::kLeads);
        r.fMin = std::min(r.fMin, f.f);
        r.tempo = std::max(r.tempo, f.tempoError);
        r.downbeats += f.downbeats;
        r.onBar += f.downbeatsOnBar;
        const double first = std::isfinite(f.firstDownbeat) ? f.firstDownbeat : 99;
        r.firstMax = std::max(r.firstMax, first);
        r.firstLate += first > 2 + 1e-6;
        r.error += (std::isfinite(f.meanError) ? f.meanError : 1) / std::size(corpus::kLeads);
    }
    for (double beats : corpus::kJoins) {
        const auto f = corpus::measureJoined<Analyzer>(piece, samples, beats);
        r.joinedDownbeats += f.downbeats;
        r.joinedOnBar += f.downbeatsOnBar;
    }
    return r;
}

void print(const Row &r) {
    std::printf(" %5.3f %5.3f %6.1f%% %5.0f%% %5.1f %6.1f %6.0f%% |", r.fMean, r.fMin, 100 * r.tempo,
                r.downbeats ? 100.0 * r.onBar / r.downbeats : 0.0, r.firstMax, 1000 * r.error,
                r.joinedDownbeats ? 100.0 * r.joinedOnBar / r.joinedDownbeats : 0.0);
}

struct Half {
    double fSum = 0, fMin = 1, errorSum = 0;
    size_t pieces = 0, tempoMisses = 0, downbeats = 0, onBar = 0, firstLate = 0, joinedDownbeats = 0, joinedOnBar = 0;
    void add(const Row &r) {
        fSum += r.fMean;
        fMin = std::min(fMin, r.fMin);
        errorSum += r.error;
        ++pieces;
        tempoMisses += r.tempo > 0.02;
        downbeats += r.downbeats;
        onBar += r.onBar;
        firstLate += r.firstLate;
        joinedDownbeats += r.joinedDownbeats;
        joinedOnBar += r.joinedOnBar;
    }
    void print(const char *what) const {
        std::printf("%-9s %-7s: beat F mean %.3f, lowest %.3f; tempo off by > 2 %% on %zu of %zu; downbeats on a true "
                    "first beat %.1f %% (joined in the middle %.1f %%); first downbeat later than 2 bars %zu of %zu runs; "
                    "mean error %+.1f ms\n",
                    what, "", fSum / pieces, fMin, tempoMisses, pieces, downbeats ? 100.0 * onBar / downbeats : 0.0,
                    joinedDownbeats ? 100.0 * joinedOnBar / joinedDownbeats : 0.0, firstLate,
                    pieces * std::size(corpus::kLeads), 1000 * errorSum / pieces);
    }
};

} // namespace

int main(int argc, char **argv) {
    const std::string cache = argc > 1 ? argv[1] : "bench_music";
    const std::string only = argc > 2 ? argv[2] : "";
    if (!gltest::music::canRender()) {
        std::fprintf(stderr, "needs fluidsynth and %s (scripts/setup.sh)\n", gltest::music::kSoundfont);
        return 2;
    }
    const auto pieces = corpus::pieces();
    const auto samples = gltest::music::renderAll(pieces, cache);
    if (samples.empty()) {
        std::fprintf(stderr, "cannot render the corpus\n");
        return 2;
    }
    std::printf("%-22s %-5s | %-46s | %-46s\n", "", "", "previous", "current");
    std::printf("%-22s %-5s |", "piece", "half");
    for (int i = 0; i < 2; ++i) std::printf(" %5s %5s %7s %6s %5s %6s %7s |", "F", "F min", "tempo", "down", "first", "err ms", "joined");
    std::printf("\n");
    Half halves[2][2]; // [previous, current][tuning, held out]
    for (size_t i = 0; i < pieces.size(); ++i) {
        // "tuning": that half only (while tuning, the held-out half is not looked at); else a piece's name.
        if (only == "tuning" ? corpus::heldOut(i) : !only.empty() && pieces[i].name.find(only) == std::string::npos) continue;
        const bool held = corpus::heldOut(i);
        std::printf("%-22s %-5s |", pieces[i].name.c_str(), held ? "held" : "tune");
        const Row before = row<glbench::previous::SignalAnalyzer>(pieces[i], samples[i]);
        const Row after = row<gl::audio::SignalAnalyzer>(pieces[i], samples[i]);
        print(before);
        print(after);
        std::printf("\n");
        halves[0][held].add(before);
        halves[1][held].add(after);
    }
    std::printf("(per piece over the start offsets 0, 267, 401, 4410 samples: F mean and lowest, the tempo's worst "
                "error, downbeats on a true first beat, the latest first downbeat in bars, the mean error; then downbeats "
                "on a true first beat joined in the middle, 0.5 to 9 beats in, from two bars after)\n");
    for (int t = 0; t < 2; ++t)
        for (int h = 0; h < 2; ++h)
            if (halves[t][h].pieces) halves[t][h].print((std::string(t ? "current " : "previous ") + (h ? "held-out" : "tuning")).c_str());
    return 0;
}
