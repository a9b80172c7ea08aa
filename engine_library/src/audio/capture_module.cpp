#include "audio/capture_module.hpp"
#include "audio/analysis.hpp"

#include "core/log.hpp"
#include "core/outside_name.hpp"
#include "core/thread_name.hpp"

#include <RtAudio.h>

#ifdef GL_HAVE_LIBPULSE
#include <pulse/pulseaudio.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <chrono>

namespace gl::audio {

namespace {

// RtAudio's error callback carries no user data: errors are counted here and each stream
// compares the count with the one it was opened at (one capture stream runs at a time).
std::atomic<unsigned> g_streamErrors{0};

// RtAudio's PulseAudio probing is not safe from two threads at once (a listing beside an
// opening hangs both): every probe and open takes this lock.
std::mutex g_rtaudio;

// RtAudio keeps the PulseAudio devices in a table of its own that its static destructor frees as the
// process exits, while an engine thread nobody stopped may still probe or open (a double free, then a
// hang of the sanitizers' report). This module was loaded after RtAudio, so its destructor runs first:
// from then on, under the lock (a probe under way ends first), nothing probes or opens.
bool g_exiting = false; // under g_rtaudio
struct ExitGuard {
    ~ExitGuard() {
        std::lock_guard lock(g_rtaudio);
        g_exiting = true;
    }
} g_exitGuard;

void onStreamError(RtAudioError::Type, const std::string &) {
    g_streamErrors.fetch_add(1);
}

// The sound systems to ask, best first. JACK is left out (it may start a server of its
// own); ALSA only where no PulseAudio server answers and sound hardware exists, as ALSA
// alone would list pulse's own plugin devices and print to stderr on machines without cards.
std::vector<RtAudio::Api> preferredApis() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<RtAudio::Api> out;
    for (auto api : {RtAudio::WINDOWS_WASAPI, RtAudio::WINDOWS_DS, RtAudio::MACOSX_CORE, RtAudio::LINUX_PULSE,
                     RtAudio::LINUX_ALSA})
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) out.push_back(api);
    return out;
}

// Whether the PulseAudio server answers and names a default source and sink, which
// RtAudio's probing takes for granted. Never starts a server.
bool pulseServerUsable() {
#ifdef GL_HAVE_LIBPULSE
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "GlimmerLoom");
    struct Answer {
        bool done = false;
        bool usable = false;
    } answer;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool asked = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!answer.done && std::chrono::steady_clock::now() < end) {
            const auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                pa_operation *op = pa_context_get_server_info(
                    context,
                    [](pa_context *, const pa_server_info *info, void *user) {
                        auto *a = static_cast<Answer *>(user);
                        a->usable = info && info->default_source_name && info->default_sink_name;
                        a->done = true;
                    },
                    &answer);
                if (op) pa_operation_unref(op);
                else break;
            }
            if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer.usable;
#else
    return true;
#endif
}

std::string apiName(RtAudio::Api api) { return RtAudio::getApiName(api); }

struct Probe {
    RtAudio::Api api;
    unsigned index;
    InputDevice device;
};

std::vector<Probe> probeAll() {
    std::lock_guard lock(g_rtaudio);
    std::vector<Probe> out;
    if (g_exiting) return out;
    bool pulseAnswered = false;
    for (auto api : preferredApis()) {
        if (api == RtAudio::LINUX_ALSA && (pulseAnswered || !std::filesystem::exists("/dev/snd"))) continue;
        if (api == RtAudio::LINUX_PULSE && !pulseServerUsable()) continue;
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            const unsigned count = audio.getDeviceCount();
            if (api == RtAudio::LINUX_PULSE && count > 0) pulseAnswered = true;
            for (unsigned i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                if (!info.probed || info.inputChannels == 0) continue;
                unsigned rate = info.preferredSampleRate;
                if (rate == 0 && !info.sampleRates.empty()) rate = info.sampleRates.back();
                if (std::find(info.sampleRates.begin(), info.sampleRates.end(), 48000u) != info.sampleRates.end())
                    rate = 48000;
                // A rate the analysis takes, if the device offers one (the nearest to 48 kHz).
                auto analysable = [](unsigned r) { return r >= kMinSampleRate && r <= kMaxSampleRate; };
                if (!analysable(rate))
                    for (unsigned r : info.sampleRates)
                        if (analysable(r) && (!analysable(rate) || std::abs(static_cast<double>(r) - 48000) <
                                                                      std::abs(static_cast<double>(rate) - 48000)))
                            rate = r;
                // The id is the name as listed, fit for a text like every outside name.
                out.push_back({api, i,
                               {apiName(api) + ":" + cleanName(info.name, kOutsideIdMaxChars), cleanName(info.name),
                                info.inputChannels, rate ? rate : 48000}});
            }
        } catch (...) {
            // A sound system that cannot be reached lists nothing.
        }
    }
    return out;
}

std::vector<InputDevice> listDevices() {
    std::vector<InputDevice> out;
    for (auto &p : probeAll()) out.push_back(std::move(p.device));
    return out;
}

} // namespace

struct CaptureStream::Impl {
    RtAudio audio;
    CaptureStream::Sink sink;
    unsigned errorsAtOpen = 0;
    std::atomic<bool> broken{false};
    unsigned channels = 0;
    explicit Impl(RtAudio::Api api) : audio(api) { audio.showWarnings(false); }

    static int callback(void *, void *input, unsigned frames, double, RtAudioStreamStatus, void *user) {
        auto *self = static_cast<Impl *>(user);
        if (self->broken || g_streamErrors.load() != self->errorsAtOpen) {
            self->broken = true;
            return 2; // stop at once: a broken stream calls back in a tight loop
        }
        if (input) self->sink(static_cast<const float *>(input), frames, self->channels);
        return 0;
    }
};

namespace {

bool streamFailed(const CaptureStream::Impl *impl) noexcept {
    return impl->broken.load() || g_streamErrors.load() != impl->errorsAtOpen || !impl->audio.isStreamRunning();
}

CaptureStream::Impl *openStream(const std::string &id, CaptureStream::Sink sink, unsigned &channels,
                                unsigned &sampleRate) {
    const auto probes = probeAll();
    std::lock_guard lock(g_rtaudio);
    if (g_exiting) throw std::runtime_error("the process is ending");
    for (auto &probe : probes) {
        if (probe.device.id != id) continue;
        auto impl = std::make_unique<CaptureStream::Impl>(probe.api);
        impl->sink = std::move(sink);
        impl->channels = std::min(probe.device.channels, 32u);
        RtAudio::StreamParameters input;
        input.deviceId = probe.index;
        input.nChannels = impl->channels;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_MINIMIZE_LATENCY;
        options.streamName = "GlimmerLoom";
        unsigned frames = 256;
        try {
            impl->errorsAtOpen = g_streamErrors.load();
            impl->audio.openStream(nullptr, &input, RTAUDIO_FLOAT32, probe.device.sampleRate, &frames,
                                   &CaptureStream::Impl::callback, impl.get(), &options, &onStreamError);
            impl->audio.startStream();
        } catch (const std::exception &e) {
            throw std::runtime_error("cannot open the audio device '" + probe.device.name + "': " + e.what());
        }
        channels = impl->channels;
        sampleRate = impl->audio.getStreamSampleRate();
        if (sampleRate == 0) sampleRate = probe.device.sampleRate;
        return impl.release();
    }
    throw std::runtime_error("the audio device '" + id + "' is not connected");
}

void finishClosing(CaptureStream::Impl *impl) noexcept {
    // A broken stream is stopped by its own callback (aborting it from here, while its
    // thread still reads, crashes in the sound library); then it can be closed.
    for (int i = 0; i < 100 && impl->audio.isStreamRunning() && streamFailed(impl); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    try {
        if (impl->audio.isStreamRunning()) impl->audio.abortStream();
        if (impl->audio.isStreamOpen()) impl->audio.closeStream();
    } catch (...) {
        logWarning({"an audio stream did not close: ", currentFailure()});
    }
    delete impl;
}

void closeStream(CaptureStream::Impl *impl) noexcept {
    // From here on no sample reaches the sink. RtAudio's PulseAudio stream reads while it holds the
    // stream's lock, and its stop and close wait for that lock, then for the reading thread: a server
    // that delivers nothing (a suspended sink) would hold them, and a stop of the engine, until it
    // delivers again. So the stream ends on a thread of its own that nobody waits for, outside the
    // probing lock (a stop or close probes nothing).
    impl->broken = true;
    try {
        std::thread([impl] { runThread("gl-audio-close", [impl] { finishClosing(impl); }); }).detach();
    } catch (...) {
        finishClosing(impl); // no thread to be had: here
    }
}

constexpr CaptureModule kModule{listDevices, openStream, closeStream, streamFailed};

} // namespace

} // namespace gl::audio

extern "C" __attribute__((visibility("default"))) const gl::audio::CaptureModule *glimmerloom_audio_module(uint32_t layout) {
    return layout == gl::audio::kCaptureModuleLayout ? &gl::audio::kModule : nullptr;
}
