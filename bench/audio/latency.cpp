// Latency from a click played into the null sink to the beat mark in the signal stream,
// beside the same sink's own play-to-capture time, in one run. Needs the test sound server
// (bench/audio/run.sh starts one). Clicks: 10 ms of 2 kHz at 120 BPM, written by our own
// output stream; the time a click is handed to the sound system is its "played" time.
#include "arguments_builder.hpp"
#include "reply_capture.hpp"
#include "tracks.hpp"

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kRate = 48000;
constexpr double kBpm = 120;

struct Shared {
    std::mutex mutex;
    std::vector<clock_type::time_point> clicks;   // handed to the sound system
    std::vector<clock_type::time_point> captured; // our own reader saw the click
    uint64_t written = 0;
    bool above = false;
};

int output(void *out, void *, unsigned frames, double, RtAudioStreamStatus, void *user) {
    auto *s = static_cast<Shared *>(user);
    auto *samples = static_cast<float *>(out);
    const auto now = clock_type::now();
    const double period = 60 / kBpm * kRate;
    const size_t clickLength = static_cast<size_t>(0.01 * kRate);
    std::lock_guard lock(s->mutex);
    for (unsigned i = 0; i < frames; ++i) {
        const uint64_t n = s->written + i;
        const auto inBeat = static_cast<size_t>(std::fmod(static_cast<double>(n), period));
        if (inBeat == 0) s->clicks.push_back(now + std::chrono::microseconds(static_cast<int64_t>(i * 1e6 / kRate)));
        const float v = inBeat < clickLength
                            ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(inBeat) / kRate))
                            : 0.0f;
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    s->written += frames;
    return 0;
}

int input(void *, void *in, unsigned frames, double, RtAudioStreamStatus, void *user) {
    auto *s = static_cast<Shared *>(user);
    const auto *samples = static_cast<const float *>(in);
    const auto now = clock_type::now();
    std::lock_guard lock(s->mutex);
    for (unsigned i = 0; i < frames; ++i) {
        const bool loud = std::fabs(samples[2 * i]) > 0.1f;
        // The callback runs when its buffer is full: the click's first sample came that much earlier.
        if (loud && !s->above)
            s->captured.push_back(now - std::chrono::microseconds(static_cast<int64_t>((frames - i) * 1e6 / kRate)));
        if (loud) s->above = true;
        else if (i % 64 == 0) s->above = false;
    }
    return 0;
}

unsigned deviceNamed(RtAudio &audio, const std::string &name) {
    for (unsigned i = 0; i < audio.getDeviceCount(); ++i)
        if (audio.getDeviceInfo(i).name == name) return i;
    std::fprintf(stderr, "no device '%s'\n", name.c_str());
    std::exit(2);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// For each click after `skip`, the first event within [-100, 250] ms of it, in ms.
std::vector<double> delays(const std::vector<clock_type::time_point> &clicks,
                           const std::vector<clock_type::time_point> &events, size_t skip) {
    std::vector<double> out;
    for (size_t c = skip; c < clicks.size(); ++c)
        for (const auto &e : events) {
            const double ms = std::chrono::duration<double, std::milli>(e - clicks[c]).count();
            if (ms >= -100 && ms <= 250) {
                out.push_back(ms);
                break;
            }
        }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run through bench/audio/run.sh (needs the test sound server)\n");
        return 2;
    }
    Shared shared;
    // Our own streams first: RtAudio's probing must not run beside the engine's.
    RtAudio player(RtAudio::LINUX_PULSE), reader(RtAudio::LINUX_PULSE);
    player.showWarnings(false);
    reader.showWarnings(false);
    RtAudio::StreamParameters out{deviceNamed(player, "Null Output"), 2, 0};
    RtAudio::StreamParameters in{deviceNamed(reader, "Monitor of Null Output"), 2, 0};
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_MINIMIZE_LATENCY;
    unsigned frames = 128;
    reader.openStream(nullptr, &in, RTAUDIO_FLOAT32, 48000, &frames, &input, &shared, &options);
    frames = 128;
    player.openStream(&out, nullptr, RTAUDIO_FLOAT32, 48000, &frames, &output, &shared, &options);
    reader.startStream();

    gltest::installCapture();
    std::string dir = (std::filesystem::temp_directory_path() / "gl-audio-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 2;
    setenv("GLIMMERLOOM_DATA_DIR", dir.c_str(), 1);
    gltest::callAndWait(engine_wire__initialize__initialize_engine);
    const int64_t sink = gltest::openPort();
    gltest::callAndWait([&](int64_t port) {
        engine_wire__signal_data__create_signal_stream(port, gltest::args::text(std::to_string(sink)));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    player.startStream();

    // Beat marks, stamped as they arrive (polled every 0.5 ms, taking only the new replies: copying all
    // of them would hold the engine's posts up longer and longer, which is no latency of ours).
    std::vector<clock_type::time_point> beats;
    size_t seen = 0;
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < end) {
        const auto items = gltest::receivedFrom(sink, seen);
        const auto now = clock_type::now();
        seen += items.size();
        for (const auto &item : items)
            if (item.isMessage(GL_ACTION_SUCCESS) && item.payload().items.at(1).typedCount > 0) beats.push_back(now);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    player.stopStream();
    reader.stopStream();
    gltest::closePort(sink);

    std::lock_guard lock(shared.mutex);
    const size_t skip = static_cast<size_t>(6 * kBpm / 60); // the tempo settles in the first seconds
    const auto capture = delays(shared.clicks, shared.captured, skip);
    const auto beat = delays(shared.clicks, beats, skip);
    std::printf("clicks %zu (after %zu skipped), captured %zu, beat marks %zu\n", shared.clicks.size() - skip, skip,
                capture.size(), beat.size());
    std::printf("sink play-to-capture: median %.1f ms, p95 %.1f ms\n", percentile(capture, 0.5), percentile(capture, 0.95));
    std::printf("click-to-beat mark:   median %.1f ms, p95 %.1f ms\n", percentile(beat, 0.5), percentile(beat, 0.95));
    // Per click: its mark less the time our reader saw it (the sound reaching the machine).
    std::vector<double> beyond, size;
    double sum = 0;
    for (size_t c = skip; c < shared.clicks.size(); ++c) {
        const auto heard = delays({shared.clicks[c]}, shared.captured, 0), marked = delays({shared.clicks[c]}, beats, 0);
        if (heard.empty() || marked.empty()) continue;
        beyond.push_back(marked[0] - heard[0]);
        size.push_back(std::fabs(beyond.back()));
        sum += beyond.back();
    }
    std::printf("beyond the capture:   mean %.1f ms, median %.1f ms, p95 of |x| %.1f ms (%zu clicks)\n",
                beyond.empty() ? NAN : sum / static_cast<double>(beyond.size()), percentile(beyond, 0.5),
                percentile(size, 0.95), beyond.size());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
