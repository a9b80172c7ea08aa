// The corpus (tests/audio/corpus.hpp) through the real capture path: each piece written as a WAV
// (with 1.5 s of silence after it, so the next starts afresh), played into the test session's null
// sink with paplay while the engine's signal stream is taken; its frames placed in the piece by
// their band levels (tests/audio/captured.hpp), and the marks judged as offline: per piece beat F,
// the tempo's error, downbeats on a true first beat, bars to the first downbeat, the mean error and
// the share of the piece's frames placed (a stall of the sound server leaves some unplaced); then
// each half's figures (a piece none of whose frames were placed is named and left out of them).
// Needs the test sound server (bench/audio/run.sh).
#include "audio/analysis.hpp"
#include "captured.hpp"
#include "corpus.hpp"
#include "live_engine.hpp"
#include "tracks.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corpus = gltest::corpus;

int main(int argc, char **argv) {
    const std::string cache = argc > 1 ? argv[1] : "bench_music";
    const std::string only = argc > 2 ? argv[2] : "";
    const auto pieces = corpus::pieces();
    const auto samples = gltest::music::renderAll(pieces, cache);
    if (samples.empty()) {
        std::fprintf(stderr, "cannot render the corpus (fluidsynth and %s)\n", gltest::music::kSoundfont);
        return 2;
    }
    const std::string dir = glbench::startLiveEngine();
    if (dir.empty()) return 2;

    std::printf("%-22s %-5s | %5s %7s %6s %5s %6s %6s\n", "piece", "half", "F", "tempo", "down", "first", "err ms", "placed");
    struct Half {
        double f = 0, fMin = 1, error = 0;
        size_t pieces = 0, tempoMisses = 0, downbeats = 0, onBar = 0;
        std::string unplaced;
    } halves[2];
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!only.empty() && pieces[i].name.find(only) == std::string::npos) continue;
        auto sound = samples[i];
        sound.resize(sound.size() + static_cast<size_t>(1.5 * gltest::music::kRate), 0.0f);
        const auto frames = gltest::captured::frames(glbench::playCaptured(dir + "/piece.wav", sound), GL_ACTION_SUCCESS);
        const auto placed = gltest::captured::place<gl::audio::SignalAnalyzer>(frames, samples[i], gltest::music::kRate);
        const bool held = corpus::heldOut(i);
        auto &h = halves[held];
        if (placed.placedFrames == 0) {
            // Nothing to judge (the capture delivered nothing like the piece): said, and left out of the half.
            std::printf("%-22s %-5s | none of its frames placed (%zu frames came)\n", pieces[i].name.c_str(),
                        held ? "held" : "tune", frames.size());
            std::fflush(stdout);
            h.unplaced += " " + pieces[i].name;
            continue;
        }
        const auto r = corpus::judge(pieces[i], {placed.beats, placed.downbeats}, placed.spans);
        std::printf("%-22s %-5s | %5.3f %6.1f%% %5.0f%% %5.1f %6.1f %5.0f%%\n", pieces[i].name.c_str(), held ? "held" : "tune",
                    r.f, 100 * r.tempoError, 100 * r.downbeatShare(), r.firstDownbeat, 1000 * r.meanError,
                    100.0 * static_cast<double>(placed.placedFrames) / static_cast<double>(std::max<size_t>(1, placed.pieceFrames)));
        std::fflush(stdout);
        h.f += r.f;
        h.fMin = std::min(h.fMin, r.f);
        h.error += std::isfinite(r.meanError) ? r.meanError : 1;
        ++h.pieces;
        h.tempoMisses += r.tempoError > 0.02;
        h.downbeats += r.downbeats;
        h.onBar += r.downbeatsOnBar;
    }
    for (int held = 0; held < 2; ++held) {
        const auto &h = halves[held];
        if (!h.pieces) continue;
        std::printf("%-8s: beat F mean %.3f, lowest %.3f; tempo off by > 2 %% on %zu of %zu; downbeats on a true first "
                    "beat %.1f %%; mean error %+.1f ms%s%s\n",
                    held ? "held-out" : "tuning", h.f / h.pieces, h.fMin, h.tempoMisses, h.pieces,
                    h.downbeats ? 100.0 * h.onBar / h.downbeats : 0.0, 1000 * h.error / h.pieces,
                    h.unplaced.empty() ? "" : "; left out, none of their frames placed:", h.unplaced.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
