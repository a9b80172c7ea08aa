// The audio module's entry points: the input device, its channels, and the level and
// signal streams. The work is the audio input's (audio/audio_input.*).
#include "audio/audio_input.hpp"
#include "core/engine.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "audio/audio_signal.hpp"
#include "wire/post.hpp"

using gl::wire::Reply;
namespace model = gl::model;
using gl::audio::AudioInput;

namespace gl::audio {

// Returned by value, so the caller's frame, with its vectors of beats, stays the same while the
// analysis moves on.
SignalFrame latestSignal() { return AudioInput::instance().latest(); }

void startSignal() { AudioInput::instance().start(); }

} // namespace gl::audio

namespace {


template <typename Register>
void openSink(int64_t port, gl_text *sink, Register reg) {
    gl::entry(port, [&] {
        // The sink text is turned into a std::string before the job is queued. The job may still
        // run after this call has returned, so it captures text and reg by value; a reference to
        // either would dangle.
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text, reg] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            // The throw ends the job before reg runs, so an unreadable port registers no sink.
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            reg(*sinkPort);
            return Reply::unit();
        });
    });
}

} // namespace

extern "C" {

void engine_wire__audio__audio_device(int64_t port) {
    gl::runAsync(port, [] { return Reply::success(model::toReply(AudioInput::instance().device())); });
}

void engine_wire__audio__audio_device_list(int64_t port) {
    gl::runAsync(port, [] {
        std::vector<Reply> devices;
        // The replies keep the order in which the audio input lists its devices.
        for (const auto &d : AudioInput::instance().deviceList()) devices.push_back(model::toReply(d));
        return Reply::success(Reply::list(std::move(devices)));
    });
}

void engine_wire__audio__set_audio_device(int64_t port, gl_audio_config *device) {
    gl::entry(port, [&] {
        auto d = model::takeAudioConfig(device);
        // The job holds its own copy of the configuration, because the local d is gone once the
        // entry point returns.
        gl::runAsync(port, [d] {
            AudioInput::instance().setDevice(d);
            return Reply::unit();
        });
    });
}

void engine_wire__audio__set_channel_enabled(int64_t port, uint32_t index, bool enabled) {
    gl::runAsync(port, [index, enabled] {
        AudioInput::instance().setChannel(index, enabled);
        return Reply::unit();
    });
}

void engine_wire__audio_levels__create_levels_stream(int64_t port, gl_text *sink) {
    // The lambda captures nothing and looks the audio input up when the job runs, which lets
    // openSink copy it freely.
    openSink(port, sink, [](int64_t p) { AudioInput::instance().addLevelsSink(p); });
}

void engine_wire__signal_data__create_signal_stream(int64_t port, gl_text *sink) {
    openSink(port, sink, [](int64_t p) { AudioInput::instance().addSignalSink(p); });
}

} // extern "C"
