// The engine's effect host as tests see it from outside: its process id (the engine's child
// that runs glimmerloom_effect_host), its threads, processor time and memory maps.
#pragma once

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gltest::host {

inline std::string readAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The host serving now (the one that maps effects' frame memory; a spare waits beside it), 0 when none.
inline pid_t effectHost() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/self/task", ec)) {
        std::istringstream children(readAll(task.path().string() + "/children"));
        pid_t pid;
        while (children >> pid) {
            const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && exe.filename() == "glimmerloom_effect_host" &&
                readAll("/proc/" + std::to_string(pid) + "/maps").find("/memfd:glimmerloom-effect") != std::string::npos)
                return pid;
        }
    }
    return 0;
}

// The host once it differs from `previous` (and runs); 0 if none came before the time-out (a hang).
inline pid_t effectHostOtherThan(pid_t previous, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (pid_t now = effectHost(); now && now != previous) return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

inline bool mapsHold(pid_t pid, const std::string &name) {
    return readAll("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/maps").find(name) != std::string::npos;
}

inline size_t threadCount(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        ++n;
    return n;
}

// User and system time of the process, in seconds.
inline double cpuSeconds(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip; // state .. cmajflt
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Whether every thread of `pid` (but the caller) has been seen asleep since the call, looking until each
// has been or `guard` passed: a thread left spinning (an effect's loop nobody stopped) never sleeps, while
// a loaded machine only delays the moment a busy one is seen resting. Threads that end are not waited for.
inline bool everyThreadRests(pid_t pid, std::chrono::milliseconds guard = std::chrono::seconds(60)) {
    namespace fs = std::filesystem;
    const std::string self = std::to_string(::gettid());
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> rested;
    const auto until = std::chrono::steady_clock::now() + guard;
    for (;;) {
        bool all = true;
        std::error_code ec;
        for (const auto &task : fs::directory_iterator(tasks, ec)) {
            const std::string tid = task.path().filename().string();
            if ((pid == ::getpid() && tid == self) || std::find(rested.begin(), rested.end(), tid) != rested.end()) continue;
            const std::string stat = readAll(task.path().string() + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size()) continue; // it ended
            if (stat[close + 2] == 'R') all = false;
            else rested.push_back(tid);
        }
        if (all) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the next look
    }
}

// A busy machine, made on purpose: every thread of `pid` shares one processor with `crowd`
// threads of this process that never sleep, as long as the object lives.
class CrowdedProcessor {
public:
    CrowdedProcessor(pid_t pid, int crowd) : pid_(pid) {
        sched_getaffinity(0, sizeof before_, &before_);
        // One of this process's processors, another for each process, so that copies side by side
        // do not crowd the same one.
        int cpu = 0;
        for (int skip = getpid() % CPU_COUNT(&before_);; ++cpu)
            if (CPU_ISSET(cpu, &before_) && skip-- == 0) break;
        CPU_ZERO(&one_);
        CPU_SET(cpu, &one_);
        pinAll(one_);
        for (int i = 0; i < crowd; ++i)
            crowd_.emplace_back([this] {
                sched_setaffinity(0, sizeof one_, &one_);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~CrowdedProcessor() {
        stop_ = true;
        for (auto &t : crowd_) t.join();
        pinAll(before_); // threads it started meanwhile inherited the one processor
    }
    CrowdedProcessor(const CrowdedProcessor &) = delete;
    CrowdedProcessor &operator=(const CrowdedProcessor &) = delete;

private:
    void pinAll(const cpu_set_t &set) {
        std::error_code ec;
        for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec))
            sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof set, &set);
    }

    pid_t pid_;
    cpu_set_t before_{}, one_{};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> crowd_;
};

} // namespace gltest::host
