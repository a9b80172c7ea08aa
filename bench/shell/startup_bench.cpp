// Starts the application as a fresh process per iteration (engine start included) and
// reads what it reports with --report-startup:
//   "window shown at monotonic N us"  the turn after the window's first paint; the time
//                                     counts from just before the process is spawned, so
//                                     loading the libraries is in it (target <= 150 ms)
//   "window shown after N ms"         the same point from the start of main()
//   "window shown with cpu N ms"      the CPU time of all its threads by then (less
//                                     dependent on what else the machine runs)
//   "first second cpu N ms"           the CPU time of all its threads one second after main()
//   "idle resident memory N KiB"      one second after the frame was built; VmRSS, so the shared libraries
//                                     mapped in (Qt, Mesa, LLVM) count (target <= 60 MB)
//   "idle resident memory without gl N KiB"  the same less the OpenGL driver's mapped files
// BM_VersusHelloWorld alternates later starts of the application with starts of the
// smallest Qt Widgets window (hello_window, the same figures printed by the same code)
// and reports the medians and their ratios: wall to the first frame <= 1.5x, CPU in the
// first second <= 3x, idle memory without the GL driver <= 1.5x.
// Two cases: the first start (an empty data directory: the engine creates and seeds its
// library) and a later start (the library of an earlier run). In both the current release
// is acknowledged, so no release-notes dialog opens.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Figures {
    double shownMs = -1;     // from the spawn
    double sinceMainMs = -1; // from main()
    double cpuMs = -1;
    double rssKiB = -1;
    double rssWithoutGlKiB = -1;
    double firstSecondCpuMs = -1;
};

long long monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

fs::path freshDataDir(const char *tag) {
    const fs::path dir = fs::temp_directory_path() / ("gl-startup-bench-" + std::to_string(::getpid()) + "-" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "releases.json") << R"({"acknowledged":")" << GL_APP_VERSION << R"("})";
    return dir;
}

Figures runOnce(const fs::path &dataDir, const std::string &program = GL_APP_BINARY) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("GLIMMERLOOM_UPDATE_FEED=off");
    env.emplace_back(std::string("GLIMMERLOOM_ENGINE_DIR=") + GL_ENGINE_DIR);
    env.emplace_back("GLIMMERLOOM_DATA_DIR=" + dataDir.string());
    std::vector<char *> envp;
    for (auto &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = program;
    std::string flag = "--report-startup";
    std::array<char *, 3> argv{binary.data(), flag.data(), nullptr};

    Figures f;
    int out[2];
    if (::pipe(out) != 0) return f;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const long long spawnedAt = monotonicMicroseconds();
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return f;
    }
    if (FILE *p = ::fdopen(out[0], "r")) {
        std::array<char, 512> line{};
        while (std::fgets(line.data(), line.size(), p)) {
            long long v = 0;
            if (std::sscanf(line.data(), "window shown at monotonic %lld us", &v) == 1)
                f.shownMs = double(v - spawnedAt) / 1000.0;
            if (std::sscanf(line.data(), "window shown after %lld ms", &v) == 1) f.sinceMainMs = double(v);
            if (std::sscanf(line.data(), "window shown with cpu %lld ms", &v) == 1) f.cpuMs = double(v);
            if (std::sscanf(line.data(), "idle resident memory %lld KiB", &v) == 1) f.rssKiB = double(v);
            if (std::sscanf(line.data(), "idle resident memory without gl %lld KiB", &v) == 1)
                f.rssWithoutGlKiB = double(v);
            if (std::sscanf(line.data(), "first second cpu %lld ms", &v) == 1) f.firstSecondCpuMs = double(v);
        }
        std::fclose(p);
    } else {
        ::close(out[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return f;
}

void report(benchmark::State &state, const fs::path &dataDir, bool firstRun) {
    double shown = 0, sinceMain = 0, cpu = 0, rss = 0, rssWithoutGl = 0, firstSecond = 0;
    int n = 0;
    for (auto _ : state) {
        const Figures f = runOnce(firstRun ? freshDataDir("first") : dataDir);
        if (f.shownMs < 0 || f.rssKiB < 0) {
            state.SkipWithError("the application reported no start-up figures (is there a display?)");
            break;
        }
        state.SetIterationTime(f.shownMs / 1000.0);
        shown += f.shownMs;
        sinceMain += f.sinceMainMs;
        cpu += f.cpuMs;
        rss += f.rssKiB;
        rssWithoutGl += f.rssWithoutGlKiB;
        firstSecond += f.firstSecondCpuMs;
        ++n;
    }
    if (n == 0) return;
    state.counters["shown_ms"] = shown / n;
    state.counters["since_main_ms"] = sinceMain / n;
    state.counters["cpu_ms"] = cpu / n;
    state.counters["idle_rss_MiB"] = rss / n / 1024.0;
    state.counters["idle_rss_without_gl_MiB"] = rssWithoutGl / n / 1024.0;
    state.counters["first_second_cpu_ms"] = firstSecond / n;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void BM_FirstStart(benchmark::State &state) {
    const fs::path dir = freshDataDir("first");
    report(state, dir, true);
    fs::remove_all(dir);
}
BENCHMARK(BM_FirstStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LaterStart(benchmark::State &state) {
    const fs::path dir = freshDataDir("later");
    runOnce(dir); // creates the library
    report(state, dir, false);
    fs::remove_all(dir);
}
BENCHMARK(BM_LaterStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_VersusHelloWorld(benchmark::State &state) {
    const fs::path dir = freshDataDir("versus");
    runOnce(dir); // creates the library
    std::vector<double> shown[2], cpu[2], rss[2], rssWithoutGl[2];
    for (auto _ : state) {
        const Figures app = runOnce(dir);
        const Figures hello = runOnce(dir, GL_HELLO_BINARY);
        if (app.shownMs < 0 || hello.shownMs < 0 || app.rssKiB < 0 || hello.rssKiB < 0) {
            state.SkipWithError("no start-up figures (is there a display?)");
            break;
        }
        state.SetIterationTime(app.shownMs / 1000.0);
        const Figures *both[2] = {&app, &hello};
        for (int i = 0; i < 2; ++i) {
            shown[i].push_back(both[i]->shownMs);
            cpu[i].push_back(both[i]->firstSecondCpuMs);
            rss[i].push_back(both[i]->rssKiB / 1024.0);
            rssWithoutGl[i].push_back(both[i]->rssWithoutGlKiB / 1024.0);
        }
    }
    fs::remove_all(dir);
    if (shown[0].empty()) return;
    auto put = [&state](const char *name, std::vector<double> *figures) {
        const double a = median(figures[0]), h = median(figures[1]);
        state.counters[std::string("app_") + name] = a;
        state.counters[std::string("hello_") + name] = h;
        state.counters[std::string("ratio_") + name] = h > 0 ? a / h : 0;
    };
    put("shown_ms", shown);
    put("first_second_cpu_ms", cpu);
    put("idle_rss_MiB", rss);
    put("idle_rss_without_gl_MiB", rssWithoutGl);
}
BENCHMARK(BM_VersusHelloWorld)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
