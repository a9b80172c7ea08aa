// Starts the application as a fresh process per iteration (engine start included) and
// reads what it reports with --report-startup (app/src/shell/startup_figures.h); the times count
// from just before the process is spawned, so loading the libraries is in them:
//   frame_ms      spawn to the turn after the first frame in which every widget of the
//                 first page is painted
//   shown_ms      spawn to the turn after the window's first paint, whatever it showed
//   idle_cpu_ms   the CPU of all its threads one second after that frame: start + 1 s idle
//   rss_MiB, pss_MiB  VmRSS and PSS three seconds after the spawn, read from outside;
//                 rss_without_gl_MiB the same VmRSS less the OpenGL driver's mapped files
// BM_VersusHelloWorld runs rounds of a first start (an empty data directory: the engine
// creates and seeds its library), the smallest Qt Widgets window (hello_window, the same
// figures printed by the same code), a later start (the library of an earlier run) and
// the window again, and reports the medians and their ratios to the window's: frame
// <= 1.5x, start + 1 s idle CPU <= 2.5x, resident memory <= 1.5x. CPU and memory are
// the later start's. In every start the current release is acknowledged, so no
// release-notes dialog opens. GL_STARTUP_BASELINE_APP names another build of the
// application (an earlier commit's, with the engine library of its own build beside it) to
// start in the same rounds, first and later start, reported as baseline_* beside the same ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr long long kMemoryAfterUs = 3'000'000;
// A start that says nothing for this long is stuck.
constexpr int kSilenceLimitMs = 30'000;

struct Figures {
    double shownMs = -1;
    double frameMs = -1;
    double frameCpuMs = -1;
    double idleCpuMs = -1;
    double rssKiB = -1;
    double pssKiB = -1;
    double rssWithoutGlKiB = -1;
    bool complete() const { return frameMs >= 0 && idleCpuMs >= 0 && rssKiB >= 0 && pssKiB >= 0; }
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

// The value in KiB of the first line of a /proc file that starts with key.
double procKiB(const std::string &file, const char *key) {
    std::ifstream in(file);
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atof(line.c_str() + n);
    return -1;
}

bool isGlDriverFile(const std::string &path) {
    static const char *const kParts[] = {"libLLVM", "libgallium", "_dri.so", "mesa", "libglapi", "libGLdispatch",
                                         "libGLX", "libEGL", "libGL.so", "libOpenGL", "libgbm", "libdrm",
                                         "libz3", "libsensors", "libelf", "libxshmfence"};
    for (const char *part : kParts)
        if (path.find(part) != std::string::npos) return true;
    return false;
}

// The resident KiB of the OpenGL driver's files (Mesa, LLVM, the dispatch libraries).
double glDriverResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    double total = 0;
    bool inDriver = false;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0) continue;
        if (line[space - 1] != ':') { // a mapping's header: "start-end perms offset dev inode [path]"
            const size_t slash = line.find('/');
            inDriver = slash != std::string::npos && isGlDriverFile(line.substr(slash));
        } else if (inDriver && line.compare(0, 4, "Rss:") == 0) {
            total += std::atof(line.c_str() + 4);
        }
    }
    return total;
}

void readMemory(pid_t pid, Figures &f) {
    const std::string proc = "/proc/" + std::to_string(pid);
    f.rssKiB = procKiB(proc + "/status", "VmRSS:");
    f.pssKiB = procKiB(proc + "/smaps_rollup", "Pss:");
    if (f.rssKiB >= 0) f.rssWithoutGlKiB = f.rssKiB - glDriverResidentKiB(pid);
}

// Reads one line from the child, false at its end or after kSilenceLimitMs of silence.
bool readLine(int fd, std::string &pending, std::string &line) {
    for (;;) {
        const size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kSilenceLimitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buffer, size_t(n));
    }
}

// An application of another build (the baseline) loads the engine library of its own build:
// the one beside it, found without GLIMMERLOOM_ENGINE_DIR.
Figures runOnce(const fs::path &dataDir, const std::string &program = GL_APP_BINARY) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "GLIMMERLOOM_ENGINE_DIR=", 23) != 0) env.emplace_back(*e);
    env.emplace_back("GLIMMERLOOM_UPDATE_FEED=off");
    if (program == GL_APP_BINARY) env.emplace_back(std::string("GLIMMERLOOM_ENGINE_DIR=") + GL_ENGINE_DIR);
    env.emplace_back("GLIMMERLOOM_DATA_DIR=" + dataDir.string());
    std::vector<char *> envp;
    for (auto &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = program;
    std::string flag = "--report-startup";
    std::array<char *, 3> argv{binary.data(), flag.data(), nullptr};

    Figures f;
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return f;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return f;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const long long spawnedAt = monotonicMicroseconds();
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(in[1]);
        return f;
    }
    std::string pending, line;
    bool idle = false;
    while (!idle && readLine(out[0], pending, line)) {
        long long v = 0;
        if (std::sscanf(line.c_str(), "window shown at monotonic %lld us", &v) == 1)
            f.shownMs = double(v - spawnedAt) / 1000.0;
        if (std::sscanf(line.c_str(), "frame painted at monotonic %lld us", &v) == 1)
            f.frameMs = double(v - spawnedAt) / 1000.0;
        if (std::sscanf(line.c_str(), "frame painted with cpu %lld ms", &v) == 1) f.frameCpuMs = double(v);
        if (std::sscanf(line.c_str(), "idle cpu %lld ms", &v) == 1) {
            f.idleCpuMs = double(v);
            idle = true;
        }
        if (line.rfind("frame incomplete", 0) == 0) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
            break;
        }
    }
    if (idle) {
        const long long wait = spawnedAt + kMemoryAfterUs - monotonicMicroseconds();
        if (wait > 0) ::usleep(useconds_t(wait));
        readMemory(pid, f);
    }
    ::close(in[1]); // the process ends with its input
    while (readLine(out[0], pending, line)) {
    }
    ::close(out[0]);
    int status = 0;
    if (!idle) ::kill(pid, SIGKILL); // silent or incomplete: nothing more to wait for
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Series {
    std::vector<double> frame, shown, idleCpu, rss, pss, rssWithoutGl;
    void add(const Figures &f) {
        frame.push_back(f.frameMs);
        shown.push_back(f.shownMs);
        idleCpu.push_back(f.idleCpuMs);
        rss.push_back(f.rssKiB / 1024.0);
        pss.push_back(f.pssKiB / 1024.0);
        rssWithoutGl.push_back(f.rssWithoutGlKiB / 1024.0);
    }
};

void putMedians(benchmark::State &state, const std::string &prefix, const Series &s) {
    state.counters[prefix + "frame_ms"] = median(s.frame);
    state.counters[prefix + "shown_ms"] = median(s.shown);
    state.counters[prefix + "idle_cpu_ms"] = median(s.idleCpu);
    state.counters[prefix + "rss_MiB"] = median(s.rss);
    state.counters[prefix + "pss_MiB"] = median(s.pss);
    state.counters[prefix + "rss_without_gl_MiB"] = median(s.rssWithoutGl);
}

void report(benchmark::State &state, const fs::path &dataDir, bool firstRun) {
    Series s;
    for (auto _ : state) {
        const Figures f = runOnce(firstRun ? freshDataDir("first") : dataDir);
        if (!f.complete()) {
            state.SkipWithError("the application reported no start-up figures (is there a display?)");
            break;
        }
        state.SetIterationTime(f.frameMs / 1000.0);
        s.add(f);
    }
    if (!s.frame.empty()) putMedians(state, "", s);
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
    const char *baselineApp = std::getenv("GL_STARTUP_BASELINE_APP");
    const bool withBaseline = baselineApp && *baselineApp;
    Series first, later, hello, baselineFirst, baselineLater;
    for (auto _ : state) {
        const fs::path fresh = freshDataDir("versus-first");
        std::vector<Figures> runs{runOnce(fresh), runOnce(dir, GL_HELLO_BINARY), runOnce(dir),
                                  runOnce(dir, GL_HELLO_BINARY)};
        if (withBaseline) {
            runs.push_back(runOnce(freshDataDir("versus-first"), baselineApp));
            runs.push_back(runOnce(dir, baselineApp));
        }
        if (!std::all_of(runs.begin(), runs.end(), [](const Figures &f) { return f.complete(); })) {
            state.SkipWithError("no start-up figures (is there a display?)");
            break;
        }
        state.SetIterationTime(runs[2].frameMs / 1000.0);
        first.add(runs[0]);
        hello.add(runs[1]);
        later.add(runs[2]);
        hello.add(runs[3]);
        if (withBaseline) {
            baselineFirst.add(runs[4]);
            baselineLater.add(runs[5]);
        }
    }
    fs::remove_all(dir);
    fs::remove_all(freshDataDir("versus-first"));
    if (later.frame.empty()) return;
    putMedians(state, "first_", first);
    putMedians(state, "later_", later);
    putMedians(state, "hello_", hello);
    auto ratio = [&state](const char *name, const std::vector<double> &app, const std::vector<double> &base) {
        const double h = median(base);
        state.counters[name] = h > 0 ? median(app) / h : 0;
    };
    ratio("ratio_first_frame", first.frame, hello.frame);
    ratio("ratio_later_frame", later.frame, hello.frame);
    ratio("ratio_idle_cpu", later.idleCpu, hello.idleCpu);
    ratio("ratio_rss", later.rss, hello.rss);
    ratio("ratio_pss", later.pss, hello.pss);
    ratio("ratio_rss_without_gl", later.rssWithoutGl, hello.rssWithoutGl);
    if (!withBaseline) return;
    putMedians(state, "baseline_first_", baselineFirst);
    putMedians(state, "baseline_later_", baselineLater);
    ratio("baseline_ratio_first_frame", baselineFirst.frame, hello.frame);
    ratio("baseline_ratio_later_frame", baselineLater.frame, hello.frame);
    ratio("baseline_ratio_idle_cpu", baselineLater.idleCpu, hello.idleCpu);
    ratio("baseline_ratio_rss", baselineLater.rss, hello.rss);
    ratio("baseline_ratio_pss", baselineLater.pss, hello.pss);
}
BENCHMARK(BM_VersusHelloWorld)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
