// What stopping a JavaScript effect costs, and what a running one holds:
// - an endless-loop frame is terminated once it spent its budget: how long past the budget its
//   `finish` returns (the watchdog's lateness and the unwinding), in-process and through the
//   effect host, median, p95 and worst over many frames;
// - the resident memory one running effect adds to the effect host (its isolate), over many effects;
// - a fresh effect's first frames, in-process: their processor time and how many first frames
//   overrun a budget of 5 ms (a hue drift on this thread; a recursion to the stack limit, each on a
//   new thread, as the host's first one is). GLIMMERLOOM_JS_MODULE names another build's module to
//   compare with, run by run.
// Run: bench_engine_runtime [frames] [effects] [fresh effects]
#include "host/effect_host.hpp"
#include "render/effect_runtime.hpp"
#include "render/js_runtime.hpp"

#include "process_stats.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace gl::model;
using clock_type = std::chrono::steady_clock;

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

Effect effect(const std::string &id, const std::string &source) {
    return Effect{id, std::nullopt, id, EffectRuntime::javascript, source, {}};
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double threadCpuMillis() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

// Fresh effects of one program, each started and given four frames: the first frame's processor
// time, the later ones', and how many were parked by their first frame (one overrun parks here).
struct FirstFrames {
    std::vector<double> first, later;
    int overran = 0;
};

bool firstFrames(const std::string &source, int effects, bool newThreads, FirstFrames &out) {
    gl::render::RuntimeLimits limits;
    limits.frameBudget = std::chrono::milliseconds(5);
    limits.overrunsBeforeParking = 1;
    bool ok = true;
    for (int i = 0; i < effects && ok; ++i) {
        auto one = [&] {
            auto started = gl::render::js::startEffect(effect("fresh" + std::to_string(i), source), {"s", "S", {}}, limits);
            if (!started.instance) return void(ok = false);
            gl::render::FrameInput input;
            input.count = 50;
            std::vector<gl::render::Rgb> colors;
            for (int f = 0; f < 4; ++f) {
                input.now = f / 60.0;
                const double before = threadCpuMillis();
                started.instance->render(input, colors);
                (f == 0 ? out.first : out.later).push_back(threadCpuMillis() - before);
                if (f == 0 && started.instance->parked()) {
                    ++out.overran;
                    break;
                }
            }
        };
        if (newThreads) std::thread(one).join();
        else one();
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int effects = argc > 2 ? std::atoi(argv[2]) : 20;
    const int fresh = argc > 3 ? std::atoi(argv[3]) : 40;
    const EffectColorScheme scheme{"s", "S", {}};
    gl::render::FrameInput input;
    input.count = 300;
    std::vector<gl::render::Rgb> out;
    std::printf("load average at start %.1f\n", glbench::loadAverage());

    gl::render::RuntimeLimits limits;
    limits.frameBudget = std::chrono::milliseconds(2);
    limits.overrunsBeforeParking = frames + 1;
    const double budgetMicros = std::chrono::duration<double, std::micro>(limits.frameBudget).count();
    const Effect loop = effect("loop", "function render(f) { for (;;) {} }");
    auto here = gl::render::js::startEffect(loop, scheme, limits);
    auto there = gl::render::startEffect(loop, scheme, limits);
    if (!here.instance || !there.instance) return std::fprintf(stderr, "the looping effect did not start\n"), 1;
    std::vector<double> lateHere, lateThere;
    // Taken in turn, so that both see the same machine.
    for (int i = 0; i < frames; ++i) {
        for (auto [fx, late] : {std::pair{here.instance.get(), &lateHere}, std::pair{there.instance.get(), &lateThere}}) {
            const auto start = clock_type::now();
            fx->render(input, out); // spends the budget, then is terminated
            late->push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count() - budgetMicros);
        }
    }
    for (auto [what, late] : {std::pair{"in-process", &lateHere}, std::pair{"through the host", &lateThere}})
        std::printf("endless-loop frame (budget %.0f us), %s: finish returns past the budget by median %.0f us, p95 %.0f us, "
                    "worst %.0f us (%d frames)\n",
                    budgetMicros, what, percentile(*late, 0.5), percentile(*late, 0.95), percentile(*late, 1.0), frames);
    here.instance.reset();
    there.instance.reset();

    const pid_t host = gl::render::host::hostPid();
    const long rssBefore = residentKiB(host);
    std::vector<std::unique_ptr<gl::render::EffectInstance>> running;
    for (int i = 0; i < effects; ++i) {
        auto started = gl::render::startEffect(
            effect("e" + std::to_string(i), "function render(f) {\n  for (let i = 0; i < f.count; i++) f.lights.set(hsv(i / f.count + f.time, 1, 1), 3 * i);\n}\n"),
            scheme);
        if (!started.instance) return std::fprintf(stderr, "effect %d did not start\n", i), 1;
        for (int f = 0; f < 30; ++f) {
            input.now = f / 60.0;
            started.instance->render(input, out);
        }
        running.push_back(std::move(started.instance));
    }
    if (gl::render::host::hostPid() != host) return std::fprintf(stderr, "the host was replaced meanwhile\n"), 1;
    const long rssAfter = residentKiB(host);
    std::printf("effect host's resident memory per running effect (%d effects, 30 frames of 300 lights each): %.2f MiB "
                "(RSS %.1f -> %.1f MiB)\n",
                effects, (rssAfter - rssBefore) / 1024.0 / effects, rssBefore / 1024.0, rssAfter / 1024.0);

    const std::pair<const char *, std::string> programs[] = {
        {"hue drift, 50 lights, this thread",
         "function render(frame) {\n  const lights = [];\n  for (let i = 0; i < frame.count; i++)\n"
         "    lights.push(hsv(i / frame.count + frame.time * 0.1, 1, 0.35 + 0.65 * frame.bands.low));\n  return lights;\n}\n"},
        {"recursion to the stack limit, a new thread each",
         "const down = (n) => down(n + 1) + 1;\nfunction render(f) {\n  try { down(0); } catch (e) {}\n  return [];\n}\n"},
    };
    {
        // And as it warms: frames 100 to 300 (V8 optimizes what a frame calls later than render's
        // loop) and 700 to 1000 of one hue drift of 300 lights.
        auto warm = gl::render::js::startEffect(effect("warm", programs[0].second), scheme, gl::render::RuntimeLimits{});
        if (!warm.instance) return std::fprintf(stderr, "the warm effect did not start\n"), 1;
        std::vector<double> warming, warmed;
        for (int f = 0; f < 1000; ++f) {
            input.now = f / 60.0;
            const double before = threadCpuMillis();
            warm.instance->render(input, out);
            if (f >= 100 && f < 300) warming.push_back(threadCpuMillis() - before);
            if (f >= 700) warmed.push_back(threadCpuMillis() - before);
        }
        std::printf("hue drift, 300 lights, in-process: frame's CPU median %.4f ms over frames 100-300, %.4f ms over 700-1000\n",
                    percentile(warming, 0.5), percentile(warmed, 0.5));
    }
    for (const auto &[what, source] : programs) {
        FirstFrames ff;
        if (!firstFrames(source, fresh, what[0] == 'r', ff)) return std::fprintf(stderr, "a fresh effect did not start\n"), 1;
        std::printf("fresh effects (%s): first frame's CPU median %.2f ms, p90 %.2f ms, worst %.2f ms; later frames median "
                    "%.2f ms; first frames over a 5 ms budget: %d of %d\n",
                    what, percentile(ff.first, 0.5), percentile(ff.first, 0.9), percentile(ff.first, 1.0),
                    ff.later.empty() ? 0.0 : percentile(ff.later, 0.5), ff.overran, fresh);
    }
    std::printf("load average at end %.1f\n", glbench::loadAverage());
    return 0;
}
