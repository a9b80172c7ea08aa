// Any body a WLED (first byte 'w') or a Nanoleaf (any other) may answer its info request
// with: the reader gives a device that fits the engine's limits or throws DeviceError,
// nothing else.
#include "core/outside_name.hpp"
#include "fixtures/protocols.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "fuzz_device_json: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const auto read = data[0] == 'w' ? gl::fixtures::wledReading : gl::fixtures::nanoleafReading;
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    gl::model::FixtureAddress address{"", "Found", "", "127.0.0.5", 80};
    try {
        const auto r = read(body, address, "");
        const auto &d = r.device;
        if (d.lightCount <= 0 || d.lightCount > 10000) finding("a light count outside the limits");
        if (d.fps <= 0 || d.fps > 250) finding("a frame rate outside the limits");
        if (d.name.empty() || gl::cleanName(d.name) != d.name) finding("a name not cleaned");
        if (gl::cleanName(d.model) != d.model) finding("a model not cleaned");
        int32_t at = 0;
        for (const auto &s : d.segments) {
            if (s.start != at || s.end <= s.start) finding("segments that do not tile the lights");
            if (gl::cleanName(s.name) != s.name) finding("a segment name not cleaned");
            at = s.end;
        }
        if (at != d.lightCount) finding("segments that do not cover the lights");
    } catch (const gl::fixtures::DeviceError &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fuzz_device_json: %s\n", e.what());
        finding("an error other than DeviceError");
    }
    return 0;
}
