// The audio input and its analysis. Stand-in: no sound layer is wired in yet, so the
// one device is the built-in "Demo signal", a synthetic 120 BPM groove whose levels
// and analysis frames run at a steady rate, so meters and graphs move.
#include "core/stream_hub.hpp"
#include "model/read.hpp"
#include "model/replies.hpp"
#include "modules/audio_signal.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <thread>

using gl::wire::Reply;
namespace model = gl::model;

namespace gl::audio {

namespace {

constexpr double kFramesPerSecond = 60;
constexpr double kBeatsPerMinute = 120;

class DemoSignal {
public:
    static DemoSignal &instance() {
        static DemoSignal *s = new DemoSignal();
        return *s;
    }

    model::AudioConfig device() {
        std::lock_guard lock(mutex_);
        return device_;
    }
    void setChannel(uint32_t index, bool enabled) {
        std::lock_guard lock(mutex_);
        if (index >= device_.channels.size())
            throw EngineFailure("the audio device has no channel " + std::to_string(index));
        device_.channels[index].enabled = enabled;
    }

    void addLevelsSink(int64_t port) {
        levels_.add(port);
        ensureRunning();
    }
    void addSignalSink(int64_t port) {
        signal_.add(port);
        ensureRunning();
    }

    void start() { ensureRunning(); }

    SignalFrame latest() {
        std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    DemoSignal() {
        device_.id = "demo";
        device_.name = "Demo signal";
        device_.channels = {{"Left", true}, {"Right", true}};
    }

    void ensureRunning() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable() || Engine::instance().threadsStopped()) return;
        if (!hooked_) {
            hooked_ = true;
            Engine::instance().addShutdownHook([this] { shutDown(); });
        }
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }

    void shutDown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        levels_.closeAll();
        signal_.closeAll();
    }

    static double pulse(double phase, double sharpness) { return std::exp(-sharpness * phase); }

    void run() {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const auto period = std::chrono::duration<double>(1.0 / kFramesPerSecond);
        uint64_t frame = 0;
        model::FourBandEq averages[5];
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            const double t = frame / kFramesPerSecond;
            const double beats = t * kBeatsPerMinute / 60;
            const double beatPhase = beats - std::floor(beats);
            const bool beat = frame > 0 && std::floor(beats) != std::floor((frame - 1) / kFramesPerSecond * kBeatsPerMinute / 60);
            const bool downbeat = beat && static_cast<int64_t>(std::floor(beats)) % 4 == 0;
            const double wobble = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t * 0.13);
            model::FourBandEq instant{
                18 + 22 * pulse(std::fmod(beats * 4, 1.0), 7) * (0.6 + 0.4 * wobble),  // hats
                25 + 20 * std::fabs(std::sin(2 * std::numbers::pi * t * 1.7)) * wobble, // mid-high
                30 + 35 * pulse(std::fmod(beats + 0.5, 1.0), 5),                        // snare on 2 and 4
                20 + 75 * pulse(beatPhase, 6),                                          // kick
            };
            static constexpr double kAlpha[5] = {0.5, 0.25, 0.12, 0.06, 0.03};
            for (int i = 0; i < 5; ++i) {
                auto &a = averages[i];
                a.high += (instant.high - a.high) * kAlpha[i];
                a.midHigh += (instant.midHigh - a.midHigh) * kAlpha[i];
                a.midLow += (instant.midLow - a.midLow) * kAlpha[i];
                a.low += (instant.low - a.low) * kAlpha[i];
            }
            model::SignalData data;
            data.frame = frame;
            if (beat) data.beats.push_back(frame);
            if (downbeat) data.downbeats.push_back(frame);
            data.instant = instant;
            data.average1 = averages[0];
            data.average2 = averages[1];
            data.average3 = averages[2];
            data.average4 = averages[3];
            data.average5 = averages[4];
            data.reference = model::FourBandEq{60, 60, 70, 95};
            if (!signal_.empty()) signal_.post(Reply::success(model::toReply(data)));
            if (frame % 2 == 0 && !levels_.empty()) {
                model::AudioLevels levels;
                const auto dev = device();
                for (size_t c = 0; c < dev.channels.size(); ++c) {
                    const double amplitude = dev.channels[c].enabled ? (instant.low / 100) * (c ? 0.9 : 1.0) : 0;
                    const float db = amplitude > 0 ? static_cast<float>(20 * std::log10(amplitude)) : -90.0f;
                    levels.levels.push_back(db);
                    levels.otherLevels.push_back(db - 3);
                }
                levels_.post(Reply::success(model::toReply(levels)));
            }
            lock.lock();
            latest_ = SignalFrame{data, beat, downbeat};
            ++frame;
            const auto next = start + std::chrono::duration_cast<clock::duration>(period * static_cast<double>(frame));
            wake_.wait_until(lock, next, [this] { return stopping_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;
    bool hooked_ = false;
    model::AudioConfig device_;
    SignalFrame latest_;
    StreamHub levels_;
    StreamHub signal_;
};

} // namespace

SignalFrame latestSignal() { return DemoSignal::instance().latest(); }

void startSignal() { DemoSignal::instance().start(); }

} // namespace gl::audio

namespace {

Reply unit() { return Reply::success(Reply::null()); }

template <typename Register>
void openSink(int64_t port, gl_text *sink, Register reg) {
    gl::entry(port, [&] {
        const std::string text = model::takeText(sink);
        gl::runAsync(port, [text, reg] {
            auto sinkPort = gl::wire::parseSinkPort(text);
            if (!sinkPort) throw gl::EngineFailure("unreadable stream sink port: '" + text + "'");
            reg(*sinkPort);
            return unit();
        });
    });
}

} // namespace

extern "C" {

void engine_wire__audio__audio_device(int64_t port) {
    gl::runAsync(port, [] { return Reply::success(model::toReply(gl::audio::DemoSignal::instance().device())); });
}

void engine_wire__audio__audio_device_list(int64_t port) {
    gl::runAsync(port, [] {
        return Reply::success(Reply::list({model::toReply(gl::audio::DemoSignal::instance().device())}));
    });
}

void engine_wire__audio__set_audio_device(int64_t port, gl_audio_config *device) {
    gl::entry(port, [&] {
        auto d = model::takeAudioConfig(device);
        gl::runAsync(port, [d] {
            if (d.id != gl::audio::DemoSignal::instance().device().id)
                throw gl::EngineFailure("the audio device '" + d.name + "' is not connected");
            return unit();
        });
    });
}

void engine_wire__audio__set_channel_enabled(int64_t port, uint32_t index, bool enabled) {
    gl::runAsync(port, [index, enabled] {
        gl::audio::DemoSignal::instance().setChannel(index, enabled);
        return unit();
    });
}

void engine_wire__audio_levels__create_levels_stream(int64_t port, gl_text *sink) {
    openSink(port, sink, [](int64_t p) { gl::audio::DemoSignal::instance().addLevelsSink(p); });
}

void engine_wire__signal_data__create_signal_stream(int64_t port, gl_text *sink) {
    openSink(port, sink, [](int64_t p) { gl::audio::DemoSignal::instance().addSignalSink(p); });
}

} // extern "C"
