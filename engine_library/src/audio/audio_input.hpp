// The engine's audio input: the chosen device (a system input or the built-in "Demo
// signal"), its channels, capture, the analysis thread and the two streams it feeds.
//
// Threads: the serial worker makes every choice (and stores it); the watch thread opens
// the chosen device, notices when it breaks or vanishes and reopens it when it is back;
// the sound system's thread hands over samples; the analysis thread turns them into
// frames at 60 per second, also while no samples come (silence, so no stream stalls).
#pragma once

#include "audio/audio_signal.hpp"
#include "model/types.hpp"

#include <cstdint>
#include <vector>

namespace gl::audio {

inline constexpr const char *kDemoDeviceId = "demo";
inline constexpr const char *kDemoDeviceName = "Demo signal";
// The level a meter gets for silence, a switched-off channel or a missing device.
inline constexpr float kSilenceDb = -100;

class AudioInput {
public:
    static AudioInput &instance();

    // Worker only: starts the threads (once), and reads the stored choice once the library is open.
    void start();

    // Worker only (they start the input first).
    model::AudioConfig device();
    std::vector<model::AudioConfig> deviceList();
    // Worker only: fails with EngineFailure when the device is not there.
    void setDevice(const model::AudioConfig &device);
    void setChannel(uint32_t index, bool enabled);
    void addLevelsSink(int64_t port);
    void addSignalSink(int64_t port);
    SignalFrame latest();
    // True while the chosen device cannot be captured.
    bool missing();

    struct State;

private:
    AudioInput();
    State *s_;
};

} // namespace gl::audio
