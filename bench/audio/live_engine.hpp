// The engine of a live benchmark: capturing from the test session's sound server, its library in a
// folder of its own. Run through bench/audio/run.sh (it starts the server).
#pragma once

#include "arguments_builder.hpp"
#include "reply_capture.hpp"
#include "tracks.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace glbench {

// The engine's folder, to remove at the end; empty (said on the console) where there is no server.
inline std::string startLiveEngine() {
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run through bench/audio/run.sh (needs the test sound server)\n");
        return {};
    }
    gltest::installCapture();
    std::string dir = (std::filesystem::temp_directory_path() / "gl-audio-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return {};
    setenv("GLIMMERLOOM_DATA_DIR", dir.c_str(), 1);
    gltest::callAndWait(engine_wire__initialize__initialize_engine);
    return dir;
}

// Plays `samples` into the test sink (written as `wav`) and returns what the engine's signal stream sent meanwhile.
inline auto playCaptured(const std::string &wav, const std::vector<float> &samples) {
    gltest::tracks::writeWav(wav, samples);
    const int64_t sink = gltest::openPort();
    gltest::callAndWait([&](int64_t port) {
        engine_wire__signal_data__create_signal_stream(port, gltest::args::text(std::to_string(sink)));
    });
    const std::string play = "paplay -d gltest '" + wav + "' >/dev/null 2>&1";
    if (std::system(play.c_str()) != 0) std::fprintf(stderr, "paplay failed\n");
    gltest::closePort(sink);
    return gltest::received(sink);
}

} // namespace glbench
