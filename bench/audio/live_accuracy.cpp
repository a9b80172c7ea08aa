// The accuracy table through the real capture path: each generated track written as a WAV, played
// into the test session's null sink with paplay, and the engine's beat marks taken from its signal
// stream while it plays. Needs the test sound server (bench/audio/run.sh).
#include "arguments_builder.hpp"
#include "beat_stats.hpp"
#include "reply_capture.hpp"
#include "tracks.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tracks = gltest::tracks;

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 16;
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run through bench/audio/run.sh (needs the test sound server)\n");
        return 2;
    }
    gltest::installCapture();
    std::string dir = (std::filesystem::temp_directory_path() / "gl-audio-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 2;
    setenv("GLIMMERLOOM_DATA_DIR", dir.c_str(), 1);
    gltest::callAndWait(engine_wire__initialize__initialize_engine);

    const auto all = glbench::accuracyTracks(seconds);
    glbench::printAccuracyHeader();
    int failures = 0;
    for (const auto &t : all) {
        const std::string wav = dir + "/track.wav";
        tracks::writeWav(wav, t.samples);
        const int64_t sink = gltest::openPort();
        gltest::callAndWait([&](int64_t port) {
            engine_wire__signal_data__create_signal_stream(port, gltest::args::text(std::to_string(sink)));
        });
        const std::string play = "paplay -d gltest '" + wav + "' >/dev/null 2>&1";
        if (std::system(play.c_str()) != 0) std::fprintf(stderr, "paplay failed\n");
        gltest::closePort(sink);
        // Marks of the frames while it played; the first second of quiet after the previous track
        // still carries that track's beats, so counting starts a little later than offline.
        std::vector<uint64_t> beats, downbeats;
        const auto items = gltest::received(sink);
        uint64_t start = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].isMessage(GL_ACTION_SUCCESS)) continue;
            const auto &frame = items[i].payload().items;
            const auto n = static_cast<uint64_t>(frame.at(0).integer);
            if (i == 0) start = n;
            if (n < start + 90) continue;
            if (frame.at(1).typedCount) beats.push_back(n);
            if (frame.at(2).typedCount) downbeats.push_back(n);
        }
        failures += !glbench::printAccuracyRow(t.name, t.bpm, beats, downbeats, start);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures ? 1 : 0;
}
