// Starts the application as a fresh process per iteration (engine start included) and times it from
// outside, as the X server shows it: every window mapped on the display is watched through the
// DAMAGE extension, whose events carry the server's time (CLOCK_MONOTONIC in ms), so the times count
// from just before the process is spawned and loading the libraries is in them:
//   frame_ms      spawn to the first complete frame: the last change of the window's pixels, leaving
//                 out the regions that still change in the last second of the run (the status graph's
//                 live frames); the run lasts kMemoryAfterUs
//   shown_ms      spawn to the window's first change on the display, whatever it showed
//   idle_cpu_ms   the CPU of all its threads one second after that frame: start + 1 s idle
//   rss_MiB, pss_MiB  VmRSS and PSS three seconds after the spawn, read from outside;
//                 rss_without_gl_MiB the same VmRSS less the OpenGL driver's mapped files
// BM_VersusHelloWorld runs rounds of a first start (an empty data directory: the engine
// creates and seeds its library), the smallest Qt Widgets window (hello_window: a QLabel in a
// QApplication, linking nothing else, measured the same way), a later start (the library of an
// earlier run) and the window again, and reports the medians and their ratios to the window's:
// frame <= 1.5x, start + 1 s idle CPU <= 2.5x, resident memory <= 1.5x. CPU and memory are
// the later start's. In every start the current release is acknowledged, so no
// release-notes dialog opens. GL_STARTUP_BASELINE_APP names another build of the
// application (an earlier commit's, with the engine library of its own build beside it) to
// start in the same rounds, first and later start, reported as baseline_* beside the same ratios.
#include <benchmark/benchmark.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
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
// A region that changes within this long before the run's end is live (the status graph), not start-up.
constexpr uint32_t kLiveMs = 1000;
// Damage is tracked on cells of this many pixels a side.
constexpr int kCell = 8;

struct Figures {
    double shownMs = -1;
    double frameMs = -1;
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

// User and system time of all the process's threads, in ms.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip; // state .. cmajflt
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return 1000.0 * double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// What the X server shows, from its DAMAGE events: each top-level window gets a damage object as it
// is created (before anything can draw into it), and every rectangle drawn comes with the server's time.
class DamageWatch {
public:
    struct Change {
        uint32_t at;           // server time, ms
        xcb_window_t window;
        int16_t x, y;
        uint16_t width, height;
    };

    DamageWatch() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present) return;
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        ok_ = true;
    }
    ~DamageWatch() {
        if (c_) xcb_disconnect(c_);
    }
    DamageWatch(const DamageWatch &) = delete;
    DamageWatch &operator=(const DamageWatch &) = delete;

    bool ok() const { return ok_; }
    int fd() const { return xcb_get_file_descriptor(c_); }
    // A new run: what is left of the last one is dropped.
    void reset() {
        take();
        changes_.clear();
        mapped_.clear();
    }
    // Takes the events that came.
    void take() {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *n = reinterpret_cast<xcb_create_notify_event_t *>(e);
                if (n->parent == root_) {
                    const xcb_damage_damage_t d = xcb_generate_id(c_);
                    xcb_damage_create(c_, d, n->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    xcb_flush(c_);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                mapped_.insert(reinterpret_cast<xcb_map_notify_event_t *>(e)->window);
            } else if (type == damageEvent_) {
                const auto *n = reinterpret_cast<xcb_damage_notify_event_t *>(e);
                changes_.push_back({n->timestamp, n->drawable, n->area.x, n->area.y, n->area.width, n->area.height});
            }
            free(e);
        }
    }
    // The changes of mapped windows so far.
    std::vector<Change> changes() const {
        std::vector<Change> out;
        for (const Change &c : changes_)
            if (mapped_.count(c.window)) out.push_back(c);
        return out;
    }

private:
    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damageEvent_ = 0;
    bool ok_ = false;
    std::vector<Change> changes_;
    std::set<xcb_window_t> mapped_;
};

DamageWatch &damageWatch() {
    static DamageWatch watch;
    return watch;
}

// The server time of the first complete frame: the last change that reached a cell of its window which
// did not change again within kLiveMs of `end`; -1 without one.
long long completeFrameAt(const std::vector<DamageWatch::Change> &changes, uint32_t end) {
    std::map<xcb_window_t, std::set<std::pair<int, int>>> live;
    auto cells = [](const DamageWatch::Change &c, auto &&each) {
        for (int y = c.y / kCell; y <= (c.y + c.height - 1) / kCell; ++y)
            for (int x = c.x / kCell; x <= (c.x + c.width - 1) / kCell; ++x) each(x, y);
    };
    for (const auto &c : changes)
        if (int32_t(end - c.at) <= int32_t(kLiveMs) && c.width && c.height)
            cells(c, [&](int x, int y) { live[c.window].insert({x, y}); });
    long long at = -1;
    for (const auto &c : changes) {
        if (!c.width || !c.height || int32_t(end - c.at) <= int32_t(kLiveMs)) continue;
        bool settles = false;
        cells(c, [&](int x, int y) { settles = settles || !live[c.window].count({x, y}); });
        if (settles) at = c.at;
    }
    return at;
}

// An application of another build (the baseline) loads the engine library of its own build:
// the one beside it, found without GLIMMERLOOM_ENGINE_DIR.
Figures runOnce(const fs::path &dataDir, const std::string &program = GL_APP_BINARY) {
    Figures f;
    DamageWatch &watch = damageWatch();
    if (!watch.ok()) return f;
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
    std::array<char *, 2> argv{binary.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    watch.reset();
    pid_t pid = 0;
    const long long spawnedAt = monotonicMicroseconds();
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return f;
    // The run: the server's events as they come, and the process's CPU every 10 ms.
    std::vector<std::pair<long long, double>> cpu; // (µs since the spawn, ms)
    for (long long now = spawnedAt; now < spawnedAt + kMemoryAfterUs; now = monotonicMicroseconds()) {
        pollfd p{watch.fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        watch.take();
        cpu.emplace_back(monotonicMicroseconds() - spawnedAt, cpuMs(pid));
    }
    watch.take();
    readMemory(pid, f);
    const uint32_t spawnMs = uint32_t(spawnedAt / 1000);
    const auto changes = watch.changes();
    if (!changes.empty()) {
        f.shownMs = int32_t(changes.front().at - spawnMs);
        const long long at = completeFrameAt(changes, uint32_t((spawnedAt + kMemoryAfterUs) / 1000));
        if (at >= 0) f.frameMs = int32_t(uint32_t(at) - spawnMs);
    }
    if (f.frameMs >= 0)
        for (const auto &[since, ms] : cpu)
            if (since >= (f.frameMs + 1000) * 1000) {
                f.idleCpuMs = ms;
                break;
            }
    ::kill(pid, SIGTERM);
    int status = 0;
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
            state.SkipWithError("no complete frame on the display (is there one, with DAMAGE?)");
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
            state.SkipWithError("no complete frame on the display (is there one, with DAMAGE?)");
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
