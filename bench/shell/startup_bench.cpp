// Starts the application as a fresh process per iteration (engine start included) and
// reads the two figures it reports with --report-startup:
//   "window shown after N ms"  (process start to the window shown; target <= 150 ms)
//   "idle resident memory N KiB" (one second after; target <= 60 MB)
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

struct Figures {
    double shownMs = -1;
    double rssKiB = -1;
};

Figures runOnce() {
    const auto dataDir = std::filesystem::temp_directory_path() / ("gl-startup-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    // A data directory with the release acknowledged, so no dialog opens.
    const std::string command = std::string("GLIMMERLOOM_UPDATE_FEED=off GLIMMERLOOM_ENGINE_DIR='") + GL_ENGINE_DIR +
                                "' GLIMMERLOOM_DATA_DIR='" + dataDir.string() + "' '" + GL_APP_BINARY +
                                "' --report-startup 2>/dev/null";
    Figures f;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        std::array<char, 512> line{};
        while (std::fgets(line.data(), line.size(), p)) {
            long long v = 0;
            if (std::sscanf(line.data(), "window shown after %lld ms", &v) == 1) f.shownMs = double(v);
            if (std::sscanf(line.data(), "idle resident memory %lld KiB", &v) == 1) f.rssKiB = double(v);
        }
        ::pclose(p);
    }
    std::filesystem::remove_all(dataDir);
    return f;
}

void BM_ColdStartToWindowShown(benchmark::State &state) {
    double shown = 0, rss = 0;
    int n = 0;
    for (auto _ : state) {
        const Figures f = runOnce();
        if (f.shownMs < 0) {
            state.SkipWithError("the application reported no start-up figures (is there a display?)");
            return;
        }
        state.SetIterationTime(f.shownMs / 1000.0);
        shown += f.shownMs;
        rss += f.rssKiB;
        ++n;
    }
    state.counters["shown_ms"] = shown / n;
    state.counters["idle_rss_MiB"] = rss / n / 1024.0;
}
BENCHMARK(BM_ColdStartToWindowShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
