// bench_show: the show as a user plays it, measured from outside. Simulated WLEDs of 300 lights on
// addresses of their own (bench/show/run.sh gives a private network namespace and a sound server),
// one scene whose fixtures play the built-in three-layer mix (Rainbow Drift normal, GPU Wave add at
// opacity 0.6, Sparkle add), and per build given:
// - for 8 and for 32 strips, three phases: quiet, one busy process per processor, and a system
//   monitor reading the processes' memory maps once a second: per device frames/s, the gaps between
//   frames (median, p99, max), the share of frames unlike the one before and the longest still picture;
//   per process (engine, serving host, spare host) processor time and PSS; the effects' errors;
// - host kills while the show plays: how long until every strip moves again;
// - sound to light through the capture: clicks written into the null sink off the 60 Hz grid, a strip
//   that flashes on each beat mark and one lit while the low band is up;
// - the layers' own cost: the same effects run by their runtimes frame after frame (--own-cost).
// Builds are measured in turns, in the same run, and the goals of the table are checked at the end.
//   bench/show/run.sh [--seconds S] [--rounds R] [--strips 8,32] [--sound S] [--kills K] BUILD...
#include "show_bench.hpp"
#include "sim_device.hpp"

#include <RtAudio.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace glshow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ------------------------------------------------------------------ small figures

double percentileOf(std::vector<double> v, double p) {
    // No samples means no figure: the NaN travels on to the table, where comparing it with a goal
    // comes out false.
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // Nearest rank without interpolation: 0.5 is added before truncation to round the position.
    // 100 values at p 0.99 give 98.01 + 0.5, so index 98; 4 values at p 0.5 give 1.5 + 0.5, so
    // index 2, the upper of the middle pair.
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// The first field is the average over one minute, so it lags behind a load that has just started.
// It stays 0 if the file cannot be read.
double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// A file that cannot be opened gives an empty string. The /proc readers below rely on that when a
// process has ended: their search finds nothing and they return NaN or -1.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

double cpuSecondsOf(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // can only be counted from the last closing one.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return NAN;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    // What follows the name starts at field 3 of the line. Skipping 11 leaves fields 14 and 15,
    // the user and system time in clock ticks.
    for (int i = 0; i < 11; ++i) fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    // With 100 ticks a second, 250 user and 50 system ticks are 3.0 s. This is the total since the
    // process started, so callers take the difference of two readings.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Callers put a newline before the field name to match it at the start of a line only; without it
// "Pss:" would also be found inside "SwapPss:". A missing field gives -1, and atol stops at the
// unit after the number.
long kibField(const std::string &text, const char *field) {
    const auto at = text.find(field);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen(field));
}

double pssMiBOf(pid_t pid) {
    const long k = kibField(slurp("/proc/" + std::to_string(pid) + "/smaps_rollup"), "\nPss:");
    return k < 0 ? NAN : double(k) / 1024;
}

// Unlike the PSS, this comes from the status file, which the kernel answers without walking the
// page tables, so runPhase() can sample it during a phase.
double rssMiBOf(pid_t pid) {
    const long k = kibField(slurp("/proc/" + std::to_string(pid) + "/status"), "\nVmRSS:");
    return k < 0 ? NAN : double(k) / 1024;
}

// The engine's effect hosts: the serving one (it maps the effects' frame memory) first, the spare after.
struct Hosts {
    // 0 means no such process was found. Test for it before use: kill() with pid 0 would signal
    // the benchmark's own process group.
    pid_t serving = 0, spare = 0;
};

// Finds the hosts by looking at /proc, with no help from the engine. The answer holds only for the
// moment, because a killed host is replaced under another pid; callers ask again whenever they
// need the current ones.
Hosts hostsOf(pid_t engine) {
    Hosts h;
    std::error_code ec;
    // The kernel lists children under the thread that created them, so every thread of the engine
    // is visited. If the engine is gone, the error code leaves the loop with nothing to do and
    // both pids stay 0.
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(engine) + "/task", ec)) {
        std::istringstream children(slurp(task.path().string() + "/children"));
        pid_t pid;
        while (children >> pid) {
            const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            // A child can end between the listing and this read; its link then fails to resolve
            // and it is passed over.
            if (ec || exe.filename() != "glimmerloom_effect_host") continue;
            // Whatever host does not map that memory counts as the spare, also one that is still
            // starting. With several of those, the last one seen is kept.
            if (slurp("/proc/" + std::to_string(pid) + "/maps").find("/memfd:glimmerloom-effect") != std::string::npos) h.serving = pid;
            else h.spare = pid;
        }
    }
    return h;
}

// ------------------------------------------------------------------ processes

struct Child {
    pid_t pid = 0;
    // Named from the child's side: `in` is the write end of its standard input, `out` the read end
    // of its standard output. Whoever holds the Child must close both and reap the pid.
    int in = -1, out = -1;
};

// Starts args[0] by its path, with both standard streams piped and stderr shared with the
// benchmark. It does not return on failure: the process exits with status 2.
Child spawnChild(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these descriptors out of programs started later. A stray copy of the
    // write end would stop a child from seeing the end of its input. The duplicates made for
    // descriptors 0 and 1 do not carry the flag, so the child keeps those.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto &e : extraEnv) env.push_back(e);
    std::vector<char *> argv, envp;
    // The arrays hold pointers into args and env, so both must stay alive and unchanged until the
    // spawn. That is why env is filled completely before its pointers are taken: growing it could
    // move the strings.
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    Child c;
    // posix_spawn returns the error number itself and need not set errno, hence strerror(rc).
    if (const int rc = ::posix_spawn(&c.pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()); rc != 0) {
        std::fprintf(stderr, "bench_show: cannot run %s: %s\n", args[0].c_str(), std::strerror(rc));
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // With the child's ends closed just above, the parent keeps no write end of the output pipe,
    // so reading `out` comes to an end once the child has exited.
    c.in = toChild[1];
    c.out = fromChild[0];
    return c;
}

// Waits for the child's end, killing it after `grace`.
void reap(pid_t pid, std::chrono::milliseconds grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    int status = 0;
    // WNOHANG returns 0 while the child still runs. A pid means it has been collected and -1 that
    // there is nothing to wait for; both end the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The blocking wait after the kill collects the child, so no zombie is left behind.
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// One busy process per processor, at normal priority, for as long as it lives.
class Load {
public:
    Load() {
        // This may be 0 when the number of processors is unknown; then no load is made.
        const unsigned n = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < n; ++i) {
            // These are plain forks without an exec, so close-on-exec does not apply and they hold
            // copies of the open pipes. They have to be gone before an engine can see its input
            // close; runPhase() ends them when it returns.
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The child never leaves this loop, so it never runs the parent's code or
                // destructors. The empty asm statement stands as a side effect, which keeps the
                // compiler from dropping the loop.
                for (;;) asm volatile("" ::: "memory");
            }
            pids_.push_back(pid);
        }
    }
    ~Load() {
        // All are signalled before the first is waited for, so the load ends at once instead of
        // one process after another.
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    // A copy would kill and wait for the same pids a second time.
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;

private:
    std::vector<pid_t> pids_;
};

// A system monitor: every process's whole memory map read once a second, as one that shows memory does.
class Monitor {
public:
    // `pids` is called anew on each pass, from the monitor's thread, so processes that appear
    // during the phase are read too. It must not depend on anything that ends before the monitor
    // does.
    explicit Monitor(std::function<std::vector<pid_t>()> pids) : thread_([this, pids = std::move(pids)] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
              // The lock is given up for the slow reading, so the destructor can set stop_
              // meanwhile. It then waits for the current pass at most.
              lock.unlock();
              // The text is thrown away: producing it is the disturbance, as the kernel walks the
              // page tables of the process being read.
              for (pid_t pid : pids()) slurp("/proc/" + std::to_string(pid) + "/smaps");
              lock.lock();
              // The predicate is checked before sleeping, so a stop set during the reading is seen
              // at once and not after another second.
              wake_.wait_for(lock, 1s, [this] { return stop_; });
          }
      }) {}
    ~Monitor() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last on purpose: members are initialised in this order, and the thread uses the
    // mutex, the condition variable and stop_ as soon as it starts.
    std::thread thread_;
};

// ------------------------------------------------------------------ the strips

struct FrameRecord {
    // Arrival time, compared directly with nowNs() values when a window is cut out, so both must
    // count from the same clock.
    int64_t ns;
    // Stands for the whole picture: two frames with the same hash are taken as the same picture,
    // and the colours themselves are not kept.
    uint64_t hash;
    uint8_t level; // the first light's red channel
};

// Runs the simulated devices and keeps a record of each frame they receive. A background thread
// empties the devices' own lists, and readers ask for a time window. The records stay until
// destruction, so one set can serve several builds in turn, told apart by their windows alone.
class Strips {
public:
    // `first` is the last byte of the first address (127.0.<net>.<first>).
    Strips(int net, int count, int first = 1) {
        for (int i = 0; i < count; ++i) {
            glsim::Config cfg;
            cfg.name = "Strip " + std::to_string(net) + "." + std::to_string(first + i);
            cfg.ip = "127.0." + std::to_string(net) + "." + std::to_string(first + i);
            cfg.lights = kLights;
            cfg.fps = kDeviceFps;
            // Twelve hex digits and the terminator: "5e", two digits for the net, eight for the
            // number. Strip 8 of net 1 becomes 5e0100000008, so addresses differ between strips
            // and between nets.
            char mac[13];
            std::snprintf(mac, sizeof mac, "5e%02x%08x", net, first + i);
            cfg.mac = mac;
            cfg.announce = false;
            sims_.push_back(std::make_unique<glsim::Device>(cfg));
            sims_.back()->start();
        }
        // Sized before the drain thread starts, since collect() indexes it without a check.
        records_.resize(sims_.size());
        drain_ = std::thread([this] {
            while (!stop_) {
                std::this_thread::sleep_for(50ms);
                collect();
            }
        });
    }
    ~Strips() {
        // The drain thread notices the flag after its current sleep of 50 ms. It is joined before
        // the devices stop because collect() reads from them.
        stop_ = true;
        drain_.join();
        for (auto &s : sims_) s->stop();
    }
    Strips(const Strips &) = delete;
    Strips &operator=(const Strips &) = delete;

    size_t size() const { return sims_.size(); }
    // Comma-separated, the form in which the engine's process gets them after --devices.
    std::string addresses() const {
        std::string out;
        for (const auto &s : sims_) out += (out.empty() ? "" : ",") + s->config().ip;
        return out;
    }
    const std::string &address(size_t i) const { return sims_[i]->config().ip; }

    std::vector<FrameRecord> between(size_t device, int64_t from, int64_t to) {
        // Fetches what arrived since the last drain, so a window that ends now is complete. It
        // takes the same mutex itself, which is why the lock below comes after it.
        collect();
        std::lock_guard lock(mutex_);
        std::vector<FrameRecord> out;
        // The window includes `from` and excludes `to`, so a frame on the border of two adjoining
        // windows counts in one of them only.
        for (const auto &r : records_[device])
            if (r.ns >= from && r.ns < to) out.push_back(r);
        return out;
    }

private:
    void collect() {
        // Both the drain thread and callers of between() come here. Holding the lock over reading
        // and clearing keeps one from copying frames the other is about to clear, and keeps the
        // records in order of arrival.
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < sims_.size(); ++i) {
            auto frames = sims_[i]->frames();
            sims_[i]->clearFrames();
            for (const auto &f : frames) {
                uint64_t h = 1469598103934665603ull;
                // Each byte is mixed in before the multiplication, so position matters as well as
                // value: the same colours moved along by one light give another hash.
                for (uint8_t b : f.rgb) h = (h ^ b) * 1099511628211ull;
                records_[i].push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(f.at.time_since_epoch()).count(), h,
                                       f.rgb.empty() ? uint8_t(0) : f.rgb[0]});
            }
        }
    }

    std::vector<std::unique_ptr<glsim::Device>> sims_;
    std::mutex mutex_;
    std::vector<std::vector<FrameRecord>> records_;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

struct DeviceFigures {
    size_t frames = 0;
    double fps = NAN, gapMedian = NAN, gapP99 = NAN, gapMax = NAN, unlike = NAN, still = NAN; // ms, share
};

// Frames at 0, 24, 48 and 72 ms showing A, B, B, C give three gaps of 24 ms, 2 changes in 3 steps
// (unlike 0.67), a longest still of 48 ms (B from 24 to 72) and 3 / 0.072 = 41.7 frames/s.
DeviceFigures figuresOf(const std::vector<FrameRecord> &f) {
    DeviceFigures d;
    d.frames = f.size();
    // Too few frames for gaps to mean anything: the count is kept and the other figures stay NaN,
    // which over() skips.
    if (f.size() < 3) return d;
    std::vector<double> gaps;
    size_t changed = 0;
    double still = 0;
    int64_t runFrom = f[0].ns;
    for (size_t i = 1; i < f.size(); ++i) {
        gaps.push_back(double(f[i].ns - f[i - 1].ns) / 1e6);
        if (f[i].hash != f[i - 1].hash) {
            ++changed;
            // A picture lasts until the frame that replaces it arrives, so even a strip that
            // changes with each frame has a still time of one gap.
            still = std::max(still, double(f[i].ns - runFrom) / 1e6);
            runFrom = f[i].ns;
        }
    }
    // The last picture has no change to close its run, so it is counted up to the last frame.
    // Without this a strip that froze until the end of the window would go unnoticed.
    still = std::max(still, double(f.back().ns - runFrom) / 1e6);
    d.fps = double(f.size() - 1) / (double(f.back().ns - f.front().ns) / 1e9);
    d.gapMedian = percentileOf(gaps, 0.5);
    d.gapP99 = percentileOf(gaps, 0.99);
    d.gapMax = *std::max_element(gaps.begin(), gaps.end());
    d.unlike = double(changed) / double(f.size() - 1);
    d.still = still;
    return d;
}

// ------------------------------------------------------------------ the engine's process

struct EngineEvent {
    // One line of the engine's output: a word, a time in nanoseconds and free text. `rest` keeps
    // the blank in front of it.
    std::string kind;
    int64_t ns = 0;
    std::string rest;
};

// Runs one engine from a build's own bench_show and collects what it prints. The reader thread
// fills events_; the benchmark's thread waits on it or copies a time window out, both under the
// mutex.
class EngineProcess {
public:
    EngineProcess(const std::string &exe, const EngineOptions &o, const std::string &dataDir) {
        std::vector<std::string> args{exe, "--engine", "--devices", o.devices};
        // Options left empty are not passed at all, so the engine's process keeps its own defaults
        // for them.
        if (!o.beatDevice.empty()) args.insert(args.end(), {"--beat", o.beatDevice});
        if (!o.levelDevice.empty()) args.insert(args.end(), {"--level", o.levelDevice});
        if (!o.effectsFile.empty()) args.insert(args.end(), {"--effects", o.effectsFile});
        if (o.capture) args.push_back("--capture");
        child_ = spawnChild(args, {"GLIMMERLOOM_DATA_DIR=" + dataDir, "GLIMMERLOOM_UPDATE_FEED=off"});
        reader_ = std::thread([this] {
            // The stream takes over the descriptor: fclose() below closes it, and nothing else
            // may.
            FILE *in = ::fdopen(child_.out, "r");
            char line[4096];
            while (in && std::fgets(line, sizeof line, in)) {
                std::istringstream words(line);
                EngineEvent e;
                words >> e.kind >> e.ns;
                std::getline(words, e.rest);
                std::lock_guard lock(mutex_);
                events_.push_back(e);
                changed_.notify_all();
            }
            if (in) std::fclose(in);
            std::lock_guard lock(mutex_);
            // Set when the output ends. It wakes waitReady(), which would otherwise sit out its
            // whole limit for an engine that died while starting.
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~EngineProcess() {
        ::close(child_.in);
        // The order matters: the input is closed first, then the process has 20 s to end before it
        // is killed, and only then can the join succeed, because the reader waits for the end of
        // the process's output.
        reap(child_.pid, 20s);
        reader_.join();
    }
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    pid_t pid() const { return child_.pid; }
    bool waitReady(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return ended_ || std::any_of(events_.begin(), events_.end(), [](const auto &e) { return e.kind == "ready"; });
        }) && !ended_;
    }
    // Copies under the lock, because the reader may be appending. Errors and beat marks are both
    // fetched this way, with the window bounds of between().
    std::vector<EngineEvent> events(const std::string &kind, int64_t from, int64_t to) {
        std::lock_guard lock(mutex_);
        std::vector<EngineEvent> out;
        for (const auto &e : events_)
            if (e.kind == kind && e.ns >= from && e.ns < to) out.push_back(e);
        return out;
    }

private:
    Child child_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EngineEvent> events_;
    bool ended_ = false;
};

// ------------------------------------------------------------------ one session of one build

struct ProcessUse {
    // The sum over all threads, so it can pass 100.
    double cpu = NAN; // % of a core
    double pss = NAN; // MiB at the phase's end
};

struct Phase {
    std::string name;
    double seconds = 0, loadFrom = 0, loadTo = 0;
    // The two hosts keep NaN when they were not found at the start of the phase.
    ProcessUse engine, serving, spare;
    std::vector<DeviceFigures> devices;
    std::vector<std::string> errors;
    double rssSlopeEngine = NAN, rssSlopeHost = NAN; // MiB a minute
};

struct Recovery {
    std::vector<double> back; // ms from the kill until every strip moves again, per kill
    // NaN as long as no kills were run; killHosts() sets it to 0 before the first. The table tests
    // for this.
    double gapMax = NAN;      // ms, the longest gap of any strip meanwhile
};

struct Session {
    std::vector<Phase> phases;
    Recovery recovery;
};

struct Build {
    // `dir` is the absolute build directory, `exe` the bench_show inside it and `label` the name
    // in the table's heading.
    std::string dir, exe, label;
};

std::string tempDir(const char *what) {
    std::string pattern = (fs::temp_directory_path() / (std::string("gl-show-") + what + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in the string's own buffer, so `pattern` holds
    // the real path afterwards. The caller removes the directory.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

// The slope of the least-squares line through (seconds, MiB), times 60. Samples (0, 100), (5,
// 101), (10, 102) give (3 * 1525 - 15 * 303) / (3 * 125 - 225) = 30 / 150 = 0.2 MiB a second, so
// 12 a minute.
double slopePerMinute(const std::vector<std::pair<double, double>> &samples) {
    if (samples.size() < 3) return NAN;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : samples) {
        // A reading from a process that has gone is NaN and would spoil all the sums, so only real
        // readings count towards n.
        if (std::isnan(y)) continue;
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    // Fewer than three usable samples, or all at the same time (d is 0), have no trend worth
    // giving.
    return n < 3 || d == 0 ? NAN : (n * sxy - sx * sy) / d * 60;
}

// Measures one phase of a running show from outside. Counters are read at both ends and
// subtracted, memory is sampled in between, and the strips' frames and the engine's errors are cut
// out afterwards by the same two times.
Phase runPhase(const std::string &name, double seconds, EngineProcess &engine, Strips &strips) {
    Phase p;
    p.name = name;
    p.seconds = seconds;
    // Created only for the phase that needs them and ended by their destructors on return, so the
    // disturbance still runs while the closing figures are read.
    std::optional<Load> load;
    std::optional<Monitor> monitor;
    const pid_t enginePid = engine.pid();
    if (name == "loaded") load.emplace();
    if (name == "monitor")
        monitor.emplace([enginePid] {
            // Looked up on every pass, so a replaced host is monitored too.
            const Hosts h = hostsOf(enginePid);
            std::vector<pid_t> out{enginePid};
            for (pid_t pid : {h.serving, h.spare})
                if (pid) out.push_back(pid);
            return out;
        });
    std::this_thread::sleep_for(1s); // the load or monitor is under way before the measure starts
    p.loadFrom = loadAverage();
    // The pids are fixed here for the whole phase, because the difference of two processor times
    // needs the same process. If a host ends before the phase does, its figures become NaN.
    const Hosts hosts = hostsOf(enginePid);
    const double e0 = cpuSecondsOf(enginePid), s0 = hosts.serving ? cpuSecondsOf(hosts.serving) : NAN,
                 r0 = hosts.spare ? cpuSecondsOf(hosts.spare) : NAN;
    const int64_t from = nowNs();
    std::vector<std::pair<double, double>> engineRss, hostRss;
    while (double(nowNs() - from) / 1e9 < seconds) {
        const double at = double(nowNs() - from) / 1e9;
        engineRss.emplace_back(at, rssMiBOf(enginePid));
        if (hosts.serving) hostRss.emplace_back(at, rssMiBOf(hosts.serving));
        // Samples are 5 s apart; the last sleep is cut to what is left, so the phase does not
        // overrun. 60 s give about twelve samples.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(5.0, std::max(0.0, seconds - at))));
    }
    const int64_t to = nowNs();
    const double wall = double(to - from) / 1e9;
    // Processor time spent over time passed: 6 s within 60 s is 10 % of a core. The measured wall
    // time is used, not the requested seconds, because the last sleep may run over.
    p.engine.cpu = (cpuSecondsOf(enginePid) - e0) / wall * 100;
    if (hosts.serving) p.serving.cpu = (cpuSecondsOf(hosts.serving) - s0) / wall * 100;
    if (hosts.spare) p.spare.cpu = (cpuSecondsOf(hosts.spare) - r0) / wall * 100;
    p.engine.pss = pssMiBOf(enginePid);
    if (hosts.serving) p.serving.pss = pssMiBOf(hosts.serving);
    if (hosts.spare) p.spare.pss = pssMiBOf(hosts.spare);
    p.loadTo = loadAverage();
    p.rssSlopeEngine = slopePerMinute(engineRss);
    p.rssSlopeHost = slopePerMinute(hostRss);
    for (size_t i = 0; i < strips.size(); ++i) p.devices.push_back(figuresOf(strips.between(i, from, to)));
    for (const auto &e : engine.events("error", from, to)) p.errors.push_back(e.rest);
    return p;
}

// Kills the serving host while the show plays; each time, how long until every strip's picture moves again.
Recovery killHosts(int kills, EngineProcess &engine, Strips &strips) {
    Recovery r;
    // From here 0 stands for "no gap seen yet", in place of the NaN for "not run".
    r.gapMax = 0;
    for (int k = 0; k < kills; ++k) {
        // The spare is set up (it takes a while on a loaded machine) before the kill.
        const auto until = std::chrono::steady_clock::now() + 30s;
        // Waits at most 30 s. If the spare is still missing then, the kill goes ahead all the
        // same, as long as a host is serving.
        while (!(hostsOf(engine.pid()).spare && hostsOf(engine.pid()).serving) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(3s);
        // Asked again after the pause, since the pids may have changed meanwhile. Without a
        // serving host the remaining kills are dropped, and `back` has fewer entries than `kills`.
        const Hosts h = hostsOf(engine.pid());
        if (!h.serving) break;
        const int64_t killed = nowNs();
        ::kill(h.serving, SIGKILL);
        std::this_thread::sleep_for(2s);
        double worst = 0;
        for (size_t i = 0; i < strips.size(); ++i) {
            // Starts 100 ms before the kill so the first frame after it has a predecessor to be
            // compared with, and ends with the 2 s waited above.
            const auto f = strips.between(i, killed - 100'000'000, killed + 2'000'000'000);
            // The picture held from the first repeat after the kill (if it held at all) to the next change.
            double back = 0;
            // With the kill at 0 and frames at 10 (new picture), 34 and 58 (repeats) and 82 ms
            // (new), `held` is set at 34 and `back` becomes 82. A strip that never repeats a
            // picture keeps 0: the change of hosts did not show.
            bool held = false, moved = false;
            for (size_t j = 1; j < f.size(); ++j) {
                if (f[j].ns <= killed) continue;
                // Taken before the search stops, so it covers the gaps up to the frame that moves
                // again, including the one that spans the kill.
                r.gapMax = std::max(r.gapMax, double(f[j].ns - f[j - 1].ns) / 1e6);
                if (!held && f[j].hash == f[j - 1].hash) held = true;
                else if (held && f[j].hash != f[j - 1].hash) {
                    back = double(f[j].ns - killed) / 1e6;
                    moved = true;
                    break;
                }
            }
            // The picture held and did not move within the window. 2000 is the window's length in
            // ms, so the real time was at least that long.
            if (held && !moved) back = 2000;
            worst = std::max(worst, back);
        }
        r.back.push_back(worst);
    }
    return r;
}

// One build's whole turn: a fresh data directory, one engine for all three phases, and the host
// kills last, so restarts of the host do not enter the phases' figures.
Session playShow(const Build &b, Strips &strips, double seconds, int kills, const std::string &effectsFile) {
    const std::string data = tempDir("data");
    Session s;
    {
        // The inner scope ends the engine before its data directory is removed below.
        EngineOptions o;
        o.devices = strips.addresses();
        o.effectsFile = effectsFile;
        EngineProcess engine(b.exe, o, data);
        if (!engine.waitReady(120s)) {
            std::fprintf(stderr, "bench_show: the engine of %s did not start its show\n", b.label.c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(3s); // every effect started, the spare host set up
        for (const char *phase : {"quiet", "loaded", "monitor"}) {
            s.phases.push_back(runPhase(phase, seconds, engine, strips));
            const Phase &p = s.phases.back();
            std::fprintf(stderr, "  %s %zu strips %s: load %.1f-%.1f, engine %.1f %%, host %.1f %%, errors %zu\n", b.label.c_str(),
                         strips.size(), phase, p.loadFrom, p.loadTo, p.engine.cpu, p.serving.cpu, p.errors.size());
        }
        if (kills > 0) s.recovery = killHosts(kills, engine, strips);
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    return s;
}

// ------------------------------------------------------------------ sound to light

constexpr double kRate = 48000;
// A click every 0.4931 s: its phase against the 60 Hz frames and the 42 Hz devices wanders.
constexpr double kClickPeriod = 0.4931;

// Shared by the two audio callbacks, which run on the sound library's threads, and by
// soundToLight(); the mutex guards all of it.
struct Sound {
    std::mutex mutex;
    std::vector<int64_t> captured; // our own reader heard a click (the sound reaching the machine)
    // Frames handed out so far. It carries the position within the click pattern from one buffer
    // to the next.
    uint64_t written = 0;
    bool above = false;
};

int writeClicks(void *out, void *, unsigned frames, double, RtAudioStreamStatus, void *user) {
    auto *s = static_cast<Sound *>(user);
    auto *samples = static_cast<float *>(out);
    // 0.4931 * 48000 = 23668.8 frames, not a whole number. The position is worked out from the
    // running total, so the fraction is never rounded away and the clicks do not drift: frame
    // 23669 lies 0.2 frames into the second click.
    const double period = kClickPeriod * kRate;
    std::lock_guard lock(s->mutex);
    for (unsigned i = 0; i < frames; ++i) {
        const double t = std::fmod(static_cast<double>(s->written + i), period) / kRate; // into the click
        // 40 ms of a 70 Hz thump for the low band, with a short high tick on its front for the onset.
        float v = 0;
        // The fade reaches zero at 40 ms, so the thump ends without a step. Its peak of 0.7 and
        // the tick's 0.3 together stay within full scale.
        if (t < 0.04) v = static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * 70 * t) * (1 - t / 0.04));
        if (t < 0.004) v += static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 2000 * t));
        // Stereo samples are interleaved, and both channels get the same value.
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    s->written += frames;
    // 0 tells RtAudio to go on with the stream.
    return 0;
}

int hearClicks(void *, void *in, unsigned frames, double, RtAudioStreamStatus, void *user) {
    auto *s = static_cast<Sound *>(user);
    const auto *samples = static_cast<const float *>(in);
    // Taken before waiting for the lock, so a wait does not shift the clicks' times.
    const int64_t now = nowNs();
    std::lock_guard lock(s->mutex);
    for (unsigned i = 0; i < frames; ++i) {
        // Only the left channel is examined. In a buffer of 128 frames the first sample is dated
        // 128 / 48000 s, or 2.67 ms, before the callback, and the last 0.02 ms.
        const bool loud = std::fabs(samples[2 * i]) > 0.1f;
        // The buffer is handed over full: its samples came that much earlier.
        if (loud && !s->above) s->captured.push_back(now - static_cast<int64_t>((frames - i) * 1e9 / kRate));
        // While the flag is set, further loud samples record nothing; a click's time is that of
        // the first loud sample after the flag was clear.
        if (loud) s->above = true;
        else if (i % 64 == 0 && std::fabs(samples[2 * i]) < 0.01f) s->above = false;
    }
    // Silence between clicks re-arms the detector.
    if (frames > 0 && std::fabs(samples[2 * (frames - 1)]) < 0.001f) s->above = false;
    return 0;
}

unsigned deviceNamed(RtAudio &audio, const std::string &name) {
    // The name must match exactly. Without such a device the benchmark cannot measure sound, and
    // it exits with status 2.
    for (unsigned i = 0; i < audio.getDeviceCount(); ++i)
        if (audio.getDeviceInfo(i).name == name) return i;
    std::fprintf(stderr, "bench_show: no sound device '%s'\n", name.c_str());
    std::exit(2);
}

struct SoundFigures {
    // `clicks` were heard by the benchmark's own reader, `marks` come from the engine's beat
    // events. marksLit belongs to the marks, levelLit to the clicks.
    size_t clicks = 0, marks = 0, marksLit = 0, levelLit = 0;
    // Only clicks that were answered have an entry, so the lists can be shorter than `clicks`. A
    // beat delay may be negative, when the flash came before the click.
    std::vector<double> beatDelay, levelDelay; // ms
};

// Marks that lit the beat strip, each counted once: a flash (a run of lit frames, often more than one
// frame long) answers the first mark it lies near, and no other.
size_t litMarks(const std::vector<EngineEvent> &marks, const std::vector<FrameRecord> &frames) {
    std::vector<int64_t> flashes;
    bool lit = false;
    for (const auto &f : frames) {
        const bool on = f.level > 127;
        // Only the step from dark to lit starts a flash, so one that stays lit for several frames
        // is a single entry.
        if (on && !lit) flashes.push_back(f.ns);
        lit = on;
    }
    // Both lists are in order of time, so one index moves forward through the flashes. Marks at
    // 1000 and 1500 ms with flashes at 990, 1300 and 1510: the first mark takes 990, 1300 is more
    // than 100 ms early for the second and is passed over, 1510 answers it, so 2 are matched.
    size_t matched = 0, next = 0;
    for (const auto &m : marks) {
        while (next < flashes.size() && flashes[next] < m.ns - 100'000'000) ++next;
        if (next < flashes.size() && flashes[next] <= m.ns + 250'000'000) {
            ++matched;
            // Uses the flash up, so a second mark close by needs a flash of its own.
            ++next;
        }
    }
    return matched;
}

SoundFigures soundToLight(const Build &b, Strips &show, Strips &flashes, double seconds) {
    SoundFigures out;
    // Declared before the streams and so destroyed after them: their callbacks hold a pointer to
    // it.
    Sound sound;
    RtAudio player(RtAudio::LINUX_PULSE), reader(RtAudio::LINUX_PULSE);
    player.showWarnings(false);
    reader.showWarnings(false);
    RtAudio::StreamParameters outParams{deviceNamed(player, "Null Output"), 2, 0};
    RtAudio::StreamParameters inParams{deviceNamed(reader, kMonitorName), 2, 0};
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_MINIMIZE_LATENCY;
    unsigned frames = 128;
    reader.openStream(nullptr, &inParams, RTAUDIO_FLOAT32, static_cast<unsigned>(kRate), &frames, &hearClicks, &sound, &options);
    // openStream() may write the size it really chose into `frames`, so the wish is stated again
    // for the second stream.
    frames = 128;
    player.openStream(&outParams, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned>(kRate), &frames, &writeClicks, &sound, &options);
    // Listening starts before any click is played, and goes on until the engine has ended.
    reader.startStream();

    const std::string data = tempDir("sound");
    {
        EngineOptions o;
        o.devices = show.addresses();
        // `flashes` must have at least two strips: the first answers beat marks, the second the
        // low band.
        o.beatDevice = flashes.address(0);
        o.levelDevice = flashes.address(1);
        o.capture = true;
        EngineProcess engine(b.exe, o, data);
        if (!engine.waitReady(120s)) {
            std::fprintf(stderr, "bench_show: the engine of %s did not start its show\n", b.label.c_str());
            std::exit(1);
        }
        // The clicks begin only once the show is running, so time spent starting the engine is not
        // part of the measurement.
        player.startStream();
        // The tracker holds the tempo after a few seconds of clicks: counted from then on.
        std::this_thread::sleep_for(8s);
        const int64_t from = nowNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const int64_t to = nowNs();
        // The clicks go on for a moment after the window closes, so that answers to its last
        // clicks, looked for up to 250 ms later, have arrived before the strips are read.
        std::this_thread::sleep_for(400ms);
        player.stopStream();
        // The beat window opens 100 ms early because a flash may come before its mark or click.
        // The level window does not: that strip is only searched from the click onwards.
        const auto beats = flashes.between(0, from - 100'000'000, to + 300'000'000), levels = flashes.between(1, from, to + 300'000'000);
        const auto marks = engine.events("beat", from, to);
        out.marks = marks.size();
        out.marksLit = litMarks(marks, beats);
        std::vector<int64_t> clicks;
        {
            // The reader stream is still running and may be adding clicks.
            std::lock_guard lock(sound.mutex);
            for (int64_t c : sound.captured)
                if (c >= from && c < to) clicks.push_back(c);
        }
        out.clicks = clicks.size();
        for (int64_t c : clicks) {
            // The first lit frame from 100 ms before the click to 250 ms after it gives the delay.
            // Delays count from when the click was heard, so the time the sound needs to be played
            // is not in them.
            for (const auto &f : beats)
                if (f.level > 127 && f.ns - c >= -100'000'000 && f.ns - c <= 250'000'000) {
                    out.beatDelay.push_back(double(f.ns - c) / 1e6);
                    break;
                }
            for (const auto &f : levels)
                if (f.level > 127 && f.ns >= c && f.ns - c <= 250'000'000) {
                    out.levelDelay.push_back(double(f.ns - c) / 1e6);
                    ++out.levelLit;
                    break;
                }
        }
    }
    reader.stopStream();
    std::error_code ec;
    fs::remove_all(data, ec);
    return out;
}

// ------------------------------------------------------------------ the layers' own cost

struct OwnCost {
    // Both stay NaN if the run reports no "own" line.
    double cpuUs = NAN, wallUs = NAN; // a fixture's three layers, one frame
    std::string layers;               // each layer's figures
};

// Has the build run the effects in a process of its own and reads the figures from its output. The
// input is not needed and is closed at once.
OwnCost ownCost(const Build &b, const std::string &effectsFile, int fixtures, double seconds) {
    Child c = spawnChild({b.exe, "--own-cost", effectsFile, std::to_string(fixtures), std::to_string(seconds)}, {});
    ::close(c.in);
    FILE *in = ::fdopen(c.out, "r");
    OwnCost o;
    char line[256];
    while (in && std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, "own ", 4) == 0) std::sscanf(line + 4, "%lf %lf", &o.cpuUs, &o.wallUs);
        if (std::strncmp(line, "layer ", 6) == 0) {
            char id[128];
            double spent = 0, wall = 0;
            // A line without all three values is ignored. %127s leaves room for the terminator in
            // id.
            if (std::sscanf(line + 6, "%127s %lf %lf", id, &spent, &wall) == 3) {
                char part[200];
                std::snprintf(part, sizeof part, "%s%s %.1f us (%.1f wall)", o.layers.empty() ? "" : ", ", id, spent, wall);
                o.layers += part;
            }
        }
    }
    if (in) std::fclose(in);
    // The output has been read to its end by now, so the grace only has to cover the process's
    // exit.
    reap(c.pid, 60s);
    return o;
}

// ------------------------------------------------------------------ the table

struct Results {
    // One Results belongs to each build, at the same index as in the list of builds.
    std::map<int, std::vector<Session>> sessions; // by strip count, one per round
    // Left empty when the sound part did not run; its rows are then left out of the table.
    std::vector<SoundFigures> sound;
    std::vector<OwnCost> own;
};

// Takes one figure from all strips of a phase and keeps the largest (`worst`) or the smallest. For
// figures where more is better, such as frames/s, callers pass false to get the poorest strip.
template <typename F>
double over(const Phase &p, F field, bool worst) {
    double out = worst ? -INFINITY : INFINITY;
    for (const auto &d : p.devices) {
        const double v = field(d);
        if (std::isnan(v)) continue;
        out = worst ? std::max(out, v) : std::min(out, v);
    }
    // Still infinite means that no strip had a figure.
    return std::isinf(out) ? NAN : out;
}

// The pointer leads into the session and is good only while that session is neither moved nor
// changed.
const Phase *phaseOf(const Session &s, const std::string &name) {
    for (const auto &p : s.phases)
        if (p.name == name) return &p;
    return nullptr;
}

// The worst of the rounds of a phase, by `pick` (largest when `worst`, else smallest).
template <typename F>
double acrossRounds(const std::vector<Session> &rounds, const std::string &phase, F pick, bool worst) {
    // NaN doubles as "nothing yet": the first real value replaces it, and it is returned if no
    // round has one.
    double out = NAN;
    for (const auto &s : rounds)
        if (const Phase *p = phaseOf(s, phase)) {
            const double v = pick(*p);
            if (std::isnan(v)) continue;
            out = std::isnan(out) ? v : worst ? std::max(out, v) : std::min(out, v);
        }
    return out;
}

std::string loads(const std::vector<Session> &rounds, const std::string &phase) {
    double lo = INFINITY, hi = -INFINITY;
    for (const auto &s : rounds)
        if (const Phase *p = phaseOf(s, phase)) lo = std::min({lo, p->loadFrom, p->loadTo}), hi = std::max({hi, p->loadFrom, p->loadTo});
    char buf[64];
    std::snprintf(buf, sizeof buf, "load %.1f-%.1f", lo, hi);
    // Without such a phase `lo` is still infinite, and the text is left empty.
    return std::isinf(lo) ? "" : buf;
}

// A host that is missing counts as 0, so a build that runs without a spare still has a total. A
// missing engine figure makes the total NaN.
double totalCpu(const Phase &p) { return p.engine.cpu + (std::isnan(p.serving.cpu) ? 0 : p.serving.cpu) + (std::isnan(p.spare.cpu) ? 0 : p.spare.cpu); }
double totalPss(const Phase &p) { return p.engine.pss + (std::isnan(p.serving.pss) ? 0 : p.serving.pss) + (std::isnan(p.spare.pss) ? 0 : p.spare.pss); }
// Processor time and memory are given by the middle round rather than the poorest. With two rounds
// percentileOf() picks the larger value.
double medianOf(const std::vector<Session> &rounds, const std::string &phase, const std::function<double(const Phase &)> &pick) {
    std::vector<double> v;
    for (const auto &s : rounds)
        if (const Phase *p = phaseOf(s, phase)) v.push_back(pick(*p));
    return percentileOf(v, 0.5);
}

// Prints one row per goal with one column per build. stripCounts must not be empty: its first
// entry is the size on which the processor, memory and recovery goals are judged.
void printTable(const std::vector<Build> &builds, const std::vector<Results> &results, double seconds, const std::vector<int> &stripCounts) {
    std::printf("\n");
    std::printf("%-64s | %-20s", ("what (phases of " + std::to_string(int(seconds)) + " s; the worst of the rounds)").c_str(), "goal");
    for (const auto &b : builds) std::printf(" | %-30s", b.label.c_str());
    std::printf("\n");
    struct Cell {
        std::string text;
        bool met = true;
        // False for figures that are shown without a verdict: neither "met" nor "NOT" is printed.
        bool known = true;
    };
    auto row = [&](const std::string &what, const std::string &goal, const std::function<Cell(size_t)> &cell) {
        std::printf("%-64s | %-20s", what.c_str(), goal.c_str());
        for (size_t i = 0; i < builds.size(); ++i) {
            const Cell c = cell(i);
            std::printf(" | %-24s %-5s", c.text.c_str(), !c.known ? "" : c.met ? "met" : "NOT");
        }
        std::printf("\n");
    };
    auto fmt = [](const char *f, auto... v) {
        char buf[160];
        std::snprintf(buf, sizeof buf, f, v...);
        return std::string(buf);
    };
    const int base = stripCounts.front();
    // The time between two frames at the devices' rate. A picture repeated once lasts two of
    // these, which is what the goal for still pictures allows.
    const double period = 1000.0 / kDeviceFps;
    for (const int strips : stripCounts) {
        const std::string tag = std::to_string(strips) + " strips ";
        for (const char *phase : {"quiet", "loaded", "monitor"}) {
            row(tag + phase + ": frames unlike the one before (least strip)", ">= 99 %", [&](size_t i) {
                // The smallest share over the strips, then over the rounds. With no figure at all
                // v is NaN, the comparison is false and the cell reads "NOT"; the other
                // comparisons with a goal behave the same way.
                const double v = acrossRounds(results[i].sessions.at(strips), phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.unlike; }, false); }, false);
                return Cell{fmt("%.2f %% (%s)", v * 100, loads(results[i].sessions.at(strips), phase).c_str()), v >= 0.99};
            });
            row(tag + phase + ": longest still picture", fmt("<= %.0f ms", 2 * period), [&](size_t i) {
                const double v = acrossRounds(results[i].sessions.at(strips), phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.still; }, true); }, true);
                // Half a millisecond is allowed on top for jitter in the arrival times.
                return Cell{fmt("%.1f ms", v), v <= 2 * period + 0.5};
            });
            row(tag + phase + ": gap median / p99 / max", "max <= 1.5 x median", [&](size_t i) {
                const auto &r = results[i].sessions.at(strips);
                const double med = acrossRounds(r, phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.gapMedian; }, true); }, true);
                const double p99 = acrossRounds(r, phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.gapP99; }, true); }, true);
                const double mx = acrossRounds(r, phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.gapMax; }, true); }, true);
                // Each of the three is the largest on its own, so they can come from different
                // strips or rounds.
                return Cell{fmt("%.1f/%.1f/%.1f (%.2fx)", med, p99, mx, mx / med), mx <= 1.5 * med};
            });
            row(tag + phase + ": frames/s a device (least / most)", fmt("%d", kDeviceFps), [&](size_t i) {
                const auto &r = results[i].sessions.at(strips);
                const double lo = acrossRounds(r, phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.fps; }, false); }, false);
                const double hi = acrossRounds(r, phase, [](const Phase &p) { return over(p, [](const DeviceFigures &d) { return d.fps; }, true); }, true);
                return Cell{fmt("%.2f / %.2f", lo, hi), lo >= kDeviceFps - 0.5, true};
            });
            row(tag + phase + ": effect errors (a minute)", "0", [&](size_t i) {
                size_t n = 0;
                double minutes = 0;
                for (const auto &s : results[i].sessions.at(strips))
                    if (const Phase *p = phaseOf(s, phase)) n += p->errors.size(), minutes += p->seconds / 60;
                // Errors of all rounds over the minutes of all rounds: 3 errors in two phases of
                // 60 s are 1.50 a minute. The lower bound avoids dividing by zero.
                return Cell{fmt("%zu (%.2f)", n, double(n) / std::max(minutes, 1e-9)), n == 0};
            });
            row(tag + phase + ": CPU engine + hosts (engine, serving, spare)", strips == base ? "<= 25 % of a core" : "", [&](size_t i) {
                const auto &r = results[i].sessions.at(strips);
                const double t = medianOf(r, phase, totalCpu), e = medianOf(r, phase, [](const Phase &p) { return p.engine.cpu; }),
                             s = medianOf(r, phase, [](const Phase &p) { return p.serving.cpu; }), sp = medianOf(r, phase, [](const Phase &p) { return p.spare.cpu; });
                // Each part is a median of its own, so the three need not add up to the total.
                // Only the first strip count is judged.
                return Cell{fmt("%.1f %% (%.1f+%.1f+%.1f)", t, e, s, sp), t <= 25, strips == base};
            });
            row(tag + phase + ": PSS engine + hosts (engine, serving, spare)", strips == base ? "<= 100 MiB" : "", [&](size_t i) {
                const auto &r = results[i].sessions.at(strips);
                const double t = medianOf(r, phase, totalPss), e = medianOf(r, phase, [](const Phase &p) { return p.engine.pss; }),
                             s = medianOf(r, phase, [](const Phase &p) { return p.serving.pss; }), sp = medianOf(r, phase, [](const Phase &p) { return p.spare.pss; });
                return Cell{fmt("%.0f MiB (%.0f+%.0f+%.0f)", t, e, s, sp), t <= 100, strips == base};
            });
        }
        row(tag + "spare host PSS, idle (quiet)", "<= 15 MiB", [&](size_t i) {
            const double v = medianOf(results[i].sessions.at(strips), "quiet", [](const Phase &p) { return p.spare.pss; });
            return Cell{fmt("%.1f MiB", v), v <= 15};
        });
        row(tag + "resident memory, engine / serving host (slope over the phases)", "<= 0.1 MiB/min", [&](size_t i) {
            const double e = medianOf(results[i].sessions.at(strips), "quiet", [](const Phase &p) { return p.rssSlopeEngine; });
            const double h = medianOf(results[i].sessions.at(strips), "quiet", [](const Phase &p) { return p.rssSlopeHost; });
            return Cell{fmt("%+.2f / %+.2f MiB/min", e, h), std::fabs(e) <= 0.1 && std::fabs(h) <= 0.1, false};
        });
        if (strips == base) {
            row(tag + "CPU against the layers' own cost, quiet", "<= 1.3 x", [&](size_t i) {
                // Microseconds per fixture frame times strips times frames a second is
                // microseconds of work per second, and 10,000 of those are 1 % of a core. 100 us,
                // 8 strips and 42 frames/s would be 3.36 %.
                const double own = results[i].own.empty() ? NAN : results[i].own.front().cpuUs * strips * kDeviceFps / 1e4;
                const double t = medianOf(results[i].sessions.at(strips), "quiet", totalCpu);
                return Cell{fmt("%.2f x (own %.1f %%)", t / own, own), t / own <= 1.3};
            });
            row(tag + "host killed: every strip moving again (median / worst)", "<= 250 ms", [&](size_t i) {
                // The kills of all rounds are pooled. The goal is held against the slowest of
                // them, not the median.
                std::vector<double> all;
                double gap = 0;
                for (const auto &s : results[i].sessions.at(strips)) {
                    all.insert(all.end(), s.recovery.back.begin(), s.recovery.back.end());
                    if (!std::isnan(s.recovery.gapMax)) gap = std::max(gap, s.recovery.gapMax);
                }
                if (all.empty()) return Cell{"not run", true, false};
                const double worst = *std::max_element(all.begin(), all.end());
                return Cell{fmt("%.0f / %.0f ms (%zu kills, gap max %.0f)", percentileOf(all, 0.5), worst, all.size(), gap), worst <= 250};
            });
        }
    }
    if (stripCounts.size() > 1) {
        const int big = stripCounts.back();
        row(std::to_string(big) + " against " + std::to_string(base) + " strips, quiet: CPU / PSS", "<= 4 x / <= 2 x", [&](size_t i) {
            // The last strip count against the first, whatever lies between them.
            const double c = medianOf(results[i].sessions.at(big), "quiet", totalCpu) / medianOf(results[i].sessions.at(base), "quiet", totalCpu);
            const double m = medianOf(results[i].sessions.at(big), "quiet", totalPss) / medianOf(results[i].sessions.at(base), "quiet", totalPss);
            return Cell{fmt("%.2f x / %.2f x", c, m), c <= 4 && m <= 2};
        });
    }
    if (!results.front().sound.empty()) {
        row("beat marks that lit a frame of the beat strip", "100 %", [&](size_t i) {
            size_t marks = 0, lit = 0;
            for (const auto &s : results[i].sound) marks += s.marks, lit += s.marksLit;
            // An engine that reported no beat at all does not pass: 0 of 0 is not counted as met.
            return Cell{fmt("%.1f %% (%zu of %zu)", 100.0 * double(lit) / double(std::max<size_t>(marks, 1)), lit, marks), lit == marks && marks > 0};
        });
        row("sound to light, level-driven flash: median / p90", "<= 25 / 35 ms", [&](size_t i) {
            std::vector<double> all;
            size_t clicks = 0, lit = 0;
            for (const auto &s : results[i].sound) all.insert(all.end(), s.levelDelay.begin(), s.levelDelay.end()), clicks += s.clicks, lit += s.levelLit;
            const double med = percentileOf(all, 0.5), p90 = percentileOf(all, 0.9);
            // A click without an answer adds no delay, so the median alone could look good while
            // flashes are missing. The number of answered clicks stands beside it for that reason.
            return Cell{fmt("%.1f / %.1f ms (%zu/%zu clicks)", med, p90, lit, clicks), med <= 25 && p90 <= 35};
        });
        row("sound to light, beat-driven flash: median", "<= 15 ms", [&](size_t i) {
            std::vector<double> all;
            for (const auto &s : results[i].sound) all.insert(all.end(), s.beatDelay.begin(), s.beatDelay.end());
            const double med = percentileOf(all, 0.5);
            return Cell{fmt("%.1f ms (p90 %.1f)", med, percentileOf(all, 0.9)), med <= 15};
        });
    }
    row("application PSS with the effect editor's preview", "<= 1.5 x idle", [&](size_t) { return Cell{"not measured here", true, false}; });
    for (size_t i = 0; i < builds.size(); ++i)
        if (!results[i].own.empty())
            std::printf("%s: the layers' own cost, one fixture's frame: %.1f us of processor time (%.1f us wall), frame after frame: %s\n",
                        builds[i].label.c_str(), results[i].own.front().cpuUs, results[i].own.front().wallUs, results[i].own.front().layers.c_str());
    for (size_t i = 0; i < builds.size(); ++i) {
        // Counted by phase and the text of the error, over all strip counts and rounds; the map
        // also puts the lines in a fixed order.
        std::map<std::string, size_t> kinds;
        for (const auto &[strips, rounds] : results[i].sessions)
            for (const auto &s : rounds)
                for (const auto &p : s.phases)
                    for (const auto &e : p.errors) ++kinds[p.name + ":" + e];
        for (const auto &[what, n] : kinds) std::printf("%s: error %s x%zu (tag: 3 runtime exceeded, 4 parked)\n", builds[i].label.c_str(), what.c_str(), n);
    }
}

int runBenchmark(int argc, char **argv) {
    double seconds = 60, soundSeconds = 40;
    int rounds = 1, kills = 5;
    std::vector<int> stripCounts{8, 32};
    std::vector<Build> builds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own index, so the value taken is not read again as an option or a
        // build. A missing value ends the program with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_show: %s wants a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seconds") seconds = std::atof(next().c_str());
        else if (a == "--rounds") rounds = std::max(1, std::atoi(next().c_str()));
        else if (a == "--sound") soundSeconds = std::atof(next().c_str());
        else if (a == "--kills") kills = std::atoi(next().c_str());
        else if (a == "--strips") {
            // A given list replaces the default sizes, it does not add to them.
            stripCounts.clear();
            std::istringstream list(next());
            for (std::string n; std::getline(list, n, ',');) stripCounts.push_back(std::atoi(n.c_str()));
        } else {
            Build b;
            b.dir = fs::absolute(a).lexically_normal().string();
            b.exe = b.dir + "/bench/show/bench_show";
            b.label = fs::path(b.dir).filename().string();
            // Several builds may all end in "release", so the directory two levels further up is
            // put in front: /work/tree/build/release becomes "tree/release".
            if (b.label == "release") b.label = fs::path(b.dir).parent_path().parent_path().filename().string() + "/release";
            // Checked while the arguments are read, so a wrong path is reported before any time is
            // spent measuring.
            if (::access(b.exe.c_str(), X_OK) != 0) {
                std::fprintf(stderr, "bench_show: %s has no bench_show\n", b.dir.c_str());
                return 2;
            }
            builds.push_back(b);
        }
    }
    if (builds.empty()) {
        std::fprintf(stderr, "usage: bench_show [--seconds S] [--rounds R] [--strips 8,32] [--sound S] [--kills K] BUILD_DIR...\n");
        return 2;
    }
    std::printf("bench_show: %zu build(s), %u processors, phases of %.0f s, %d round(s), load average at start %.1f\n", builds.size(),
                std::thread::hardware_concurrency(), seconds, rounds, loadAverage());
    std::vector<Results> results(builds.size());
    // The same path goes to each show and own-cost run of all builds, so they are compared on the
    // same effects. The sound runs do not use it.
    const std::string effectsFile = tempDir("effects") + "/effects.json";
    for (const int strips : stripCounts) {
        // One set of strips serves all rounds and builds of this size. It is destroyed before the
        // next size is set up, which uses the same addresses again.
        Strips sims(1, strips);
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < builds.size(); ++k) {
                // In turns, the order changing each round: neither build always sees the machine first.
                const size_t i = (r % 2 == 0) ? k : builds.size() - 1 - k;
                // Hosts are killed only at the first strip count, the one size for which the table
                // has a recovery row.
                results[i].sessions[strips].push_back(playShow(builds[i], sims, seconds, strips == stripCounts.front() ? kills : 0, effectsFile));
            }
    }
    // Run after the shows, when no engine of this benchmark competes for the processors, and
    // limited to 10 s even if the phases are longer.
    for (size_t i = 0; i < builds.size(); ++i) results[i].own.push_back(ownCost(builds[i], effectsFile, stripCounts.front(), std::min(seconds, 10.0)));
    // Needs a sound server named in the environment. Without one, or with --sound 0, this part is
    // skipped and the rest still runs.
    if (const char *pulse = std::getenv("PULSE_SERVER"); soundSeconds > 0 && pulse && *pulse) {
        Strips show(3, stripCounts.front());
        Strips flashes(4, 2);
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < builds.size(); ++k) {
                // Turns are taken in the same changing order as for the shows.
                const size_t i = (r % 2 == 0) ? k : builds.size() - 1 - k;
                results[i].sound.push_back(soundToLight(builds[i], show, flashes, soundSeconds));
            }
    }
    printTable(builds, results, seconds, stripCounts);
    std::printf("load average at end %.1f\n", loadAverage());
    std::error_code ec;
    fs::remove_all(fs::path(effectsFile).parent_path(), ec);
    return 0;
}

} // namespace
} // namespace glshow

int main(int argc, char **argv) {
    // One program in three roles: the benchmark starts each build's own copy with --engine or
    // --own-cost, so a build is measured with its own code while the measuring is done by the copy
    // that was started by hand. These two modes and spawnChild()'s callers must keep to the same
    // arguments.
    if (argc > 1 && std::strcmp(argv[1], "--engine") == 0) {
        glshow::EngineOptions o;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--capture") o.capture = true;
            else if (i + 1 < argc && a == "--devices") o.devices = argv[++i];
            else if (i + 1 < argc && a == "--beat") o.beatDevice = argv[++i];
            else if (i + 1 < argc && a == "--level") o.levelDevice = argv[++i];
            else if (i + 1 < argc && a == "--effects") o.effectsFile = argv[++i];
        }
        return glshow::runEngine(o);
    }
    // Exactly three values must follow. With any other number the arguments fall through to the
    // benchmark, which would take --own-cost for a build directory.
    if (argc == 5 && std::strcmp(argv[1], "--own-cost") == 0) return glshow::runOwnCost(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    return glshow::runBenchmark(argc, argv);
}
