#include "audio/audio_input.hpp"

#include "audio/analysis.hpp"
#include "audio/capture.hpp"
#include "audio/demo_signal.hpp"
#include "core/engine.hpp"
#include "core/log.hpp"
#include "core/outside_name.hpp"
#include "core/thread_name.hpp"
#include "core/thread_priority.hpp"
#include "core/stream_hub.hpp"
#include "model/replies.hpp"
#include "store/library_store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace gl::audio {

using wire::Reply;
using clock = std::chrono::steady_clock;

namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(250);
constexpr double kStallSeconds = 0.1;   // no samples this long: frames of silence follow
constexpr double kCatchUpSeconds = 1.0; // samples that waited this long for the analysis are dropped even so
constexpr double kMakeUpSeconds = 3.0;  // a stalled server makes up for the stall within this (slower when loaded)
constexpr const char *kDeviceSetting = "audio_device";
constexpr const char *kChannelsSetting = "audio_channels";

std::vector<model::Channel> channelsFor(unsigned count) {
    std::vector<model::Channel> out;
    for (unsigned i = 0; i < count; ++i) {
        std::string name = count == 1 ? "Mono" : count == 2 ? (i ? "Right" : "Left") : "In " + std::to_string(i + 1);
        out.push_back({std::move(name), true});
    }
    return out;
}

double dbOf(double meanSquare) { return meanSquare > 0 ? 10 * std::log10(meanSquare) : -INFINITY; }

} // namespace

struct AudioInput::State {
    std::mutex mutex;
    std::condition_variable watchWake;
    std::condition_variable samplesReady;
    bool started = false;
    bool loaded = false; // the stored choice has been read
    bool stopping = false;
    bool hooked = false; // the shutdown hook is registered once
    std::thread watch, analysis;

    model::AudioConfig active;                        // the chosen device, with its channels
    std::map<std::string, std::vector<bool>> flags;    // remembered channel switches per device id
    bool reopen = true;                                // the watch thread must (re)open the device
    bool missing = false;
    std::unique_ptr<CaptureStream> stream;             // replaced by the watch thread only
    unsigned streamRate = 48000;
    unsigned refusedRate = 0; // the last rate refused, said once

    // Samples from the sound system: mono of the enabled channels, and per-channel sums.
    std::vector<float> mono;
    std::vector<double> sumSquares, peaks;
    size_t levelSamples = 0;
    clock::time_point lastSamples{};
    // Since the samples came again after a gap (a stalled server): when, and how many came since. What
    // came faster than the sound's rate is the gap's backlog.
    clock::time_point resumedAt{};
    size_t resumedSamples = 0;
    std::vector<bool> enabled; // copy of the active channels' switches for the sound thread
    size_t hopWanted = 1;      // samples the analysis waits for: the sound thread wakes it only once they are in

    // The frame analysed last, under a lock of its own: the renders that read it do not wait for the
    // sound thread, nor it for their copies.
    std::mutex latestMutex;
    SignalFrame latest;
    uint64_t beats = 0, downbeats = 0; // marked so far
    StreamHub levelsHub, signalHub;

    bool isDemo() const { return active.id == kDemoDeviceId; }

    void applyFlags() {
        auto it = flags.find(active.id);
        if (it != flags.end() && it->second.size() == active.channels.size())
            for (size_t i = 0; i < active.channels.size(); ++i) active.channels[i].enabled = it->second[i];
        enabled.clear();
        for (auto &c : active.channels) enabled.push_back(c.enabled);
        sumSquares.assign(active.channels.size(), 0);
        peaks.assign(active.channels.size(), 0);
        levelSamples = 0;
    }

    void remember() {
        std::vector<bool> f;
        for (auto &c : active.channels) f.push_back(c.enabled);
        flags[active.id] = f;
    }

    // Called on the sound system's thread.
    void take(const float *samples, size_t frames, unsigned channels) {
        std::unique_lock lock(mutex);
        const size_t n = std::min<size_t>(channels, enabled.size());
        size_t on = 0;
        for (size_t c = 0; c < n; ++c) on += enabled[c];
        for (size_t i = 0; i < frames; ++i) {
            double sum = 0;
            for (size_t c = 0; c < n; ++c) {
                const float v = samples[i * channels + c];
                const double x = std::isfinite(v) ? v : 0.0;
                sumSquares[c] += x * x;
                peaks[c] = std::max(peaks[c], std::fabs(x));
                if (enabled[c]) sum += x;
            }
            mono.push_back(on ? static_cast<float>(sum / static_cast<double>(on)) : 0.0f);
        }
        levelSamples += frames;
        const auto now = clock::now();
        if (now - lastSamples > std::chrono::duration<double>(kStallSeconds)) {
            resumedAt = now;
            resumedSamples = 0;
        }
        resumedSamples += frames;
        lastSamples = now;
        // A wake costs more than the read that brought the samples: the analysis is woken for a whole hop
        // only, after the lock is let go (woken under it, it would wait for the lock at once).
        const bool hop = mono.size() >= hopWanted;
        lock.unlock();
        if (hop) samplesReady.notify_one();
    }

    void setMissing(bool m) {
        if (missing == m) return;
        missing = m;
        Engine::instance().setAudioDeviceMissing(m);
    }

    void watchLoop();
    void analysisLoop();

    // A thread's loop: a failure is reported and the loop starts again, until the input stops.
    void guarded(const char *what, void (State::*loop)()) {
        for (;;) {
            try {
                (this->*loop)();
                return;
            } catch (...) {
                logWarning({"audio ", what, " failed, going on: ", currentFailure()});
            }
            std::unique_lock lock(mutex);
            if (watchWake.wait_for(lock, kWatchPeriod, [this] { return stopping; })) return;
        }
    }
    void postLevels();
};

AudioInput &AudioInput::instance() {
    static AudioInput *input = new AudioInput();
    return *input;
}

AudioInput::AudioInput() : s_(new State()) {
    s_->mono.reserve(192000); // the sound thread appends without allocating (the analysis lets at most a second wait)
    s_->active = {kDemoDeviceId, kDemoDeviceName, demoChannels()};
    s_->applyFlags();
}

void AudioInput::start() {
    auto &s = *s_;
    bool startThreads, loadStored;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping || Engine::instance().threadsStopped()) return;
        startThreads = !s.started;
        loadStored = !s.loaded && Engine::instance().libraryOpen();
        s.started = true;
        s.loaded = s.loaded || loadStored;
    }
    if (!startThreads && !loadStored) return;
    // The stored choice, read on the worker (the library's only thread); the streams may
    // have started the input before the engine opened its library.
    std::optional<model::AudioConfig> chosen;
    std::map<std::string, std::vector<bool>> flags;
    if (loadStored) {
        try {
            auto &store = Engine::instance().library();
            if (auto text = store.setting(kChannelsSetting)) {
                auto json = nlohmann::json::parse(*text, nullptr, false);
                if (json.is_object())
                    for (auto &[id, list] : json.items())
                        if (list.is_array()) {
                            std::vector<bool> f;
                            for (auto &b : list) f.push_back(b.is_boolean() && b.get<bool>());
                            flags[id] = f;
                        }
            }
            if (auto text = store.setting(kDeviceSetting)) {
                auto json = nlohmann::json::parse(*text, nullptr, false);
                if (json.is_object() && json.value("id", nlohmann::json()).is_string()) {
                    model::AudioConfig c;
                    c.id = json["id"].get<std::string>();
                    c.name = cleanName(json.value("name", nlohmann::json()).is_string() ? json["name"].get<std::string>() : c.id);
                    const auto count = json.value("channels", nlohmann::json()).is_number_unsigned()
                                           ? std::min<unsigned>(json["channels"].get<unsigned>(), 64)
                                           : 0u;
                    c.channels = c.id == kDemoDeviceId ? demoChannels() : channelsFor(count);
                    if (c.id == kDemoDeviceId) c.name = kDemoDeviceName;
                    chosen = c;
                }
            }
        } catch (const std::exception &e) {
            logWarning({"ignoring the stored audio device: ", e.what()});
        }
    }
    // Nothing stored: the system's first input; the Demo signal only where there is none.
    if (!chosen && startThreads) {
        auto devices = listInputDevices();
        if (!devices.empty()) chosen = model::AudioConfig{devices[0].id, devices[0].name, channelsFor(devices[0].channels)};
    }
    {
        std::lock_guard lock(s.mutex);
        for (auto &[id, f] : flags) s.flags.emplace(id, f);
        if (chosen && chosen->id != s.active.id) {
            s.active = *chosen;
            s.reopen = true;
            s.mono.clear();
            if (s.isDemo()) s.setMissing(false);
        }
        s.applyFlags();
    }
    s.watchWake.notify_all();
    s.samplesReady.notify_all();
    if (!startThreads) return;
    s.watch = std::thread([&s] { runThread("gl-audio-watch", [&s] { s.guarded("watch", &State::watchLoop); }); });
    s.analysis = std::thread([&s] { runThread("gl-analysis", [&s] { s.guarded("analysis", &State::analysisLoop); }); });
    {
        std::lock_guard lock(s.mutex);
        if (s.hooked) return;
        s.hooked = true;
    }
    // Every stop of the engine ends the capture, the analysis and the streams; its next start
    // (or the next stream) begins them again with the stored choice.
    Engine::instance().addShutdownHook([&s] {
        {
            std::lock_guard lock(s.mutex);
            s.stopping = true;
        }
        s.watchWake.notify_all();
        s.samplesReady.notify_all();
        if (s.watch.joinable()) s.watch.join();
        if (s.analysis.joinable()) s.analysis.join();
        std::unique_ptr<CaptureStream> last;
        {
            std::lock_guard lock(s.mutex);
            last = std::move(s.stream);
        }
        last.reset();
        s.levelsHub.closeAll();
        s.signalHub.closeAll();
        std::lock_guard lock(s.mutex);
        s.started = false;
        s.loaded = false;
        s.stopping = false;
    });
}

void AudioInput::State::watchLoop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        const bool demo = isDemo();
        const bool broken = stream && stream->failed();
        if (reopen || broken || (!demo && !stream)) {
            const std::string id = active.id;
            const bool wanted = !demo;
            reopen = false;
            std::unique_ptr<CaptureStream> old = std::move(stream);
            lock.unlock();
            old.reset(); // closing may wait for the sound system: never under the lock
            std::unique_ptr<CaptureStream> fresh;
            if (wanted) {
                try {
                    fresh = CaptureStream::open(id, [this](const float *samples, size_t frames, unsigned channels) {
                        // The sound library's reading thread: a starved reader loses the sound it was late for.
                        thread_local bool raised = false;
                        if (!raised) {
                            raised = true;
                            raiseThreadPriority("the sound capture");
                        }
                        take(samples, frames, channels);
                    });
                } catch (const std::exception &) {
                    // Not there (yet): reported below, tried again at the next look.
                }
            }
            lock.lock();
            if (active.id != id || reopen) {
                fresh.reset(); // chosen anew meanwhile: open that one next
                continue;
            }
            if (fresh && !(fresh->sampleRate() >= kMinSampleRate && fresh->sampleRate() <= kMaxSampleRate)) {
                // Refused (said once); the device counts as missing and is tried again.
                if (refusedRate != fresh->sampleRate())
                    logWarning({"the audio device '", active.name, "' runs at ", std::to_string(fresh->sampleRate()),
                                " Hz, which cannot be analysed"});
                refusedRate = fresh->sampleRate();
                lock.unlock();
                fresh.reset();
                lock.lock();
                if (active.id != id || reopen) continue;
            }
            if (fresh) {
                streamRate = fresh->sampleRate();
                if (fresh->channels() != active.channels.size()) {
                    active.channels = channelsFor(fresh->channels());
                    applyFlags();
                }
                stream = std::move(fresh);
            }
            setMissing(wanted && !stream);
        }
        const auto woken = [this] { return stopping || reopen; };
        if (isDemo() && !stream) watchWake.wait(lock, woken); // nothing to watch until another choice
        else watchWake.wait_for(lock, kWatchPeriod, woken);
    }
}

void AudioInput::State::postLevels() {
    // Called with the mutex held, every second analysis frame (30 per second).
    model::AudioLevels levels;
    for (size_t c = 0; c < active.channels.size(); ++c) {
        const bool live = !missing && enabled[c] && levelSamples > 0;
        const double meanSquare = live ? sumSquares[c] / static_cast<double>(levelSamples) : 0;
        // dB relative to full scale: a full-scale square wave is 0 dB (RMS), the peak beside it.
        levels.levels.push_back(clampedDb(live ? dbOf(meanSquare) : -INFINITY, kSilenceDb));
        levels.otherLevels.push_back(clampedDb(live ? 20 * std::log10(peaks[c]) : -INFINITY, kSilenceDb));
        sumSquares[c] = 0;
        peaks[c] = 0;
    }
    levelSamples = 0;
    if (!levelsHub.empty()) levelsHub.post(Reply::success(model::toReply(levels)));
}

void AudioInput::State::analysisLoop() {
    raiseThreadPriority("the audio analysis"); // the marks and levels every frame renders from
    std::unique_ptr<SignalAnalyzer> analyzer;
    DemoGenerator demo;
    std::vector<float> hop;
    uint64_t frame = 0;
    auto lastFrame = clock::now();
    size_t owed = 0; // samples that frames of silence stood in for, whose backlog may still come
    std::unique_lock lock(mutex);
    while (!stopping) {
        const double rate = isDemo() ? DemoGenerator::kSampleRate : streamRate;
        if (!analyzer || analyzer->sampleRate() != rate) analyzer = std::make_unique<SignalAnalyzer>(rate);
        const size_t hopSize = analyzer->hopSize();
        hopWanted = hopSize;
        const auto hopTime = std::chrono::duration<double>(static_cast<double>(hopSize) / rate);
        const bool live = !isDemo() && stream && !missing &&
                          clock::now() - lastSamples < std::chrono::duration<double>(2 * kStallSeconds);
        const auto deadline =
            lastFrame + std::chrono::duration_cast<clock::duration>(
                            hopTime + std::chrono::duration<double>(live ? kStallSeconds : 0.0));
        samplesReady.wait_until(lock, deadline, [&] { return stopping || (!isDemo() && mono.size() >= hopSize); });
        if (stopping) break;
        hop.assign(hopSize, 0.0f);
        bool gap = false; // a frame that stands in for samples that did not come
        if (!isDemo() && mono.size() >= hopSize) {
            // The frames keep the sound's timeline, so the beat clock loses no time: samples that only
            // waited for this thread (starved on a loaded machine) are all analysed, in a burst; the
            // backlog of a stall that frames of silence stood in for (what came since faster than the
            // sound's rate) is dropped, as those frames counted its time.
            const auto now = clock::now();
            if (owed > 0 && now - resumedAt > std::chrono::duration<double>(kMakeUpSeconds)) owed = 0; // no backlog came
            if (owed > 0) {
                const double due = std::chrono::duration<double>(now - resumedAt).count() * rate + 2.0 * static_cast<double>(hopSize);
                const double early = static_cast<double>(resumedSamples) - due;
                const size_t drop = std::min({owed, mono.size() - hopSize, early > 0 ? static_cast<size_t>(early) : size_t(0)});
                mono.erase(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(drop));
                owed -= drop;
                resumedSamples -= drop;
            }
            const size_t keep = std::max(hopSize, static_cast<size_t>(kCatchUpSeconds * rate));
            if (mono.size() > keep + hopSize) mono.erase(mono.begin(), mono.end() - static_cast<std::ptrdiff_t>(keep));
            std::copy(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(hopSize), hop.begin());
            mono.erase(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(hopSize));
            lastFrame = now;
        } else if (clock::now() < deadline) {
            continue; // woken early (a new choice): wait again
        } else {
            gap = !isDemo();
            if (gap) owed = std::min(owed + hopSize, static_cast<size_t>(kCatchUpSeconds * rate));
            if (isDemo()) {
                // Generated without the lock, which the sound thread takes for every block it reads.
                lock.unlock();
                demo.fill(hop);
                // The demo's levels: its signal on every channel that is on.
                double sq = 0, pk = 0;
                for (float v : hop) {
                    sq += static_cast<double>(v) * v;
                    pk = std::max(pk, static_cast<double>(std::fabs(v)));
                }
                lock.lock();
                if (stopping) break;
                if (!isDemo()) {
                    std::fill(hop.begin(), hop.end(), 0.0f); // chosen anew meanwhile: silence, as for a device
                } else {
                    for (size_t c = 0; c < sumSquares.size(); ++c) {
                        const double gain = c ? 0.9 : 1.0;
                        sumSquares[c] += sq * gain * gain;
                        peaks[c] = std::max(peaks[c], pk * gain);
                    }
                    levelSamples += hop.size();
                    size_t on = 0;
                    for (bool e : enabled) on += e;
                    if (!on) std::fill(hop.begin(), hop.end(), 0.0f);
                }
            }
            lastFrame = deadline;
            if (clock::now() - lastFrame > 4 * hopTime) lastFrame = clock::now(); // fell behind: no burst
        }
        lock.unlock();
        const AnalysisFrame result = gap ? analyzer->gap() : analyzer->process(hop);
        model::SignalData data;
        data.frame = frame;
        if (result.beat) data.beats.push_back(frame);
        if (result.downbeat) data.downbeats.push_back(frame);
        data.instant = result.instant;
        data.average1 = result.averages[0];
        data.average2 = result.averages[1];
        data.average3 = result.averages[2];
        data.average4 = result.averages[3];
        data.average5 = result.averages[4];
        data.reference = result.reference;
        std::optional<Reply> reply;
        if (!signalHub.empty()) reply = Reply::success(model::toReply(data));
        lock.lock();
        beats += result.beat ? 1 : 0;
        downbeats += result.downbeat ? 1 : 0;
        // The render loop has the frame before any stream: a stream's sink may take its time on this
        // thread (the application's live graph draws there), and the lights must not wait for it.
        {
            std::lock_guard latestLock(latestMutex);
            latest = SignalFrame{std::move(data), result.beat, result.downbeat, beats, downbeats};
        }
        if (frame % 2 == 1) postLevels();
        ++frame;
        if (reply) {
            lock.unlock();
            signalHub.post(*reply);
            lock.lock();
        }
    }
}

model::AudioConfig AudioInput::device() {
    start(); // asked before any stream or the engine's start: the input is chosen first
    std::lock_guard lock(s_->mutex);
    return s_->active;
}

std::vector<model::AudioConfig> AudioInput::deviceList() {
    start();
    std::vector<model::AudioConfig> out;
    const auto devices = listInputDevices();
    std::lock_guard lock(s_->mutex);
    for (const auto &d : devices) {
        model::AudioConfig c{d.id, d.name, channelsFor(d.channels)};
        if (c.id == s_->active.id) c.channels = s_->active.channels;
        else if (auto it = s_->flags.find(c.id); it != s_->flags.end() && it->second.size() == c.channels.size())
            for (size_t i = 0; i < c.channels.size(); ++i) c.channels[i].enabled = it->second[i];
        out.push_back(std::move(c));
    }
    model::AudioConfig demo{kDemoDeviceId, kDemoDeviceName, demoChannels()};
    if (s_->isDemo()) demo.channels = s_->active.channels;
    else if (auto it = s_->flags.find(demo.id); it != s_->flags.end() && it->second.size() == demo.channels.size())
        for (size_t i = 0; i < demo.channels.size(); ++i) demo.channels[i].enabled = it->second[i];
    out.push_back(std::move(demo));
    return out;
}

namespace {

void storeChoice(const model::AudioConfig &device, const std::map<std::string, std::vector<bool>> &flags) {
    if (!Engine::instance().libraryOpen()) return;
    nlohmann::json all = nlohmann::json::object();
    for (auto &[id, f] : flags) all[id] = f;
    auto &store = Engine::instance().library();
    store.setSetting(kDeviceSetting, nlohmann::json{{"id", device.id}, {"name", device.name}, {"channels", device.channels.size()}}.dump());
    store.setSetting(kChannelsSetting, all.dump());
}

} // namespace

void AudioInput::setDevice(const model::AudioConfig &device) {
    model::AudioConfig chosen;
    if (device.id == kDemoDeviceId) {
        chosen = {kDemoDeviceId, kDemoDeviceName, demoChannels()};
    } else {
        bool found = false;
        for (const auto &d : listInputDevices())
            if (d.id == device.id) {
                chosen = {d.id, d.name, channelsFor(d.channels)};
                found = true;
            }
        if (!found) throw EngineFailure("the audio device '" + device.name + "' is not connected");
    }
    // The switches as sent, where they fit the device.
    if (device.channels.size() == chosen.channels.size())
        for (size_t i = 0; i < chosen.channels.size(); ++i) chosen.channels[i].enabled = device.channels[i].enabled;
    std::map<std::string, std::vector<bool>> flags;
    {
        std::lock_guard lock(s_->mutex);
        const bool same = s_->active.id == chosen.id;
        s_->active = chosen;
        s_->remember();
        s_->applyFlags();
        if (!same) {
            s_->reopen = true;
            s_->mono.clear();
            if (chosen.id == kDemoDeviceId) s_->setMissing(false);
        }
        flags = s_->flags;
    }
    s_->watchWake.notify_all();
    s_->samplesReady.notify_all();
    storeChoice(chosen, flags);
}

void AudioInput::setChannel(uint32_t index, bool enabled) {
    model::AudioConfig active;
    std::map<std::string, std::vector<bool>> flags;
    {
        std::lock_guard lock(s_->mutex);
        if (index >= s_->active.channels.size())
            throw EngineFailure("the audio device has no channel " + std::to_string(index));
        s_->active.channels[index].enabled = enabled;
        s_->remember();
        s_->enabled[index] = enabled;
        active = s_->active;
        flags = s_->flags;
    }
    storeChoice(active, flags);
}

void AudioInput::addLevelsSink(int64_t port) {
    s_->levelsHub.add(port);
    start();
}
void AudioInput::addSignalSink(int64_t port) {
    s_->signalHub.add(port);
    start();
}

SignalFrame AudioInput::latest() {
    std::lock_guard lock(s_->latestMutex);
    return s_->latest;
}

bool AudioInput::missing() {
    std::lock_guard lock(s_->mutex);
    return s_->missing;
}

} // namespace gl::audio
