// The audio module (libglimmerloom_audio.so, beside the engine library): the capture through
// the sound systems' libraries (RtAudio, PulseAudio), which the engine opens at the first
// use of audio (audio/capture.cpp) rather than loading them with itself.
#pragma once

#include "audio/capture.hpp"

#include <cstdint>

namespace gl::audio {

struct CaptureModule {
    std::vector<InputDevice> (*listInputDevices)();
    // Opens and starts the device; throws std::runtime_error with the reason.
    CaptureStream::Impl *(*open)(const std::string &id, CaptureStream::Sink sink, unsigned &channels,
                                 unsigned &sampleRate);
    void (*close)(CaptureStream::Impl *stream) noexcept;
    bool (*failed)(const CaptureStream::Impl *stream) noexcept;
};

// Both sides must be of one build: the table's layout and the records it passes.
inline constexpr uint32_t kCaptureModuleLayout =
    uint32_t(sizeof(CaptureModule)) << 16 | uint32_t(sizeof(InputDevice)) << 8 | uint32_t(sizeof(CaptureStream::Sink));

inline constexpr const char *kCaptureModuleEntry = "glimmerloom_audio_module";
using CaptureModuleEntry = const CaptureModule *(*)(uint32_t layout);

// The engine's side: the first of the candidates that is the audio module of this build; else
// no api and, for each candidate, why not.
struct LoadedCaptureModule {
    const CaptureModule *api = nullptr;
    std::string error;
};
LoadedCaptureModule loadCaptureModule(const std::vector<std::string> &candidates);

} // namespace gl::audio
