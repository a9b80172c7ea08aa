// What bench_show's processes share: the show's shape and the clock every process stamps with.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace glshow {

inline constexpr int kLights = 300;     // a strip
inline constexpr int kDeviceFps = 42;   // what a WLED of 300 lights asks for
inline constexpr const char *kMonitorName = "Monitor of Null Output";

// Nanoseconds on the steady clock, which is the same in every process of the machine.
inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct EngineOptions {
    std::string devices;     // addresses of the show's strips, comma-separated
    std::string beatDevice;  // a strip that flashes on each beat mark
    std::string levelDevice; // a strip lit while the low band is up
    std::string effectsFile; // where the built-in effects are written for the own-cost run
    bool capture = false;    // the null sink's monitor instead of the Demo signal
};

int runEngine(const EngineOptions &options);
int runOwnCost(const std::string &effectsFile, int fixtures, double seconds);

} // namespace glshow
