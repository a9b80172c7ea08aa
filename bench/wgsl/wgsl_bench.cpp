// What WGSL effects cost, next to the same effect in JavaScript in the same run:
// - starting the WebGPU device once (library, adapter, device, self-check) and the resident
//   memory it adds;
// - starting one effect (compile, pipeline, the driver's first run) and its first frame;
// - one frame of 300, 1,000 and 10,000 lights: median and p95 over many frames;
// - a quick shader beside two busy threads on the host's one processor: its frames late in wall
//   time, and whether it was parked (it must not be: a budget counts work).
// Run: bench_wgsl [frames]
#include "host_process.hpp"
#include "host/effect_host.hpp"
#include "render/effect_runtime.hpp"
#include "render/wgsl_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace gl::model;
using clock_type = std::chrono::steady_clock;

long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double millisSince(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// A rainbow drifting along the strip, brighter with the bass: the same in both languages.
const Effect kWgsl{"wgsl", std::nullopt, "Rainbow", EffectRuntime::wgsl,
                   "fn render(index: u32) -> vec3f {\n"
                   "  let hue = f32(index) / f32(frame.count) + frame.time * 0.1;\n"
                   "  return hsv(hue, 1.0, 0.35 + 0.65 * frame.bands.low);\n}\n",
                   {}};
const Effect kJs{"js", std::nullopt, "Rainbow", EffectRuntime::javascript,
                 "function render(f) {\n"
                 "  for (let i = 0; i < f.count; i++) f.lights.set(hsv(i / f.count + f.time * 0.1, 1, 0.35 + 0.65 * f.bands.low), 3 * i);\n}\n",
                 {}};

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const EffectColorScheme scheme{"s", "S", {}};
    std::vector<gl::render::Rgb> out;

    const long rssBefore = residentKiB();
    auto t = clock_type::now();
    const std::string failure = gl::render::wgsl::gpuFailure();
    if (!failure.empty()) return std::fprintf(stderr, "%s\n", failure.c_str()), 1;
    const double deviceMs = millisSince(t);
    std::printf("WebGPU device start (library, adapter, device, self-check): %.1f ms on %s; resident memory +%.1f MiB\n",
                deviceMs, gl::render::wgsl::gpuDescription().c_str(), (residentKiB() - rssBefore) / 1024.0);

    for (const Effect *e : {&kWgsl, &kJs}) {
        t = clock_type::now();
        auto started = gl::render::startEffect(*e, scheme);
        const double startMs = millisSince(t);
        if (!started.instance) return std::fprintf(stderr, "%s did not start\n", e->id.c_str()), 1;
        t = clock_type::now();
        started.instance->render({0, 300, {}}, out);
        std::printf("%-10s effect start %.2f ms, first frame of 300 lights %.3f ms\n", e->id.c_str(), startMs, millisSince(t));
    }

    std::printf("\nper frame, %d frames (after 20 warm-up frames):\n", frames);
    for (size_t lights : {size_t(300), size_t(1000), size_t(10000)}) {
        for (const Effect *e : {&kWgsl, &kJs}) {
            auto started = gl::render::startEffect(*e, scheme);
            if (!started.instance) return 1;
            std::vector<double> ms;
            for (int f = 0; f < frames + 20; ++f) {
                gl::render::FrameInput input{f / 60.0, lights, {}};
                t = clock_type::now();
                started.instance->render(input, out);
                if (f >= 20) ms.push_back(millisSince(t));
            }
            std::printf("  %-10s %6zu lights: median %.3f ms, p95 %.3f ms%s\n", e->id.c_str(), lights, percentile(ms, 0.5),
                        percentile(ms, 0.95), started.instance->parked() ? " (parked!)" : "");
        }
    }

    const long rssEffects = residentKiB();
    std::vector<std::unique_ptr<gl::render::EffectInstance>> running;
    for (int i = 0; i < 20; ++i) {
        Effect e = kWgsl;
        e.id = "wgsl" + std::to_string(i);
        auto started = gl::render::startEffect(e, scheme);
        if (!started.instance) return 1;
        for (int f = 0; f < 10; ++f) started.instance->render({f / 60.0, 1000, {}}, out);
        running.push_back(std::move(started.instance));
    }
    std::printf("\nresident memory per running WGSL effect (20 effects, 1,000 lights): %.2f MiB\n",
                (residentKiB() - rssEffects) / 1024.0 / 20);
    running.clear();

    // Another program's load stretches a frame's wall time, not its work: a quick shader of 300 lights
    // with a budget of 12 ms, every thread of the host on one processor shared with two busy threads.
    gl::render::RuntimeLimits limits;
    limits.frameBudget = std::chrono::milliseconds(12);
    Effect crowdedEffect = kWgsl;
    crowdedEffect.id = "crowded";
    auto crowded = gl::render::startEffect(crowdedEffect, scheme, limits);
    if (!crowded.instance) return 1;
    crowded.instance->render({0, 300, {}}, out);
    int late = 0;
    {
        gltest::host::CrowdedProcessor crowd(gl::render::host::hostPid(), 2);
        for (int f = 0; f < frames; ++f) {
            t = clock_type::now();
            crowded.instance->render({f / 60.0, 300, {}}, out);
            late += millisSince(t) > 12;
        }
    }
    std::printf("crowded processor: %d of %d frames over the 12-ms budget in wall time, %s\n", late, frames,
                crowded.instance->parked() ? "parked (a fault: work is what counts)" : "not parked");
    return 0;
}
