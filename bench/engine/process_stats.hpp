// What the engine's benchmarks read of processes: the load, processor time, memory, medians.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace glbench {

inline double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline std::string procDir(pid_t pid) { return pid ? "/proc/" + std::to_string(pid) : std::string("/proc/self"); }

// Nanoseconds the process's threads have run (0: this process).
inline double cpuNs(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator(procDir(pid) + "/task", ec)) {
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        total += ns;
    }
    return total;
}

// The proportional set size in MiB (0: this process).
inline double pssMiB(pid_t pid) {
    std::ifstream in(procDir(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0) return std::atof(line.c_str() + 4) / 1024.0;
    return 0;
}

} // namespace glbench
