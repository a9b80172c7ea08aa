// What stopping a JavaScript effect costs, and what a running one holds:
// - from an endless-loop frame being terminated (its budget spent) to the effect's thread
//   asleep again, ready for the next frame: median and worst over many frames;
// - the resident memory one running effect adds (its isolate and thread), over many effects.
// Run: bench_engine_runtime [frames] [effects]
#include "render/effect_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gl::model;
using clock_type = std::chrono::steady_clock;

std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(e.path().filename().string());
    return ids;
}

// The scheduler's state of a thread of this process: 'R' running, 'S' asleep, ...
char threadState(const std::string &tid) {
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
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

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int effects = argc > 2 ? std::atoi(argv[2]) : 20;
    const EffectColorScheme scheme{"s", "S", {}};
    gl::render::FrameInput input;
    input.count = 300;
    std::vector<gl::render::Rgb> out;

    // The runtime's process-wide part (V8's platform) first, so it is not counted below.
    gl::render::startEffect(effect("warm", "function render(f) {}"), scheme);

    gl::render::RuntimeLimits limits;
    limits.frameBudget = std::chrono::milliseconds(2);
    limits.overrunsBeforeParking = frames + 1;
    const auto before = threadIds();
    auto looping = gl::render::startEffect(effect("loop", "function render(f) { for (;;) {} }"), scheme, limits);
    if (!looping.instance) return std::fprintf(stderr, "the looping effect did not start\n"), 1;
    std::string tid;
    for (const auto &t : threadIds())
        if (!before.count(t)) tid = t;
    if (tid.empty()) return std::fprintf(stderr, "cannot find the effect's thread\n"), 1;

    std::vector<double> idleMicros;
    for (int i = 0; i < frames; ++i) {
        looping.instance->begin(input);
        looping.instance->finish(out); // spends the budget, then terminates the frame
        const auto terminated = clock_type::now();
        while (threadState(tid) == 'R') std::this_thread::yield(); // on one core, let it run
        idleMicros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - terminated).count());
        // The next begin() only dispatches to an idle thread; give the stop its reply first.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("endless-loop frame terminated -> effect thread idle (%d frames): median %.0f us, p95 %.0f us, worst %.0f us\n",
                frames, percentile(idleMicros, 0.5), percentile(idleMicros, 0.95), percentile(idleMicros, 1.0));
    looping.instance.reset();

    const long rssBefore = residentKiB();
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
    const long rssAfter = residentKiB();
    std::printf("resident memory per running effect (%d effects, 30 frames of 300 lights each): %.2f MiB (RSS %.1f -> %.1f MiB)\n",
                effects, (rssAfter - rssBefore) / 1024.0 / effects, rssBefore / 1024.0, rssAfter / 1024.0);
    return 0;
}
