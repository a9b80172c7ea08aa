// The effect host against the runtimes run inside the calling process (the baseline, measured in
// the same run, rounds taken in turn so that both see the same machine):
// - frames/s of a three-layer JavaScript mix of 300 lights, and the cost of three empty layers;
// - after the host is killed, how long until the engine notices, and until every effect renders
//   again (median and worst);
// - the processor time of the engine's process and of the host while a 16-fixture scene of
//   three-layer mixes renders at the application's 60 Hz (what waiting awake must not raise);
// - the resident memory of the engine's process and of the host while effects run;
// - the host's address space (what its RLIMIT_AS must allow) with many effects running.
// Run: bench_engine_host [seconds per round] [rounds]   (as the application runs: not pinned)
#include "host/effect_host.hpp"
#include "render/effect_runtime.hpp"
#include "render/js_runtime.hpp"

#include "process_stats.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gl::model;
using glbench::cpuNs;
using glbench::loadAverage;
using glbench::median;
using gl::render::EffectInstance;
using Clock = std::chrono::steady_clock;

constexpr const char *kDrift = R"(function render(frame) {
  const out = frame.lights, n = frame.count, t = frame.time * 0.1;
  for (let i = 0; i < n; i++) out.set(hsv(i / n + t, 1, 1), 3 * i);
})";
// Channels are 0..255 (a level of 0..1 would round to 0 or 1 of 255).
constexpr const char *kFlash = R"(let level = 0;
function render({ beat, delta, lights }) {
  if (beat) level = 1;
  level = Math.max(0, level - delta * 3);
  for (let i = 0; i < lights.length; i++) lights[i] = 255 * level;
})";
constexpr const char *kWave = R"(function render(frame) {
  const [ar, ag, ab] = frame.colors.primary, out = frame.lights;
  for (let i = 0; i < frame.count; i++) {
    const t = 0.5 + 0.5 * Math.sin(frame.time * 6 + i / 6);
    out[3 * i] = ar * t; out[3 * i + 1] = ag * t; out[3 * i + 2] = ab * t;
  }
})";
constexpr const char *kNothing = "function render(frame) {}";

const EffectColorScheme kScheme{"s", "S", {{ColorRole::primary, {255, 94, 58}}}};

Effect effect(const std::string &id, const char *source) {
    return Effect{id, std::nullopt, id, EffectRuntime::javascript, source, {}};
}

using Starter = std::function<gl::render::StartedEffect(const Effect &)>;

std::vector<std::unique_ptr<EffectInstance>> startAll(const Starter &start, std::vector<const char *> sources) {
    std::vector<std::unique_ptr<EffectInstance>> out;
    for (size_t i = 0; i < sources.size(); ++i) {
        auto s = start(effect("layer" + std::to_string(i), sources[i]));
        if (!s.instance) {
            std::fprintf(stderr, "a layer did not start\n");
            std::exit(1);
        }
        out.push_back(std::move(s.instance));
    }
    return out;
}

// Frames rendered in `seconds`, every layer begun before any is finished (as a mix renders), a
// beat every 30th; their time goes on from `clock`'s, which is left at the last frame's.
double framesPerSecond(std::vector<std::unique_ptr<EffectInstance>> &layers, double seconds, double *clock = nullptr) {
    gl::render::FrameInput input;
    input.count = 300;
    std::vector<gl::render::Rgb> out;
    const double from = clock ? *clock : 0;
    const auto start = Clock::now();
    size_t frames = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        input.now = from + double(frames + 1) / 60.0;
        if (clock) *clock = input.now;
        input.audio.beat = frames % 30 == 0;
        for (auto &l : layers) l->begin(input);
        for (auto &l : layers) l->finish(out);
        ++frames;
    }
    return double(frames) / std::chrono::duration<double>(Clock::now() - start).count();
}

bool same(const std::vector<gl::render::Rgb> &a, const std::vector<gl::render::Rgb> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto &x, const auto &y) { return x.r == y.r && x.g == y.g && x.b == y.b; });
}

long statusKiB(pid_t pid, const char *field) {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const Starter inProcess = [](const Effect &e) { return gl::render::js::startEffect(e, kScheme, {}); };
    const Starter hosted = [](const Effect &e) { return gl::render::startEffect(e, kScheme); };
    std::printf("load average at start %.1f on %u processors\n", loadAverage(), std::thread::hardware_concurrency());

    struct Case {
        const char *what;
        std::vector<const char *> sources;
    };
    for (const Case &c : {Case{"three-layer mix, 300 lights", {kDrift, kFlash, kWave}},
                          Case{"three empty layers", {kNothing, kNothing, kNothing}}}) {
        auto here = startAll(inProcess, c.sources);
        auto there = startAll(hosted, c.sources);
        std::vector<double> a, b;
        for (int r = 0; r < rounds; ++r) {
            a.push_back(framesPerSecond(here, seconds));
            b.push_back(framesPerSecond(there, seconds));
        }
        const double fa = median(a), fb = median(b);
        std::printf("%s: in-process %.0f frames/s (%.1f us a frame), through the host %.0f frames/s (%.1f us a frame), "
                    "host/in-process %.2f\n",
                    c.what, fa, 1e6 / fa, fb, 1e6 / fb, fb / fa);
    }

    // Recovery: three effects play; the host is killed; each renders its own colours again after.
    {
        const std::vector<const char *> sources{kDrift, kFlash, kWave};
        auto layers = startAll(hosted, sources);
        std::vector<double> back, noticed;
        gl::render::FrameInput input;
        input.count = 300;
        std::vector<gl::render::Rgb> out;
        for (int r = 0; r < std::max(5, rounds * 2); ++r) {
            framesPerSecond(layers, 3, &input.now); // time for the spare host to get ready, as between crashes
            // The frames each layer holds while no host runs it: one without a beat, a frame after the
            // last played (the clock goes on), so that the flash has faded below the full level its
            // first frame on a new host, with a beat, has.
            input.audio.beat = false;
            input.now += 1.0 / 60;
            std::vector<std::vector<gl::render::Rgb>> held(layers.size());
            for (auto &l : layers) l->begin(input);
            for (size_t i = 0; i < layers.size(); ++i) layers[i]->finish(held[i]);
            // The wait below ends on a frame unlike the held one: of the first few a new host renders
            // (the same programs started anew, a beat each frame), one must differ.
            {
                auto fresh = startAll(inProcess, sources);
                gl::render::FrameInput next = input;
                next.audio.beat = true;
                std::vector<bool> differs(fresh.size(), false);
                for (int f = 0; f < 3; ++f) {
                    next.now += 1.0 / 60;
                    for (auto &l : fresh) l->begin(next);
                    for (size_t i = 0; i < fresh.size(); ++i) {
                        fresh[i]->finish(out);
                        differs[i] = differs[i] || !same(out, held[i]);
                    }
                }
                if (auto i = std::find(differs.begin(), differs.end(), false); i != differs.end()) {
                    std::fprintf(stderr, "layer %td holds a frame a new host renders too: no measure\n", i - differs.begin());
                    return 1;
                }
            }
            const pid_t pid = gl::render::host::hostPid();
            ::kill(pid, SIGKILL);
            const auto killed = Clock::now();
            // Back once a frame of every layer came from a new host, which differs from the one it
            // held: the drift and the wave start their time anew, the flash sees a beat.
            std::vector<bool> playing(layers.size(), false);
            bool seen = false;
            while (std::find(playing.begin(), playing.end(), false) != playing.end()) {
                if (!seen && gl::render::host::hostPid() != pid) {
                    seen = true;
                    noticed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
                }
                input.now += 1.0 / 60;
                input.audio.beat = true;
                for (auto &l : layers) l->begin(input);
                for (size_t i = 0; i < layers.size(); ++i) {
                    layers[i]->finish(out);
                    playing[i] = playing[i] || !same(out, held[i]);
                }
                if (std::chrono::duration<double>(Clock::now() - killed).count() > 10) {
                    for (size_t i = 0; i < layers.size(); ++i)
                        if (!playing[i]) std::fprintf(stderr, "layer %zu rendered no new frame within 10 s\n", i);
                    break;
                }
            }
            back.push_back(std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
        }
        std::sort(back.begin(), back.end());
        std::sort(noticed.begin(), noticed.end());
        std::printf("host killed -> the engine notices (%zu kills): median %.1f ms, worst %.1f ms\n", noticed.size(),
                    median(noticed), noticed.empty() ? 0.0 : noticed.back());
        std::printf("host killed -> every effect rendering again (%zu kills): median %.0f ms, worst %.0f ms\n", back.size(),
                    median(back), back.back());
    }

    // At 60 Hz, as the render loop renders a scene: each fixture's mix, one after another, then a pause.
    {
        std::vector<std::vector<std::unique_ptr<EffectInstance>>> fixtures;
        for (int f = 0; f < 16; ++f) fixtures.push_back(startAll(hosted, {kDrift, kFlash, kWave}));
        gl::render::FrameInput input;
        input.count = 300;
        std::vector<gl::render::Rgb> out;
        auto render = [&](double span) {
            const auto start = Clock::now();
            for (int frame = 0; Clock::now() - start < std::chrono::duration<double>(span); ++frame) {
                input.now = frame / 60.0;
                for (auto &layers : fixtures) {
                    for (auto &l : layers) l->begin(input);
                    for (auto &l : layers) l->finish(out);
                }
                std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * (frame + 1));
            }
        };
        render(1);
        const pid_t host = gl::render::host::hostPid();
        const double engineBefore = cpuNs(0), hostBefore = cpuNs(host);
        const double window = 5 * seconds;
        render(window);
        std::printf("16 fixtures of three layers at 60 Hz: engine %.1f %%, host %.1f %% of a processor\n",
                    (cpuNs(0) - engineBefore) / window / 1e7, (cpuNs(host) - hostBefore) / window / 1e7);
    }

    // Memory while effects run: the engine's process stays flat, the host holds the effects.
    {
        auto layers = startAll(hosted, {kDrift, kFlash, kWave});
        framesPerSecond(layers, 1);
        const long engineBefore = statusKiB(0, "VmRSS:"), hostBefore = statusKiB(gl::render::host::hostPid(), "VmRSS:");
        framesPerSecond(layers, 5 * seconds);
        const long engineAfter = statusKiB(0, "VmRSS:"), hostAfter = statusKiB(gl::render::host::hostPid(), "VmRSS:");
        std::printf("resident memory over %.0f s of frames: engine %.1f -> %.1f MiB, host %.1f -> %.1f MiB\n", 5 * seconds,
                    engineBefore / 1024.0, engineAfter / 1024.0, hostBefore / 1024.0, hostAfter / 1024.0);
    }

    // The host's address space with many effects: what its RLIMIT_AS has to leave room for.
    {
        std::vector<std::unique_ptr<EffectInstance>> many;
        for (int i = 0; i < 64; ++i) {
            auto s = hosted(effect("m" + std::to_string(i), kDrift));
            if (s.instance) many.push_back(std::move(s.instance));
        }
        framesPerSecond(many, 0.5);
        const pid_t pid = gl::render::host::hostPid();
        std::printf("host with %zu JavaScript effects: VmPeak %.1f GiB, VmRSS %.0f MiB\n", many.size(),
                    statusKiB(pid, "VmPeak:") / 1048576.0, statusKiB(pid, "VmRSS:") / 1024.0);
    }
    std::printf("load average at end %.1f\n", loadAverage());
    return 0;
}
