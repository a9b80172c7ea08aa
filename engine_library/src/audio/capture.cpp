/*
 * Forwards device listing and capture to the audio module, a shared library loaded on first use,
 * through its table of functions. Without the module, listing comes back empty while opening a
 * stream throws with the load error.
 */
#include "audio/capture.hpp"

#include "audio/capture_module.hpp"
#include "core/log.hpp"
#include "core/runtime_library.hpp"

#include <stdexcept>

namespace gl::audio {

namespace {

constexpr const char *kModuleFileName = "libglimmerloom_audio.so";
constexpr const char *kModuleOverride = "GLIMMERLOOM_AUDIO_MODULE";

// Opened at the first use of audio, from whichever thread; never closed.
const LoadedCaptureModule &module() {
    // The static keeps a failed load too, so the warning is logged once and later calls do not
    // search again.
    static const LoadedCaptureModule loaded = [] {
        auto l = loadCaptureModule(render::libraryCandidates(kModuleOverride, kModuleFileName));
        if (!l.api) logWarning({"no audio input: ", l.error});
        return l;
    }();
    return loaded;
}

} // namespace

LoadedCaptureModule loadCaptureModule(const std::vector<std::string> &candidates) {
    LoadedCaptureModule loaded;
    // The entry answers null when its layout number differs from ours, so a mismatched function
    // table is never called.
    loaded.api = static_cast<const CaptureModule *>(render::openRuntimeModule(
        candidates, "the audio module", kCaptureModuleEntry,
        [](void *entry) -> const void * { return reinterpret_cast<CaptureModuleEntry>(entry)(kCaptureModuleLayout); },
        loaded.error));
    return loaded;
}

std::vector<InputDevice> listInputDevices() {
    const LoadedCaptureModule &m = module();
    return m.api ? m.api->listInputDevices() : std::vector<InputDevice>{};
}

std::unique_ptr<CaptureStream> CaptureStream::open(const std::string &id, Sink sink) {
    const LoadedCaptureModule &m = module();
    if (!m.api) throw std::runtime_error("cannot capture audio: " + m.error);
    std::unique_ptr<CaptureStream> stream(new CaptureStream());
    // If this throws, impl_ is still null and the destructor closes nothing.
    stream->impl_ = m.api->open(id, std::move(sink), stream->channels_, stream->sampleRate_);
    return stream;
}

CaptureStream::~CaptureStream() {
    if (impl_) module().api->close(impl_);
}

// No null check on the table: open() hands out a stream only after the module has loaded.
bool CaptureStream::failed() const { return module().api->failed(impl_); }

} // namespace gl::audio
