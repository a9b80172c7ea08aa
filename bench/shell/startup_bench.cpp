// Starts the application as a fresh process per iteration (engine start included) and
// reads what it reports with --report-startup:
//   "window shown at monotonic N us"  the turn after the window's first paint; the time
//                                     counts from just before the process is spawned, so
//                                     loading the libraries is in it (target <= 150 ms)
//   "window shown after N ms"         the same point from the start of main()
//   "window shown with cpu N ms"      the CPU time of all its threads by then (less
//                                     dependent on what else the machine runs)
//   "idle resident memory N KiB"      one second after the frame was built; VmRSS, so the shared libraries
//                                     mapped in (Qt, Mesa, LLVM) count (target <= 60 MB)
// Two cases: the first start (an empty data directory: the engine creates and seeds its
// library) and a later start (the library of an earlier run). In both the current release
// is acknowledged, so no release-notes dialog opens.
#include <benchmark/benchmark.h>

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

Figures runOnce(const fs::path &dataDir) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("GLIMMERLOOM_UPDATE_FEED=off");
    env.emplace_back(std::string("GLIMMERLOOM_ENGINE_DIR=") + GL_ENGINE_DIR);
    env.emplace_back("GLIMMERLOOM_DATA_DIR=" + dataDir.string());
    std::vector<char *> envp;
    for (auto &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = GL_APP_BINARY;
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
    double shown = 0, sinceMain = 0, cpu = 0, rss = 0;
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
        ++n;
    }
    if (n == 0) return;
    state.counters["shown_ms"] = shown / n;
    state.counters["since_main_ms"] = sinceMain / n;
    state.counters["cpu_ms"] = cpu / n;
    state.counters["idle_rss_MiB"] = rss / n / 1024.0;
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

} // namespace

BENCHMARK_MAIN();
