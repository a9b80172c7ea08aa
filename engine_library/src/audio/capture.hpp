// The system's audio inputs through RtAudio: listing them and capturing one. Device ids are
// "<api>:<device name>", stable across restarts and re-plugging (RtAudio's indexes are not).
// The sound systems' libraries live in the audio module (audio/capture_module.hpp), opened
// at the first call here.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gl::audio {

struct InputDevice {
    std::string id;
    std::string name;
    unsigned channels = 0;
    unsigned sampleRate = 0;
};

// Every input device of every usable sound system, in the system's order.
std::vector<InputDevice> listInputDevices();

class CaptureStream {
public:
    // Interleaved float samples, called on the sound system's thread.
    using Sink = std::function<void(const float *samples, size_t frames, unsigned channels)>;

    // Opens and starts the device (looked up by id afresh); throws std::runtime_error with
    // the reason when it is not there or cannot be opened.
    static std::unique_ptr<CaptureStream> open(const std::string &id, Sink sink);
    ~CaptureStream();
    CaptureStream(const CaptureStream &) = delete;
    CaptureStream &operator=(const CaptureStream &) = delete;

    unsigned channels() const { return channels_; }
    unsigned sampleRate() const { return sampleRate_; }
    // True once the sound system reported the stream broken (the device went away).
    bool failed() const;

    struct Impl;

private:
    CaptureStream() = default;
    Impl *impl_ = nullptr; // the module's; it frees it
    unsigned channels_ = 0;
    unsigned sampleRate_ = 0;
};

} // namespace gl::audio
