// What a JavaScript effect's start costs (an isolate, its context, the prelude and a trivial
// effect's code), each start on a new thread of its own as the effect host makes them, with one
// effect kept running throughout as the host's warm-up effect is: starts one at a time, and starts
// side by side as a new host makes them after a kill. Wall and processor time of each start, medians
// and worst. With --against MODULE it runs itself in turns with this build's module and MODULE
// (another build's libglimmerloom_js.so) and gives the ratios of the medians.
// Run: bench_engine_js_start [rounds] [side by side] [--against MODULE]
#include "render/js_module.hpp"
#include "render/js_runtime.hpp"

#include "process_stats.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

using namespace gl::model;
using glbench::median;

struct Start {
    double wallMs = 0, cpuMs = 0;
};

double threadCpuMillis() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

Effect trivial(int i) {
    const std::string id = "start" + std::to_string(i);
    return Effect{id, std::nullopt, id, EffectRuntime::javascript, "function render(frame) {}", {}};
}

// `count` starts at once, each on a thread of its own; they stay running until all have started.
bool startTogether(int count, std::vector<Start> &starts, double &batchMs) {
    std::vector<gl::render::StartedEffect> started(static_cast<size_t>(count));
    std::vector<Start> these(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    const auto from = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            const auto wall = std::chrono::steady_clock::now();
            const double cpu = threadCpuMillis();
            started[size_t(i)] = gl::render::js::startEffect(trivial(i), {"s", "S", {}}, {});
            these[size_t(i)] = {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
                                threadCpuMillis() - cpu};
        });
    for (auto &t : threads) t.join();
    batchMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    starts.insert(starts.end(), these.begin(), these.end());
    return std::all_of(started.begin(), started.end(), [](const auto &s) { return s.instance != nullptr; });
}

struct Figures {
    double aloneWall = 0, aloneCpu = 0, togetherWall = 0, togetherCpu = 0, batch = 0;
};

template <typename Field>
std::vector<double> column(const std::vector<Start> &starts, Field field) {
    std::vector<double> out;
    for (const auto &s : starts) out.push_back(s.*field);
    return out;
}

int measure(int rounds, int together) {
    auto warm = gl::render::js::startEffect(trivial(-1), {"s", "S", {}}, {});
    if (!warm.instance) return std::fprintf(stderr, "the warm effect did not start\n"), 1;
    std::vector<Start> alone, side;
    std::vector<double> batches;
    for (int r = 0; r < rounds; ++r) {
        double batch = 0;
        for (int i = 0; i < together; ++i)
            if (!startTogether(1, alone, batch)) return std::fprintf(stderr, "an effect did not start\n"), 1;
        if (!startTogether(together, side, batch)) return std::fprintf(stderr, "an effect did not start\n"), 1;
        batches.push_back(batch);
    }
    const double load = glbench::loadAverage();
    auto worst = [](std::vector<double> v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("alone (%zu): wall median %.2f ms worst %.2f, processor median %.2f ms\n", alone.size(),
                median(column(alone, &Start::wallMs)), worst(column(alone, &Start::wallMs)), median(column(alone, &Start::cpuMs)));
    std::printf("%d side by side (%zu): wall median %.2f ms worst %.2f, processor median %.2f ms, all %d started in %.1f ms (median)\n",
                together, side.size(), median(column(side, &Start::wallMs)), worst(column(side, &Start::wallMs)),
                median(column(side, &Start::cpuMs)), together, median(batches));
    std::printf("figures %.4f %.4f %.4f %.4f %.4f load %.1f\n", median(column(alone, &Start::wallMs)),
                median(column(alone, &Start::cpuMs)), median(column(side, &Start::wallMs)), median(column(side, &Start::cpuMs)),
                median(batches), load);
    std::fflush(stdout);
    return 0;
}

// One run of this program as a child, with `module` (empty: this build's) as its runtime.
bool child(const char *self, const std::string &rounds, const std::string &together, const std::string &module, Figures &out,
           double &load) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, gl::render::js::kModuleOverride, std::strlen(gl::render::js::kModuleOverride)) != 0) env.emplace_back(*e);
    if (!module.empty()) env.push_back(std::string(gl::render::js::kModuleOverride) + "=" + module);
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string a0 = self, a1 = rounds, a2 = together;
    char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    const auto at = text.find("figures ");
    return at != std::string::npos && std::sscanf(text.c_str() + at, "figures %lf %lf %lf %lf %lf load %lf", &out.aloneWall,
                                                  &out.aloneCpu, &out.togetherWall, &out.togetherCpu, &out.batch, &load) == 6;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int together = argc > 2 ? std::atoi(argv[2]) : 16;
    if (rounds < 1 || together < 1) return std::fprintf(stderr, "usage: %s [rounds] [side by side] [--against MODULE]\n", argv[0]), 2;
    if (argc < 5 || std::strcmp(argv[3], "--against") != 0) {
        std::printf("load average at start %.1f\n", glbench::loadAverage());
        return measure(rounds, together);
    }
    // Turns of one round each, alternating, so that both see the same machine.
    std::vector<Figures> mine, theirs;
    std::vector<double> loads;
    for (int r = 0; r < rounds; ++r)
        for (bool other : {false, true}) {
            Figures f;
            double load = 0;
            if (!child(argv[0], "1", std::to_string(together), other ? argv[4] : "", f, load))
                return std::fprintf(stderr, "a run did not finish\n"), 1;
            (other ? theirs : mine).push_back(f);
            loads.push_back(load);
        }
    auto row = [&](const char *what, double Figures::*field) {
        std::vector<double> a, b;
        for (const auto &f : mine) a.push_back(f.*field);
        for (const auto &f : theirs) b.push_back(f.*field);
        std::printf("%-40s this %8.2f ms  other %8.2f ms  ratio %.2f\n", what, median(a), median(b), median(a) / median(b));
    };
    std::printf("%d turns each, alternating, load %.1f-%.1f\n", rounds, *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    row("alone, wall", &Figures::aloneWall);
    row("alone, processor", &Figures::aloneCpu);
    row("side by side, wall of each", &Figures::togetherWall);
    row("side by side, processor of each", &Figures::togetherCpu);
    row("side by side, all started", &Figures::batch);
    return 0;
}
