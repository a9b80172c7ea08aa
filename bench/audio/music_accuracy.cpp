// Beat marks on rendered music with known beats (see tests/audio/music.hpp), offline, hop by hop as
// the engine feeds it, beside the previous analysis on the same audio: timing of the marks against
// the beats, beats dropped, the tempo from the marks' median interval, the first beat, downbeats on a
// true downbeat, how much the tempo (from the marks' mean interval) moves when the piece starts a
// few samples later, and in how many beats the marks are back on the music after a stall of the capture;
// then each piece at each start offset: tempo, F-measure, first beat, beats dropped, downbeats on a bar.
#include "audio/analysis.hpp"
#include "beat_score.hpp"
#include "music.hpp"
#include "previous/analysis.hpp"
#include "run_analysis.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace music = gltest::music;

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    const std::string cache = argc > 2 ? argv[2] : "bench_music";
    if (!music::canRender()) {
        std::fprintf(stderr, "needs fluidsynth and %s (scripts/setup.sh)\n", music::kSoundfont);
        return 2;
    }
    const size_t offsets[] = {0, 267, 401, 4410};
    std::printf("%-15s %6s | %7s %7s %6s %5s %4s %7s %7s %6s %6s %6s %5s %6s | %6s %7s\n", "piece", "bpm", "mean ms",
                "p95 ms", "F", "drop", "lost", "bpm", "tempo%", "first", "down%", "spread", "dF", "stall", "old F", "old bpm");
    double downMarks = 0, downOn = 0, meanSum = 0, p95Max = 0;
    size_t pieces = 0;
    std::string perOffset;
    std::vector<double> offsetMarks(std::size(offsets), 0), offsetOn(std::size(offsets), 0);
    for (const auto &piece : music::all(seconds)) {
        const auto samples = music::render(piece, cache);
        if (samples.empty()) {
            std::fprintf(stderr, "cannot render %s\n", piece.name.c_str());
            return 2;
        }
        const auto beats = piece.beatTimes(), bars = piece.downbeatTimes();
        const double end = piece.timeOf(piece.beats) - 0.1; // the tail after the last beat carries none
        std::vector<gltest::score::Score> runs;
        for (size_t i = 0; i < std::size(offsets); ++i) {
            const auto marks = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate, offsets[i]);
            const auto &r = runs.emplace_back(gltest::score::score(marks.beats, marks.downbeats, beats, bars, 0, end));
            char row[160];
            std::snprintf(row, sizeof row, "%-15s %6zu | %7.2f %6.3f %6.2f %5zu %6.0f%% %7.1f\n", piece.name.c_str(),
                          offsets[i], r.bpm, r.fMeasure(), r.firstBeat, r.dropped, 100 * r.downbeatPrecision(),
                          1000 * r.meanError());
            perOffset += row;
            offsetMarks[i] += static_cast<double>(r.downbeats);
            offsetOn[i] += static_cast<double>(r.downbeatsOnBar);
        }
        const auto &s = runs.front();
        double lo = 1e9, hi = 0, fLo = 1, fHi = 0;
        for (const auto &r : runs) {
            lo = std::min(lo, r.meanBpm);
            hi = std::max(hi, r.meanBpm);
            fLo = std::min(fLo, r.fMeasure());
            fHi = std::max(fHi, r.fMeasure());
        }
        // A change of tempo: how long after it until every beat is marked again.
        if (piece.tempi.size() > 1) {
            const double change = piece.timeOf(piece.tempi[1].first);
            const auto marks = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate);
            double follow = NAN;
            for (double t = change; t < end - 2; t += 0.05) {
                const auto after = gltest::score::score(marks.beats, {}, beats, {}, t, end);
                if (after.matched == after.truths && after.p95() <= 0.025) {
                    follow = t - change;
                    break;
                }
            }
            std::printf("%s: every beat marked again %.2f s after the change (p95 within 25 ms)\n", piece.name.c_str(),
                        follow);
        }
        // A stalled capture: 0.25 s thrown away at 8 s; how long after it until every beat to 14 s is marked again.
        const gltest::Gap gap{static_cast<size_t>(8 * music::kRate), static_cast<size_t>(0.25 * music::kRate)};
        const auto stalled = gltest::markTimes<gl::audio::SignalAnalyzer>(samples, music::kRate, 0, gap);
        double back = NAN;
        for (double t = 8.25; t < 12; t += 0.05) {
            const auto after = gltest::score::score(stalled.beats, {}, beats, {}, t, 14);
            if (after.matched == after.truths && after.marks == after.truths && after.p95() <= 0.025) {
                back = t - 8.25;
                break;
            }
        }
        const auto old = gltest::markTimes<glbench::previous::SignalAnalyzer>(samples, music::kRate);
        const auto o = gltest::score::score(old.beats, old.downbeats, beats, bars, 0, end);
        const double trueBpm = piece.bpmAt(end);
        std::printf("%-15s %6.1f | %7.1f %7.1f %6.3f %5zu %4zu %7.2f %6.2f%% %6.2f %5.0f%% %5.2f%% %5.3f %5.2fb | %6.3f %7.2f\n",
                    piece.name.c_str(), trueBpm, 1000 * s.meanError(), 1000 * s.p95(), s.fMeasure(), s.dropped,
                    s.truths - s.matched, s.bpm, 100 * (s.bpm - trueBpm) / trueBpm, s.firstBeat,
                    100 * s.downbeatPrecision(), 100 * (hi - lo) / trueBpm, fHi - fLo, back * piece.bpmAt(8) / 60,
                    o.fMeasure(), o.bpm);
        downMarks += static_cast<double>(s.downbeats);
        downOn += static_cast<double>(s.downbeatsOnBar);
        if (std::isfinite(s.meanError())) meanSum += std::fabs(s.meanError());
        if (std::isfinite(s.p95())) p95Max = std::max(p95Max, s.p95());
        ++pieces;
    }
    std::printf("set: downbeats on a true downbeat %.0f%%, mean |mean error| %.1f ms, worst p95 %.1f ms\n",
                100 * downOn / std::max(1.0, downMarks), 1000 * meanSum / static_cast<double>(pieces), 1000 * p95Max);
    std::printf("\n%-15s %6s | %7s %6s %6s %5s %7s %7s\n%s", "piece", "offset", "bpm", "F", "first", "drop", "down%",
                "mean ms", perOffset.c_str());
    for (size_t i = 0; i < std::size(offsets); ++i)
        std::printf("set at offset %zu: downbeats on a true downbeat %.0f%%\n", offsets[i],
                    100 * offsetOn[i] / std::max(1.0, offsetMarks[i]));
    return 0;
}
