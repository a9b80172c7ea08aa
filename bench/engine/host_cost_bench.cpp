// What a playing show's effects cost through the effect host, against their own cost (measured in
// the same run, rounds taken in turn so that both see the same machine):
// - N fixtures (8 unless told) of 300 lights, each the three-layer mix of first-run effects (Rainbow
//   Drift, GPU Wave, Sparkle) rendered at the application's 60 Hz as the render loop does (each
//   fixture's layers begun, then finished, one fixture after another): the processor time of this
//   process (the engine) and of the serving host, against the same layers run in this process without
//   the host (the runtimes' own code, frame after frame);
// - the proportional set size (PSS) of the engine's process, the serving host and the spare while
//   the show plays, and of a spare that never served.
// Run: bench_engine_host_cost [seconds per round] [rounds] [fixtures]   (as the application runs: not pinned)
#include "modules/effect_defaults.hpp"
#include "host/effect_host.hpp"
#include "host/effect_host_channel.hpp"
#include "render/effect_runtime.hpp"
#include "render/js_runtime.hpp"
#include "render/wgsl_runtime.hpp"

#include "process_stats.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace gl::model;
using gl::render::EffectInstance;
using Clock = std::chrono::steady_clock;
using Layers = std::vector<std::unique_ptr<EffectInstance>>;
using glbench::cpuNs;
using glbench::loadAverage;
using glbench::median;
using glbench::pssMiB;

const EffectColorScheme kScheme{"s", "S",
                                {{ColorRole::primary, {255, 94, 58}},
                                 {ColorRole::secondary, {255, 179, 71}},
                                 {ColorRole::strobe, {255, 244, 224}}}};

std::vector<Effect> showLayers() {
    std::vector<Effect> layers;
    for (const char *id : {"effect-rainbow-drift", "effect-gpu-wave", "effect-sparkle"})
        for (const Effect &e : gl::library::firstRunEffects())
            if (e.id == id) layers.push_back(e);
    return layers;
}

using Starter = std::function<gl::render::StartedEffect(const Effect &)>;

std::vector<Layers> startShow(const Starter &start, int fixtures) {
    std::vector<Layers> show(static_cast<size_t>(fixtures));
    for (auto &layers : show)
        for (const Effect &e : showLayers()) {
            auto s = start(e);
            if (!s.instance) {
                std::fprintf(stderr, "layer %s did not start\n", e.id.c_str());
                std::exit(1);
            }
            layers.push_back(std::move(s.instance));
        }
    return show;
}

// Renders the show at 60 Hz for `seconds`, its time going on from `clock`.
void play(std::vector<Layers> &show, double seconds, double &clock) {
    gl::render::FrameInput input;
    input.count = 300;
    std::vector<gl::render::Rgb> out;
    const auto start = Clock::now();
    for (int frame = 0; Clock::now() - start < std::chrono::duration<double>(seconds); ++frame) {
        clock += 1.0 / 60;
        input.now = clock;
        input.audio.beat = frame % 30 == 0;
        input.audio.instant = {0.3, 0.4, 0.5, 0.6};
        for (auto &layers : show) {
            for (auto &l : layers) l->begin(input);
            for (auto &l : layers) l->finish(out);
        }
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * (frame + 1));
    }
}

// The effect hosts this process started that do not serve: the spare.
pid_t sparePid() {
    const pid_t serving = gl::render::host::hostPid();
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(glimmerloom_eff") == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
        const pid_t pid = std::atoi(name.c_str());
        if (ppid == ::getpid() && pid != serving && state != 'Z') return pid;
    }
    return 0;
}

// Waits (at most 60 s) until a spare is up and has said it is ready: its PSS stops moving.
pid_t settledSpare() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    pid_t pid = 0;
    double last = -1;
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const pid_t now = sparePid();
        const double pss = now ? pssMiB(now) : -1;
        if (now && now == pid && pss > 0 && std::abs(pss - last) < 0.05) return pid;
        pid = now;
        last = pss;
    }
    return pid;
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int fixtures = argc > 3 ? std::atoi(argv[3]) : 8;
    const Starter hosted = [](const Effect &e) { return gl::render::startEffect(e, kScheme); };
    const Starter inProcess = [](const Effect &e) {
        return e.runtime == EffectRuntime::wgsl ? gl::render::wgsl::startEffect(e, kScheme, {})
                                                : gl::render::js::startEffect(e, kScheme, {});
    };
    // The layers run here as the host runs them.
    gl::render::host::setRuntimeEnvironment();
    const pid_t self = ::getpid();
    std::printf("load average at start %.1f on %u processors; %d fixtures x 3 layers, 300 lights, 60 Hz\n", loadAverage(),
                std::thread::hardware_concurrency(), fixtures);

    // Memory first, while no runtime is loaded into this process.
    double clock = 0;
    auto show = startShow(hosted, fixtures);
    {
        const pid_t spare = settledSpare();
        std::printf("spare host, idle, before any show frame: PSS %.1f MiB (load %.1f)\n", spare ? pssMiB(spare) : 0.0,
                    loadAverage());
        play(show, seconds, clock);
        const pid_t serving = gl::render::host::hostPid();
        const double e = pssMiB(self), h = pssMiB(serving), s = spare ? pssMiB(spare) : 0;
        std::printf("while the show plays: PSS engine %.1f + serving host %.1f + spare %.1f = %.1f MiB (load %.1f)\n", e, h, s,
                    e + h + s, loadAverage());
    }

    auto own = startShow(inProcess, fixtures);
    std::vector<double> hostedCpu, engineCpu, hostCpu, ownCpu;
    for (int r = 0; r < rounds; ++r) {
        const pid_t serving = gl::render::host::hostPid(), spare = sparePid();
        double e0 = cpuNs(self), h0 = cpuNs(serving) + (spare ? cpuNs(spare) : 0);
        play(show, seconds, clock);
        const double engine = (cpuNs(self) - e0) / seconds / 1e7,
                     host = (cpuNs(serving) + (spare ? cpuNs(spare) : 0) - h0) / seconds / 1e7;
        e0 = cpuNs(self);
        play(own, seconds, clock);
        const double alone = (cpuNs(self) - e0) / seconds / 1e7;
        engineCpu.push_back(engine);
        hostCpu.push_back(host);
        hostedCpu.push_back(engine + host);
        ownCpu.push_back(alone);
        std::printf("round %d (load %.1f): engine %.1f %% + hosts %.1f %% = %.1f %% of a processor; the layers' own %.1f %%\n", r + 1,
                    loadAverage(), engine, host, engine + host, alone);
    }
    std::printf("median: engine %.1f %% + hosts %.1f %% = %.1f %% of a processor; the layers' own %.1f %%; ratio %.2f\n",
                median(engineCpu), median(hostCpu), median(hostedCpu), median(ownCpu), median(hostedCpu) / median(ownCpu));
    std::printf("load average at end %.1f\n", loadAverage());
    return 0;
}
